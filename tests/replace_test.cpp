// Outputs replaced whole, on every host: a whole run takes the old file's place with no other
// file left beside it, runs at the same time never mix their bytes, and a file that cannot be
// replaced keeps its bytes. The fault table for POSIX hosts is in replace_faults_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "hexgen.h"
#include "replace_tools.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const std::string kHexjoin = HexjoinPath();
const std::string kHexscribe = HexscribePath();

TEST(ReplaceAnyHost, WholeRunsReplaceTheOldFileOrTheInputAndLeaveNothingElse) {
    TempDir dir;
    dir.Write("a.hex", ":0100100012DD\r\n:00000001FF\r\n");
    dir.Write("t.txt", "HI\n");
    dir.Write("out.hex", "old image\r\n");
    std::string image(32, '\xFF');
    image[0x10] = 0x12;
    const std::string joined = HexImage(image, 0);
    const std::string text = HexImage(std::string("HI\r\n\0", 5), 0);
    const struct {
        std::string szProgram;
        std::vector<std::string> args;
        std::string szOutput, expected;
    } aCases[] = {
        {kHexjoin, {"-s32", "out.hex", "a.hex"}, "out.hex", joined},
        {kHexscribe, {"t.txt", "out.hex"}, "out.hex", text},
        {kHexscribe, {"t.txt", "t.txt"}, "t.txt", text},
        {kHexjoin, {"-s32", "a.hex", "a.hex"}, "a.hex", joined},
    };
    for (const auto& c : aCases) {
        RunResult r = RunIn(dir, c.szProgram, c.args);
        EXPECT_EQ(r.nStatus, 0) << c.args[1] << r.err;
        EXPECT_EQ(ReadFile(dir / c.szOutput), c.expected) << c.args[1];
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"a.hex", "out.hex", "t.txt"}))
            << c.args[1];
    }
}

