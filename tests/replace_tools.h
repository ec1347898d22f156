// The two tools as the replacement tests run them: each with an input that makes an output of
// about 170 KB, past the file-size limit the tests set, what it prints when its output fails,
// and the output a whole run writes; and copies of them that another user can run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli.h"
#include "hexgen.h"

#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The user and group, other than root, that a root test gives files to and runs a tool as.
constexpr int kNobody = 65534;

struct Tool {
    const char* szName;
    std::string szProgram;
    std::string szInput;  // the input's name in the test folder
    std::string input;    // its bytes
    std::vector<std::string> (*Args)(const std::string& szIn, const std::string& szOut);
    std::string (*Message)(const std::string& szOut);
    std::string outOnFailure;  // standard output of a run whose output fails
    std::string expected;      // the output's bytes after a whole run
};

inline std::vector<Tool> Tools() {
    const std::string byte10 = ":0100100012DD\r\n:00000001FF\r\n";
    std::string image(65536, '\xFF');
    image[0x10] = 0x12;
    std::string text;
    for (int i = 0; i < 15000; ++i) text += "qq\n";
    std::string textBytes;
    for (int i = 0; i < 15000; ++i) textBytes += "qq\r\n";
    textBytes.push_back('\0');
    return {
        {"hexjoin", HexjoinPath(), "a.hex", byte10,
         [](const std::string& szIn, const std::string& szOut) {
             return std::vector<std::string>{szOut, szIn};
         },
         [](const std::string& szOut) { return szOut + ": unable to write file\r\n"; },
         "a.hex: 1 bytes read\r\n", HexImage(image, 0)},
        {"hexscribe", HexscribePath(), "t.txt", text,
         [](const std::string& szIn, const std::string& szOut) {
             return std::vector<std::string>{szIn, szOut};
         },
         [](const std::string& szOut) { return "hexscribe: can't write " + szOut + "\r\n"; }, "",
         HexImage(textBytes, 0)},
    };
}

// The folder holds the tool's input and out.hex, and nothing else.
inline void ExpectInputAndOutputOnly(const TempDir& dir, const Tool& t) {
    std::vector<std::string> names = {"out.hex", t.szInput};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FolderNames(dir.Path()), names);
}

#if !defined(_WIN32)
// Whether Step went well in a child that has become user nUid (and its group).
inline bool AsUser(int nUid, const std::function<bool()>& Step) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(nUid)) != 0 ||
            setuid(static_cast<uid_t>(nUid)) != 0)
            _exit(3);
        _exit(Step() ? 0 : 1);
    }
    int nWait = 0;
    waitpid(pid, &nWait, 0);
    return WIFEXITED(nWait) && WEXITSTATUS(nWait) == 0;
}

// The tools for a root test that runs them as another user: copies of the two programs in a
// temporary folder of their own that every user may enter (0755). The build's own folder may be
// closed to others (one that mktemp -d made, a tree in a home of 0700), and a run as another
// user could not start the programs there (status 127). A build for another CPU runs the copies
// under its emulator as it runs the programs themselves. Add copies a file that such a run
// loads too, such as the fault shim. The folder and the copies go with the object.
class ToolsForAnyUser {
public:
    ToolsForAnyUser() : tools(::Tools()) {
        chmod(dir.Path().c_str(), 0755);
        for (Tool& t : tools) t.szProgram = Add(t.szProgram);
    }
    ToolsForAnyUser(const ToolsForAnyUser&) = delete;
    ToolsForAnyUser& operator=(const ToolsForAnyUser&) = delete;
    // The tools as Tools() gives them, each with its program a copy here.
    const std::vector<Tool>& Tools() const { return tools; }
    // Copies the file here, under its own name, and returns the copy's full name.
    std::string Add(const std::string& szPath) {
        const std::string szCopy = dir / std::filesystem::path(szPath).filename().string();
        std::filesystem::copy_file(szPath, szCopy,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(szCopy.c_str(), 0755);
        copies.push_back(szCopy);
        return szCopy;
    }
    // "" when user nUid may read and run every copy, else why not, for the test to skip with:
    // the temporary folder itself lies where that user cannot go.
    std::string WhyNot(int nUid) const {
        if (geteuid() != 0) return "needs root to run the tools as user " + std::to_string(nUid);
        const bool isReached = AsUser(nUid, [this] {
            return std::all_of(copies.begin(), copies.end(), [](const std::string& szCopy) {
                return access(szCopy.c_str(), R_OK | X_OK) == 0;
            });
        });
        return isReached
                   ? ""
                   : "user " + std::to_string(nUid) + " cannot run the copies of the tools in " +
                         dir.Path() + ": a folder on the way there is closed to it";
    }

private:
    TempDir dir;
    std::vector<Tool> tools;
    std::vector<std::string> copies;
};
#endif
