// The HEX reader's whole-record fast path on its own, portable and vector form alike: what it
// takes is stored as the record rules say, and what it leaves is left untouched with the read
// position on the leftover record's mark. Then the whole reader at the real block size, with a
// record cut by the block end at every offset, and a read error after the end record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "hexgen.h"
#include "hexmodel.h"
#include "readhex.h"
#include "readhex_fast.h"
#if !defined(_WIN32)
#include <cerrno>

#include "capture.h"
#endif

namespace {

std::string Bytes(unsigned uCount, unsigned uSeed) {
    std::string data;
    for (unsigned i = 0; i < uCount; ++i)
        data.push_back(static_cast<char>(i % 5 == 0 ? 0xFF : (i * 37 + uSeed) & 0xFF));
    return data;
}

struct Taken {
    long lCount;
    std::size_t uPos;
};

// The form of the fast path that a test runs.
ReadHexPath gPath = kReadHexPortable;

// Runs the fast path over block, read whole as a stream's first block, and returns what it
// took and how far it moved the read position. The image lies in a buffer with 64 filler
// bytes after its end, which must stay as they are: a record past the end of the ROM would
// find free places there.
Taken Take(const std::string& block, std::string& image, unsigned uOffset, unsigned uFill) {
    TempDir dir;
    dir.Write("block", block);
    DosIn f;
    EXPECT_TRUE(DosOpenIn(f, (dir / "block").c_str(), kDosKeepCRLF));
    DosSetBlock(f, block.size());
    EXPECT_TRUE(DosFillIn(f));
    const std::string slack(64, static_cast<char>(uFill));
    std::string buffer = image + slack;
    const FastImage fastImage = MakeFastImage(
        reinterpret_cast<unsigned char*>(&buffer[0]), static_cast<std::int32_t>(image.size()),
        static_cast<std::uint16_t>(uOffset), static_cast<std::uint8_t>(uFill));
    long lCount = static_cast<long>(ReadHexFast(f, fastImage, gPath));
    std::size_t uAvail = 0;
    DosInView(f, uAvail);
    DosCloseIn(f);
    EXPECT_EQ(buffer.substr(image.size()), slack) << "bytes stored past the end of the ROM";
    image = buffer.substr(0, image.size());
    return {lCount, block.size() - uAvail};
}

// Each test once with the portable form and once with the vector form, where this CPU has it.
class FastPath : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && ReadHexBestPath() != kReadHexVector)
            GTEST_SKIP() << "this CPU or build has no vector form";
        gPath = GetParam() ? kReadHexVector : kReadHexPortable;
    }
    void TearDown() override { gPath = kReadHexPortable; }
};

TEST_P(FastPath, TakesRunsOf16And32ByteRecordsAsTheModelReadsThem) {
    // Line ends of both kinds, digits of both cases.
    std::string image(0x400, static_cast<char>(0xFF));
    std::string block =
        HexRecords(Bytes(64, 1), 0x100, 16) + HexRecords(Bytes(96, 2), 0x140, 32, "\n");
    std::string lower = HexRecord(0x1A0, Bytes(16, 3));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    block += lower;

    std::string model = image;
    HexModelResult expected = ReadHexModel("x", block + ":00000001FF\r\n", model, 0, 0xFF);
    ASSERT_EQ(expected.lCount, 64 + 96 + 16);
    Taken taken = Take(block + ":00000001FF\r\n", image, 0, 0xFF);
    EXPECT_EQ(taken.lCount, expected.lCount);
    EXPECT_EQ(taken.uPos, block.size());  // on the mark of the end record, which it leaves
    EXPECT_EQ(image, model);
}

TEST_P(FastPath, TakesRecordsAtAnOffsetAndInAROMThatEndsRightAfterThem) {
    std::string image(0x40, '\0');
    std::string block = HexRecord(0x8010, Bytes(32, 4), 0, "\n");
    std::string model = image;
    ReadHexModel("x", block + ":00000001FF\r\n", model, 0x7FF0, 0);
    Taken taken = Take(block, image, 0x7FF0, 0);
    EXPECT_EQ(taken.lCount, 32);
    EXPECT_EQ(taken.uPos, block.size());
    EXPECT_EQ(image, model);
}

