/*
 * Gives each test its own temporary folder, reads and lists files in it, and sets how many cases a
 * table or random test runs. A folder lives as long as its TempDir object. Both case functions
 * take their thinning from one environment variable through a shared helper.
 */
#include "files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#if defined(_WIN32)

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937 random(seed());
    for (;;) {
        auto path =
            std::filesystem::temp_directory_path() / ("hextest." + std::to_string(random()));
        // False means the name is already taken, so the loop draws another number.
        if (std::filesystem::create_directory(path)) {
            szPath = path.string();
            return;
        }
    }
}

#else

TempDir::TempDir() {
    std::string szTemplate = (std::filesystem::temp_directory_path() / "hextest.XXXXXX").string();
    // mkdtemp overwrites the X's in place, so szTemplate then holds the real name.
    if (!mkdtemp(szTemplate.data())) throw std::runtime_error("mkdtemp failed");
    szPath = szTemplate;
}

#endif

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(szPath, ec);
}

std::string TempDir::Write(const std::string& szName, const std::string& data) const {
    std::string szFull = *this / szName;
    std::ofstream file(szFull, std::ios::binary);
    file << data;
    // The stream closes on return, flushing the bytes before a program under test opens the file.
    return szFull;
}

std::string ReadFile(const std::string& szPath) {
    std::ifstream file(szPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& szPath) {
    std::error_code ec;
    // Links are not followed, so a dangling one still counts as existing.
    return std::filesystem::symlink_status(szPath, ec).type() !=
           std::filesystem::file_type::not_found;
}

std::vector<std::string> FolderNames(const std::string& szPath) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(szPath, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
int CaseShare() {
    const char* szShare = std::getenv("HEX_CASE_SHARE");
    const int nShare = szShare ? std::atoi(szShare) : 1;
    // Unset, non-numeric, zero or negative gives 1, which keeps the division and the step below
    // valid.
    return nShare > 1 ? nShare : 1;
}
}  // namespace

int CaseCount(const char* szVariable, int nDefault) {
    if (const char* sz = std::getenv(szVariable)) return std::atoi(sz);
    // With a share of 4, 200 becomes 50; a quotient of 0 becomes 1.
    return std::max(1, nDefault / CaseShare());
}

std::vector<std::size_t> CaseNumbers(std::size_t uLast) {
    const auto uStep = static_cast<std::size_t>(CaseShare());
    std::vector<std::size_t> numbers;
    // Stopping short of uLast lets it be added exactly once: 10 with a share of 4 gives 0, 4, 8,
    // 10.
    for (std::size_t u = 0; u < uLast; u += uStep) numbers.push_back(u);
    numbers.push_back(uLast);
    return numbers;
}

#if !defined(_WIN32)
bool HaveProgram(const std::string& szName) {
    const char* szPath = std::getenv("PATH");
    std::stringstream dirs(szPath ? szPath : "");
    for (std::string szDir; std::getline(dirs, szDir, ':');)
        if (access((szDir + "/" + szName).c_str(), X_OK) == 0) return true;
    return false;
}
#endif
