#include "dostext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"

namespace {

std::string ReadAllThrough(const std::string& szPath, bool* pHasError = nullptr) {
    DosIn f;
    EXPECT_TRUE(DosOpenIn(f, szPath.c_str()));
    std::string text;
    for (int c; (c = DosGetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    if (pHasError) *pHasError = f.hasError;
    DosCloseIn(f);
    return text;
}

TEST(DosIn, TranslatesLineEndsAndStopsAtCtrlZ) {
    const struct {
        std::string raw, expected;
    } aCases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb", "a\nb"},
        {"a\rb\r", "a\rb\r"},  // a lone CR is an ordinary character
        {"\r\r\n", "\r\n"},
        {"ab\x1A"
         "cd\r\n",
         "ab"},                                                  // nothing after Ctrl-Z is read
        {"ab\x1A" + std::string(3 * kDosBlockSize, 'c'), "ab"},  // in later blocks neither
        {"ab\r\x1A\n", "ab\r"},
        {std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
        {"", ""},
    };
    TempDir dir;
    for (const auto& c : aCases)
        EXPECT_EQ(ReadAllThrough(dir.Write("in", c.raw)), c.expected)
            << testing::PrintToString(c.raw);
}

TEST(DosIn, JoinsCRLFSplitAcrossBlocks) {
    // A CR as the last byte of one block and its LF as the first of the next still make one
    // line end; a CR at the very end of the file stays a CR.
    TempDir dir;
    for (std::size_t uSplit : {kDosBlockSize - 1, kDosBlockSize, 2 * kDosBlockSize - 1}) {
        std::string raw(uSplit, 'x');
        raw += "\r\nyy\r";
        std::string expected(uSplit, 'x');
        expected += "\nyy\r";
        EXPECT_EQ(ReadAllThrough(dir.Write("in", raw)), expected) << uSplit;
    }
}

TEST(DosIn, DirectoryCannotBeOpened) {
    TempDir dir;
    DosIn f;
    EXPECT_FALSE(DosOpenIn(f, dir.Path().c_str()));
    EXPECT_FALSE(DosOpenIn(f, (dir / "missing").c_str()));
}

TEST(DosGets, StopsAtLineEndOrLimit) {
    TempDir dir;
    std::string raw = std::string(600, 'a') + "\r\n" + std::string("b\0c\n", 4) + "tail";
    DosIn f;
    ASSERT_TRUE(DosOpenIn(f, dir.Write("in", raw).c_str()));
    char szLine[512];
    EXPECT_EQ(DosGets(f, szLine, sizeof szLine), 511u);
    EXPECT_EQ(std::string(szLine), std::string(511, 'a'));
    EXPECT_EQ(DosGets(f, szLine, sizeof szLine), 90u);
    EXPECT_EQ(std::string(szLine), std::string(89, 'a') + "\n");
    EXPECT_EQ(DosGets(f, szLine, sizeof szLine), 4u);
    EXPECT_EQ(std::string(szLine, 4), std::string("b\0c\n", 4));
    EXPECT_EQ(DosGets(f, szLine, sizeof szLine), 4u);
    EXPECT_EQ(std::string(szLine), "tail");
    EXPECT_EQ(DosGets(f, szLine, sizeof szLine), 0u);
    DosCloseIn(f);
}

TEST(DosOut, WritesEveryLFAsCRLF) {
    TempDir dir;
    DosOut f;
    ASSERT_TRUE(DosCreateOut(f, (dir / "out").c_str()));
    // Long enough to cross a block boundary with a line end right at it.
    std::string text(kDosBlockSize - 1, 'x');
    text += "\nab\rc\n";
    EXPECT_TRUE(DosWrite(f, text.data(), text.size()));
    EXPECT_TRUE(DosPrintf(f, "%s: %d\n", "n", 7));
    EXPECT_TRUE(DosCloseOut(f).isOk);
    EXPECT_EQ(ReadFile(dir / "out"), std::string(kDosBlockSize - 1, 'x') + "\r\nab\rc\r\nn: 7\r\n");
}

// A file opened by name starts in a room larger than either tool's whole output; a longer one
// grows it, what it holds moved along, several times over, and comes out whole.
TEST(DosOut, HeldOutputPastItsFirstRoomComesOutWhole) {
    TempDir dir;
    DosOut f;
    ASSERT_TRUE(DosCreateOut(f, (dir / "out").c_str()));
    std::string expected;
    for (int i = 0; expected.size() < 3 * 1024 * 1024; ++i) {
        // Records put in place with their own CR LF, and lines whose LF the stream turns into
        // CR LF, each numbered, so that a lost or repeated stretch shows.
        const std::string szRecord = ":" + std::to_string(i) + std::string(i % 40, 'R') + "\r\n";
        unsigned char* p = DosRawSpace(f, szRecord.size());
        std::copy(szRecord.begin(), szRecord.end(), p);
        const std::string szLine = std::to_string(i) + std::string(i % 23, 'L') + "\n";
        ASSERT_TRUE(DosWrite(f, szLine.data(), szLine.size()));
        expected += szRecord + szLine.substr(0, szLine.size() - 1) + "\r\n";
    }
    ASSERT_TRUE(DosCloseOut(f).isOk);
    const std::string written = ReadFile(dir / "out");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the held bytes came out changed";
}

// The room of an image is never given back nor moved, whichever stream has it and in whatever
// order the streams go: two inputs open at once, the second closed first, two held outputs at
// once, the image's own outgrowing its room. The image is read after each; a room given back
// would fault.
TEST(DosImage, StaysWhereItIsWhateverTheStreamsDo) {
    TempDir dir;
    dir.Write("in", std::string(100000, 'i'));
    const std::size_t uSize = 4096;
    unsigned char* lpbImage = DosTakeImage(uSize, 200000);
    ASSERT_NE(lpbImage, nullptr);
    std::memset(lpbImage, 0x5A, uSize);
    auto IsWhole = [&] {
        return std::all_of(lpbImage, lpbImage + uSize, [](unsigned char b) { return b == 0x5A; });
    };
    {
        DosIn fFirst;
        ASSERT_TRUE(DosOpenIn(fFirst, (dir / "in").c_str()));
        {
            DosIn fSecond;
            ASSERT_TRUE(DosOpenIn(fSecond, (dir / "in").c_str()));
            while (DosGetc(fFirst) != EOF && DosGetc(fSecond) != EOF) {
            }
        }
        EXPECT_TRUE(IsWhole());
    }
    EXPECT_TRUE(IsWhole());
    {
        DosOut f;
        ASSERT_TRUE(DosCreateOut(f, (dir / "out").c_str()));
        // Short of the image's place, then a second stream's worth past the room.
        std::string szLine(1000, 'o');
        szLine += '\n';
        for (int i = 0; i < 150; ++i) ASSERT_TRUE(DosWrite(f, szLine.data(), szLine.size()));
        EXPECT_TRUE(IsWhole());
        DosOut fOther;
        ASSERT_TRUE(DosCreateOut(fOther, (dir / "other").c_str()));
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(DosWrite(fOther, szLine.data(), szLine.size()));
        ASSERT_TRUE(DosCloseOut(fOther).isOk);
        EXPECT_TRUE(IsWhole());
        // Then the image's own room outgrown: the output is written over the image, and the
        // image's memory is still there to read.
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(DosWrite(f, szLine.data(), szLine.size()));
        EXPECT_TRUE(std::all_of(lpbImage, lpbImage + uSize, [](unsigned char b) {
            return b == 'o' || b == '\r' || b == '\n';
        }));
        ASSERT_TRUE(DosCloseOut(f).isOk);
    }
    std::string szWritten(1000, 'o');
    szWritten += "\r\n";
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += szWritten;
    EXPECT_TRUE(ReadFile(dir / "other") == expected) << "the second output came out changed";
    for (int i = 0; i < 150; ++i) expected += szWritten;
    EXPECT_TRUE(ReadFile(dir / "out") == expected) << "the image's room's output came out changed";
}

// A stream is an ordinary local: one that goes while its file is still open drops what it
// wrote, and the disk never saw any of it.
TEST(DosOut, StreamThatGoesOpenLeavesTheOldFileAndNothingElse) {
    TempDir dir;
    dir.Write("out", "old");
    {
        DosOut f;
        ASSERT_TRUE(DosCreateOut(f, (dir / "out").c_str()));
        EXPECT_TRUE(DosWrite(f, "new\n", 4));
        EXPECT_TRUE(DosFlush(f));
    }
    EXPECT_EQ(ReadFile(dir / "out"), "old");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"out"});
}

TEST(DosOut, FailedWriteKeepsTheOldFileAndRemovesOnlyWhatItMade) {
    DosOut f;
    if (kPosixHost) {
        ASSERT_TRUE(DosCreateOut(f, "/dev/full"));
        DosWrite(f, "x\n", 2);
        EXPECT_FALSE(DosCloseOut(f).isOk);
        EXPECT_TRUE(FileExists("/dev/full"));
    }
    // Nothing is opened before the close, which fails for a folder or a name in a folder that
    // is not there.
    TempDir dir;
    for (const std::string& szName : {dir.Path(), dir / "no/such/folder"}) {
        ASSERT_TRUE(DosCreateOut(f, szName.c_str())) << szName;
        DosWrite(f, "x\n", 2);
        EXPECT_FALSE(DosCloseOut(f).isOk) << szName;
    }
    EXPECT_TRUE(FolderNames(dir.Path()).empty());

    // A stream whose write has failed: the file it was to replace keeps its bytes, a new name
    // is not created, and no temporary file is left in the folder.
    dir.Write("old", "old bytes");
    for (const char* szName : {"old", "new"}) {
        ASSERT_TRUE(DosCreateOut(f, (dir / szName).c_str())) << szName;
        DosWrite(f, "x\n", 2);
        f.hasError = true;
        EXPECT_FALSE(DosCloseOut(f).isOk) << szName;
        EXPECT_EQ(ReadFile(dir / "old"), "old bytes") << szName;
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"old"}) << szName;
    }
    // And a whole write replaces it.
    ASSERT_TRUE(DosCreateOut(f, (dir / "old").c_str()));
    DosWrite(f, "new\n", 4);
    EXPECT_TRUE(DosCloseOut(f).isOk);
    EXPECT_EQ(ReadFile(dir / "old"), "new\r\n");
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"old"});
}

}  // namespace