// Each case: a record after a good one at position 0x100, which the fast path must leave whole.
struct Left {
    const char* szWhat;
    std::string record;
    unsigned uSize = 0x400;
    unsigned uOffset = 0;
    int nTaken = -1;    // image position given a non-filler byte first, or -1
    char cHeld = 0x11;  // the byte it is given
};

std::string WithChecksum(std::string record, int nDelta) {
    std::size_t uAt = record.find_first_of("\r\n") - 2;
    unsigned uSum =
        static_cast<unsigned>(std::stoul(record.substr(uAt, 2), nullptr, 16) + nDelta) & 0xFF;
    char sz[3];
    std::snprintf(sz, sizeof sz, "%02X", uSum);
    return record.replace(uAt, 2, sz);
}

TEST_P(FastPath, LeavesEveryRecordItDoesNotTakeWholeWithNothingStored) {
    const std::string rec16 = HexRecord(0x200, Bytes(16, 6));
    const std::string rec32 = HexRecord(0x200, Bytes(32, 7));
    std::vector<Left> cases = {
        {"checksum one too high", WithChecksum(rec16, 1)},
        {"checksum one too low, 32 bytes", WithChecksum(rec32, -1)},
        {"checksum off in its top bit", WithChecksum(rec16, 0x80)},
        {"last byte outside the ROM", rec16, 0x20F},
        {"last byte outside the ROM, 32 bytes", rec32, 0x21F},
        {"below the offset, so at the top of the space", rec16, 0x400, 0x201},
        {"wraps past 0xFFFF", HexRecord(0xFFF8, Bytes(16, 8)), 0x10000},
        {"conflict on its first byte", rec16, 0x400, 0, 0x201},
        {"conflict on its last byte, 32 bytes", rec32, 0x400, 0, 0x21F},
        // The place holds 0x7F, which differs from the filler 0xFF in its top bit alone; the
        // record brings 0x2B there.
        {"conflict with a byte that differs from the filler in its top bit only", rec16, 0x400, 0,
         0x201, 0x7F},
        // Bytes[5] is the filler: no conflict, but the place is not free, so the general
        // scanner merges it.
        {"the filler over a place that holds data", rec16, 0x400, 0, 0x205},
        {"end record with data", HexRecord(0x200, Bytes(16, 9), 1)},
        {"type 02", HexRecord(0x200, Bytes(16, 9), 2)},
        {"15 bytes", HexRecord(0x200, Bytes(15, 9))},
        {"17 bytes", HexRecord(0x200, Bytes(17, 9))},
        {"no bytes", HexRecord(0x200, "")},
        {"a lone CR after it", HexRecord(0x200, Bytes(16, 9), 0, "\r:")},
        {"a space before the line end", HexRecord(0x200, Bytes(16, 9), 0, " \r\n")},
        {"the next record right after it", HexRecord(0x200, Bytes(16, 9), 0, ":")},
        {"cut by the end of the block", HexRecord(0x200, Bytes(16, 9), 0, "")},
        {"CR cut from its LF by the end of the block", HexRecord(0x200, Bytes(16, 9), 0, "\r")},
        {"a space after the address", rec16.substr(0, 7) + " " + rec16.substr(7)},
        {"a third checksum digit", rec16.substr(0, 43) + "0" + rec16.substr(43)},
    };
    // Every digit in turn replaced by each byte just outside the digit ranges, or with bit 7 set.
    for (std::size_t uAt = 1; uAt + 2 < rec32.size(); ++uAt)
        for (char c : {'/', ':', '@', 'G', '`', 'g', static_cast<char>(rec32[uAt] | 0x80)}) {
            Left left{"a digit replaced", rec32};
            left.record[uAt] = c;
            cases.push_back(left);
        }

    for (const Left& c : cases) {
        std::string image(c.uSize, static_cast<char>(0xFF));
        if (c.nTaken >= 0) image[static_cast<std::size_t>(c.nTaken)] = c.cHeld;
        std::string expected = image;
        expected.replace(0x100, 16, Bytes(16, 5));
        const std::string first = HexRecord((c.uOffset + 0x100) & 0xFFFF, Bytes(16, 5));
        Taken taken = Take(first + c.record, image, c.uOffset, 0xFF);
        EXPECT_EQ(taken.lCount, 16) << c.szWhat << ": " << c.record;
        EXPECT_EQ(taken.uPos, first.size()) << c.szWhat << ": " << c.record;
        EXPECT_EQ(image, expected) << c.szWhat << ": " << c.record;
    }
}

