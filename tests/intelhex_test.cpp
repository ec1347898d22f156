#include "intelhex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli.h"
#include "hexgen.h"
#include "hexvector.h"

namespace {

// Writes through both forms: the file form, the stream form into a file opened by name (held
// whole until its close), and into an attached stream, as standard output is written, also
// with blocks smaller than a record; checks that they agree and returns the file form's bytes.
std::string Write(const std::vector<unsigned char>& data, std::int32_t Count,
                  std::uint16_t uOffset) {
    TempDir dir;
    EXPECT_TRUE(WriteHex((dir / "a.hex").c_str(), data.data(), Count, uOffset, nullptr).isOk);
    std::string text = ReadFile(dir / "a.hex");
    DosOut f;
    EXPECT_TRUE(DosCreateOut(f, (dir / "b.hex").c_str()));
    EXPECT_TRUE(WriteHex(f, data.data(), Count, uOffset));
    EXPECT_TRUE(DosCloseOut(f).isOk);
    EXPECT_EQ(ReadFile(dir / "b.hex"), text);
    for (std::size_t uBlock : {kDosBlockSize, std::size_t{7}}) {
        DosOut fAttached;
        DosAttachOut(fAttached, std::fopen((dir / "c.hex").c_str(), "wb"), "c.hex");
        DosSetBlock(fAttached, uBlock);
        EXPECT_TRUE(WriteHex(fAttached, data.data(), Count, uOffset));
        EXPECT_TRUE(DosCloseOut(fAttached).isOk);
        EXPECT_EQ(ReadFile(dir / "c.hex"), text) << "blocks of " << uBlock;
    }
    return text;
}

TEST(WriteHex, RecordLayout) {
    std::vector<unsigned char> hello = {0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x0D, 0x0A, 0x0D,
                                        0x0A, 0x45, 0x4E, 0x44, 0x0D, 0x0A, 0x00};
    EXPECT_EQ(Write(hello, 15, 0x0100),
              ":0F01000048454C4C4F0D0A0D0A454E440D0A0060\r\n:00000001FF\r\n");
    EXPECT_EQ(Write(hello, 0, 0x0100), ":00000001FF\r\n");
    EXPECT_EQ(Write(hello, -5, 0x0100), ":00000001FF\r\n");

    std::vector<unsigned char> bytes(17);
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
    EXPECT_EQ(Write(bytes, 17, 0),
              ":10000000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF78\r\n"
              ":01001000B03F\r\n"
              ":00000001FF\r\n");

    // Addresses wrap at 0xFFFF and a record is never split at the wrap.
    std::vector<unsigned char> ff(20, 0xFF);
    EXPECT_EQ(Write(ff, 20, 0xFFF8),
              ":10FFF800FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF09\r\n"
              ":04000800FFFFFFFFF8\r\n"
              ":00000001FF\r\n");
}

TEST(WriteHex, FullImageAtOffsetWrapsItsAddresses) {
    std::vector<unsigned char> image(65536);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
    std::string text = Write(image, 65536, 0x8000);
    // Every record whole, data and checksum included, against the tests' own record maker.
    EXPECT_EQ(text, HexImage(std::string(image.begin(), image.end()), 0x8000));
    ASSERT_EQ(text.size(), 4096u * 45 + 13);
    for (unsigned n = 0; n < 4096; ++n) {
        char szHead[16];
        std::snprintf(szHead, sizeof szHead, ":10%04X00", (0x8000 + n * 16) & 0xFFFF);
        ASSERT_EQ(text.substr(n * 45, 9), szHead) << n;
    }
}

// Both forms of the full records against the tests' own record maker: counts around a record,
// around a block's worth of records (1456) and at the image's end, past it too (the positions
// wrap and the image is read again), at offsets that wrap.
TEST(WriteHex, PortableAndVectorFormsGiveTheSameRecords) {
    TempDir dir;
    std::vector<unsigned char> image(65536);
    std::mt19937 rng(37);
    for (unsigned char& b : image) b = static_cast<unsigned char>(rng());
    std::vector<bool> forms = {false};
    if (HexVectorUsable()) forms.push_back(true);
    for (std::int32_t Count :
         {1, 15, 16, 17, 33, 1456 * 16 - 1, 1456 * 16, 1456 * 16 + 17, 65535, 65536, 65536 + 33}) {
        std::string data;
        for (std::int32_t i = 0; i < Count; ++i) data += static_cast<char>(image[i & 0xFFFF]);
        for (unsigned uOffset : {0x0000u, 0x0100u, 0xFFF8u}) {
            const std::string expected = HexImage(data, uOffset);
            EXPECT_EQ(WriteHexLength(Count), expected.size()) << Count;
            for (bool isVector : forms) {
                DosOut f;
                DosAttachOut(f, std::fopen((dir / "x.hex").c_str(), "wb"), "x.hex");
                EXPECT_TRUE(WriteHexRecords(f, image.data(), Count, uOffset, isVector));
                EXPECT_TRUE(DosCloseOut(f).isOk);
                EXPECT_EQ(ReadFile(dir / "x.hex"), expected)
                    << Count << " bytes at " << uOffset << (isVector ? ", vector" : ", portable");
            }
        }
    }
}

// The vector forms run where the system says the CPU has AVX2, and only there.
TEST(HexVector, UsableWhereTheSystemSaysTheCpuHasIt) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo to ask";
    std::string szLine;
    bool hasAvx2 = false;
    while (std::getline(cpuinfo, szLine))
        if (szLine.rfind("flags", 0) == 0)
            hasAvx2 = (szLine + " ").find(" avx2 ") != std::string::npos;
    EXPECT_EQ(HexVectorUsable(), HEX_VECTOR && hasAvx2);
}

// The file form hands the failure back and prints nothing: the driver gives the message
// (the CLI tests check it).
TEST(WriteHex, UnwritableFileIsHandedBack) {
    TempDir dir;
    unsigned char b = 0;
    std::vector<std::string> names = {dir / "missing/x.hex", dir.Path()};
    if (kPosixHost) names.push_back("/dev/full");
    for (const std::string& szName : names) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const DosClosed closed = WriteHex(szName.c_str(), &b, 1, 0, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << szName;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << szName;
        EXPECT_FALSE(closed.isOk) << szName;
        EXPECT_EQ(closed.commit.fault, kOutFileFailed) << szName;
    }
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_TRUE(FileExists("/dev/full") || !kPosixHost);
}

}  // namespace