// Names of any script and length, through the whole replace path: a text, its image and an
// old output named in UTF-8 (with a u umlaut, Japanese and an emoji) in a folder whose path
// passes 260 characters. Both tools read and replace their files there, print each name as
// it was given and leave no other file. On Windows the names reach the system through the
// wide calls; the test's own files are made the same way (std::filesystem::u8path).
TEST(ReplaceAnyHost, NamesOfAnyScriptAndLengthReachTheirFiles) {
    TempDir dir;
    const std::string szFolder =
        dir / (std::string(120, 'f') + "/\u00FC" + std::string(120, 'g') + "/\u65E5\u672C");
    const std::string szText = szFolder + "/\u00FC\u65E5\u672C\U0001F600.txt";
    const std::string szImage = szFolder + "/\u65E5\u672C\U0001F600.hex";
    const std::string szRom = szFolder + "/rom \u00FC.hex";
    ASSERT_GT(szRom.size(), 260u);
    namespace fs = std::filesystem;
    fs::create_directories(fs::u8path(szFolder));
    auto write = [](const std::string& szPath, const std::string& bytes) {
        std::ofstream(fs::u8path(szPath), std::ios::binary) << bytes;
    };
    auto read = [](const std::string& szPath) {
        std::ifstream file(fs::u8path(szPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    write(szText, "HI\n");
    write(szRom, "old image\r\n");

    RunResult r = RunIn(dir, kHexscribe, {szText, szImage});
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_EQ(r.out, szText + ": 5 bytes from 0x0000 to 0x0004\r\n");
    EXPECT_EQ(read(szImage), HexImage(std::string("HI\r\n\0", 5), 0));
    r = RunIn(dir, kHexjoin, {"-s16", szRom, szImage});
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_EQ(r.out, szImage + ": 5 bytes read\r\n" + szRom + ": 5 bytes written\r\n");
    std::string image = std::string("HI\r\n\0", 5) + std::string(11, '\xFF');
    EXPECT_EQ(read(szRom), HexImage(image, 0));
    std::vector<std::string> names;
#if defined(_WIN32)
    // Through the wide calls, as the tools reach the folder: the C++ library's own listing
    // does not reach a folder this long on Windows.
    std::wstring wszFolder = fs::u8path(szFolder).wstring();
    std::replace(wszFolder.begin(), wszFolder.end(), L'/', L'\\');
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((L"\\\\?\\" + wszFolder + L"\\*").c_str(), &found);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    do {
        const std::string szName = fs::path(found.cFileName).u8string();
        if (szName != "." && szName != "..") names.push_back(szName);
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
#else
    for (const auto& entry : fs::directory_iterator(fs::u8path(szFolder)))
        names.push_back(entry.path().filename().u8string());
#endif
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rom \u00FC.hex", "\u00FC\u65E5\u672C\U0001F600.txt",
                                               "\u65E5\u672C\U0001F600.hex"}));
}

TEST(ReplaceAnyHost, TwoRunsAtOnceEachWriteAWholeFileAndTheLastOneWins) {
    TempDir dir;
    std::string a, b;
    for (int i = 0; i < 10000; ++i) a += "aaaa\n", b += "bb\n";
    dir.Write("a.txt", a);
    dir.Write("b.txt", b);
    RunResult ra = RunIn(dir, kHexscribe, {"a.txt", "a.hex"});
    RunResult rb = RunIn(dir, kHexscribe, {"b.txt", "b.hex"});
    ASSERT_EQ(ra.nStatus + rb.nStatus, 0) << ra.err << rb.err;
    const std::string hexA = ReadFile(dir / "a.hex"), hexB = ReadFile(dir / "b.hex");
    for (int nRound = 0; nRound < 10; ++nRound) {
        std::thread other([&] { ra = RunIn(dir, kHexscribe, {"a.txt", "out.hex"}); });
        rb = RunIn(dir, kHexscribe, {"b.txt", "out.hex"});
        other.join();
        EXPECT_EQ(ra.nStatus, 0) << ra.err;
        EXPECT_EQ(rb.nStatus, 0) << rb.err;
        std::string out = ReadFile(dir / "out.hex");
        EXPECT_TRUE(out == hexA || out == hexB)
            << "round " << nRound << ": " << out.size() << " bytes";
        EXPECT_EQ(FolderNames(dir.Path()),
                  (std::vector<std::string>{"a.hex", "a.txt", "b.hex", "b.txt", "out.hex"}));
    }
}

// The size of the file-size limit that the tools run under here, in bytes: on POSIX hosts the
// test sets it; a Windows program cannot, so ctest starts this test under one (HEX_FILE_LIMIT
// says how large) and the tools inherit it. 0 where there is none.
long FileSizeLimit() {
    if (kPosixHost) return 100000;
    const char* sz = std::getenv("HEX_FILE_LIMIT");
    return sz ? std::atol(sz) : 0;
}

TEST(ReplaceAnyHost, FailedWriteKeepsTheOldFileAndLeavesNothingElse) {
    const long lLimit = FileSizeLimit();
    if (lLimit <= 0)
        GTEST_SKIP() << "needs a file-size limit, which ctest sets for the test of the same name + "
                        "UnderALimit";
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        dir.Write(t.szInput, t.input);  // below the limit; the output is past it
        dir.Write("out.hex", "old image\r\n");
        RunOptions options;
        if (kPosixHost) options.lFileSizeLimit = lLimit;
        RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, "out.hex"), options);
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.out, t.outOnFailure);
        EXPECT_EQ(r.err, t.Message("out.hex"));
        EXPECT_EQ(ReadFile(dir / "out.hex"), "old image\r\n");
        ExpectInputAndOutputOnly(dir, t);
    }
}

TEST(ReplaceAnyHost, FileHeldOpenByAnotherProgramKeepsItsBytes) {
#if defined(_WIN32)
    // Open elsewhere without sharing for writing or deletion: neither written in place nor
    // replaced, and the new bytes go nowhere.
    TempDir dir;
    dir.Write("a.hex", ":0100100012DD\r\n:00000001FF\r\n");
    dir.Write("out.hex", "old image\r\n");
    HANDLE h = CreateFileA((dir / "out.hex").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    RunResult r = RunIn(dir, kHexjoin, {"-s32", "out.hex", "a.hex"});
    CloseHandle(h);
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.err, "out.hex: unable to write file\r\n");
    EXPECT_EQ(ReadFile(dir / "out.hex"), "old image\r\n");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"a.hex", "out.hex"}));
#else
    GTEST_SKIP() << "a Windows rule: a file another program holds open is kept; not for Linux";
#endif
}

}  // namespace