INSTANTIATE_TEST_SUITE_P(PortableAndVector, FastPath, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Vector" : "Portable";
                         });

// A file of 16-byte records that passes the end of the first 64 KB block, shifted one byte
// further for every record ended by LF alone, so that the record cut by the block end is cut
// at every offset; whole, and with that record's checksum broken.
TEST(ReaderBlocks, RecordCutByTheBlockEndAtEveryOffset) {
    const unsigned uRecords = 1500;  // 45 bytes each with CR LF: past 65536
    const std::string data = Bytes(uRecords * 16, 11);
    TempDir dir;
    for (std::size_t uShift : CaseNumbers(45)) {
        std::string hex;
        std::size_t uCut = 0;  // the record that holds byte 65536 of the file
        for (unsigned n = 0; n < uRecords; ++n) {
            std::string record =
                HexRecord(n * 16, data.substr(n * 16, 16), 0, n < uShift ? "\n" : "\r\n");
            if (hex.size() <= 65536 && hex.size() + record.size() > 65536) uCut = n;
            hex += record;
        }
        hex += ":00000001FF\r\n";
        std::string image(0x10000, static_cast<char>(0xFF));
        image.replace(0, data.size(), data);
        dir.Write("x.hex", hex);
        RunResult r = RunIn(dir, HexjoinPath(), {"out.hex", "x.hex"});
        ASSERT_EQ(r.out, "x.hex: 24000 bytes read\r\nout.hex: 24000 bytes written\r\n")
            << "shift " << uShift;
        ASSERT_EQ(r.err, "") << "shift " << uShift;
        ASSERT_EQ(ReadFile(dir / "out.hex"), HexImage(image, 0)) << "shift " << uShift;

        std::size_t uAt = 0;
        for (unsigned n = 0; n < uCut; ++n) uAt = hex.find(':', uAt + 1);
        std::string broken = hex;
        std::size_t uEnd = broken.find_first_of("\r\n", uAt);
        broken[uEnd - 1] = broken[uEnd - 1] == '0' ? '1' : '0';
        dir.Write("x.hex", broken);
        r = RunIn(dir, HexjoinPath(), {"out.hex", "x.hex"});
        ASSERT_EQ(r.out, "x.hex: 0 bytes read\r\n") << "shift " << uShift;
        ASSERT_EQ(r.err, "x.hex: checksum error\r\n") << "shift " << uShift;
    }
}

#if !defined(_WIN32)
// A stream that gives the bytes of a whole file in its first read and fails the next one: read
// in one block of exactly its size, the file's end record is read whole, and the read that
// looks for white space after it fails.
ssize_t ReadThenFail(void* pCookie, char* pBuffer, std::size_t uSize) {
    auto* pText = static_cast<std::string*>(pCookie);
    if (pText->empty()) {
        errno = EIO;
        return -1;
    }
    std::size_t n = std::min(uSize, pText->size());
    std::memcpy(pBuffer, pText->data(), n);
    pText->erase(0, n);
    return static_cast<ssize_t>(n);
}

TEST(ReaderStream, ReadErrorAfterTheEndRecordFailsTheFile) {
    for (bool isFast : {true, false}) {
        const ReadHexPath path = isFast ? ReadHexBestPath() : kReadHexGeneral;
        std::string text = HexRecords(Bytes(32, 12), 0, 16) + ":00000001FF\r\n";
        std::FILE* file = fopencookie(
            &text, "rb", cookie_io_functions_t{ReadThenFail, nullptr, nullptr, nullptr});
        ASSERT_NE(file, nullptr);
        DosIn f;
        std::string image(0x100, static_cast<char>(0xFF));
        ReadHexOutcome outcome{};
        Captured messages = CaptureMessages([&] {
            DosAttachIn(f, file, ReadHexLineEnds(path));
            DosSetBlock(f, text.size());
            outcome = ReadHex(f, reinterpret_cast<unsigned char*>(&image[0]), 0x100, 0, path);
        });
        std::fclose(file);
        EXPECT_EQ(outcome.fault, kReadHexReadError) << "fast path " << isFast;
        // The reader tells nothing itself; the driver prints the message.
        EXPECT_EQ(messages.err + messages.out, "") << "fast path " << isFast;
    }
}
#endif

}  // namespace
