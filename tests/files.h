// Temporary folders and the files in them, for the tests.
#pragma once

#include <string>
#include <vector>

// Tests of POSIX devices and limits (/dev/full, /proc, FIFOs, rlimits) skip on Windows.
#if defined(_WIN32)
constexpr bool kPosixHost = false;
#else
constexpr bool kPosixHost = true;
#endif

// A fresh folder for one test, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return szPath; }
    std::string operator/(const std::string& szName) const { return szPath + "/" + szName; }
    // Writes bytes to a file in the folder and returns its full name.
    std::string Write(const std::string& szName, const std::string& data) const;

private:
    std::string szPath;
};

std::string ReadFile(const std::string& szPath);
bool FileExists(const std::string& szPath);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> FolderNames(const std::string& szPath);
// The number of cases of a seeded random test: the named variable's value where it is set,
// else nDefault divided by HEX_CASE_SHARE where that is set (a build under an emulator or the
// sanitizers sets it to 4), else nDefault.
int CaseCount(const char* szVariable, int nDefault);
// The cases 0 to uLast of an exhaustive table: all of them, or where HEX_CASE_SHARE is set,
// every HEX_CASE_SHARE-th of them and uLast.
std::vector<std::size_t> CaseNumbers(std::size_t uLast);
#if !defined(_WIN32)
// True when the named program is found on PATH.
bool HaveProgram(const std::string& szName);
#endif
