// The merge tool as a build script runs it: exact bytes on every stream and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "hexgen.h"

namespace {

const std::string kHexjoin = HexjoinPath();
// The checksum brings the record to 0 modulo 256: 01 + 00 + 10 + 00 + 12 is 0x23, and 0x100 - 0x23
// is 0xDD.
const std::string kByte10 = ":0100100012DD\r\n:00000001FF\r\n";  // 0x12 at 0x0010

// The tests pass plain file names in args and look for the same names under dir afterwards, so the
// tool has to run with dir as its current folder.
RunResult Hexjoin(const TempDir& dir, const std::vector<std::string>& args) {
    return RunIn(dir, kHexjoin, args);
}

// Compared byte for byte with standard error when the tool runs without arguments, so a change to
// the tool's help text has to be made here too.
const char kUsage[] =
    "Usage:\r\n"
    "hexjoin [-snnnn] [-onnnn] [-fnn] output-file input-file-1 input-file-2 ...\r\n"
    "\t-snnnn - set the ROM size in bytes (e.g. -s32k or -s32768)\r\n"
    "\t-onnnn - set the offset for the output image (e.g. -o32768)\r\n"
    "\t-fnn   - set the filler byte to nn decimal (e.g. -f0 or -f255)\r\n";

// The files o and i are never written, so a message about the option, and not about a file, shows
// that options are refused before an input is opened. Sizes fail in two ways: an empty number (-s,
// -sk), -1 and 2147483648 end in the allocation message, while 65537, 2147483647 and stray
// characters give an invalid ROM size. -s65k is 66560, past the limit of 65536.
TEST(HexjoinOptions, RefusalsAndUsage) {
    const struct {
        std::vector<std::string> args;
        std::string err;
        // Running without arguments is the one case here that ends with 0, though its usage text
        // goes to standard error like the refusals.
        int nStatus;
    } aCases[] = {
        {{}, kUsage, 0},
        {{"-s32k"}, "hexjoin: specify a file name\r\n", 1},
        {{"-s32k", "out.hex"}, "hexjoin: not enough file names\r\n", 1},
        {{"-s0x8000", "o", "i"}, "hexjoin: invalid ROM size \"-s0x8000\"\r\n", 1},
        {{"-s", "o", "i"}, "hexjoin: failed to allocate memory\r\n", 1},
        {{"-sk", "o", "i"}, "hexjoin: failed to allocate memory\r\n", 1},
        {{"-s-1", "o", "i"}, "hexjoin: failed to allocate memory\r\n", 1},
        {{"-s2147483648", "o", "i"}, "hexjoin: failed to allocate memory\r\n", 1},
        {{"-s65537", "o", "i"}, "hexjoin: invalid ROM size \"-s65537\"\r\n", 1},
        {{"-s65k", "o", "i"}, "hexjoin: invalid ROM size \"-s65k\"\r\n", 1},
        {{"-s2147483647", "o", "i"}, "hexjoin: invalid ROM size \"-s2147483647\"\r\n", 1},
        {{"-s ", "o", "i"}, "hexjoin: invalid ROM size \"-s \"\r\n", 1},
        {{"-s+", "o", "i"}, "hexjoin: invalid ROM size \"-s+\"\r\n", 1},
        {{"-s32kk", "o", "i"}, "hexjoin: invalid ROM size \"-s32kk\"\r\n", 1},
        {{"-o64k", "o", "i"}, "hexjoin: illegal offset: \"-o64k\"", 1},
        {{"-o70000", "o", "i"}, "hexjoin: illegal offset: \"-o70000\"", 1},
        {{"-o4194304k", "o", "i"}, "hexjoin: illegal offset: \"-o4194304k\"", 1},
        // 2^64 must saturate, not wrap to 0.
        {{"-o18446744073709551616", "o", "i"},
         "hexjoin: illegal offset: \"-o18446744073709551616\"",
         1},
        {{"-o-1", "o", "i"}, "hexjoin: illegal offset: \"-o-1\"", 1},
        {{"-offset", "o", "i"}, "hexjoin: illegal offset: \"-offset\"", 1},
        {{"-o0x10", "o", "i"}, "hexjoin: illegal offset: \"-o0x10\"", 1},
        {{"-f1k", "o", "i"}, "hexjoin: invalid fill byte \"-f1k\"\r\n", 1},
        {{"-f0xFF", "o", "i"}, "hexjoin: invalid fill byte \"-f0xFF\"\r\n", 1},
        {{"-S32k", "o", "i"}, "hexjoin: unknown option - \"-S32k\"\r\n", 1},
        {{"-", "o", "i"}, "hexjoin: unknown option - \"-\"\r\n", 1},
        {{"-s32k", "-x", "o", "i"}, "hexjoin: unknown option - \"-x\"\r\n", 1},
        // The first refusal ends the run, even before a later bad option.
        {{"-s1", "-o99999", "-zz", "o", "i"}, "hexjoin: illegal offset: \"-o99999\"", 1},
    };
    // One folder serves all cases, since none of them gets as far as reading or writing a file.
    TempDir dir;
    for (const auto& c : aCases) {
        RunResult r = Hexjoin(dir, c.args);
        // The rows have no name, so the printed argument list tells which one failed.
        std::string szWhat = testing::PrintToString(c.args);
        // The comparison is exact down to the line end: the illegal offset message has no CR LF,
        // unlike the other refusals.
        EXPECT_EQ(r.err, c.err) << szWhat;
        EXPECT_EQ(r.out, "") << szWhat;
        EXPECT_EQ(r.nStatus, c.nStatus) << szWhat;
    }
}

// Each case merges a one-byte file and compares the whole output, so a wrong size, offset or
// filler shows in the same check: the size in the number of records, the offset in their
// addresses, the filler in all places but the first. The first row gives the defaults. Of a filler
// number the low byte is kept: -1 becomes 0xFF and 256 becomes 0x00.
TEST(HexjoinOptions, ValuesSetSizeOffsetAndFiller) {
    const struct {
        std::vector<std::string> options;
        // Expected results, not inputs: the tool gets nothing but the options, and these three
        // values build the image it should write.
        std::size_t uSize;
        unsigned uOffset;
        unsigned uFill;
    } aCases[] = {
        {{}, 65536, 0, 0xFF},
        {{"-s32k"}, 32768, 0, 0xFF},
        {{"-s32K"}, 32768, 0, 0xFF},
        {{"-s32768"}, 32768, 0, 0xFF},
        {{"-s64k"}, 65536, 0, 0xFF},
        {{"-s 17"}, 17, 0, 0xFF},
        {{"-s\t17"}, 17, 0, 0xFF},
        {{"-s\n\v\f\r 20"}, 20, 0, 0xFF},  // every kind of white space before the number
        {{"-s32k", "-o\t32k"}, 32768, 0x8000, 0xFF},
        {{"-s+40"}, 40, 0, 0xFF},
        {{"-o"}, 65536, 0, 0xFF},
        {{"-ok"}, 65536, 0, 0xFF},
        {{"-o16", "-s1k", "-o63k"}, 1024, 0xFC00, 0xFF},  // the last value counts
        {{"-s32k", "-o32768", "-f0"}, 32768, 0x8000, 0x00},
        {{"-s32k", "-o32k"}, 32768, 0x8000, 0xFF},
        {{"-s32k", "-o32K"}, 32768, 0x8000, 0xFF},
        {{"-s100", "-o-0"}, 100, 0, 0xFF},
        {{"-s100", "-f255"}, 100, 0, 0xFF},
        {{"-s100", "-f-1"}, 100, 0, 0xFF},
        {{"-s100", "-f256"}, 100, 0, 0x00},
        {{"-s100", "-f4294967296"}, 100, 0, 0xFF},   // saturates to 0x7FFFFFFF
        {{"-s100", "-f-4294967296"}, 100, 0, 0x00},  // saturates to -0x80000000
        {{"-s100", "-f"}, 100, 0, 0x00},
        {{"-s100", "-f 170"}, 100, 0, 0xAA},
        {{"-s100", "-f\v\f170"}, 100, 0, 0xAA},
    };
    for (const auto& c : aCases) {
        // A new folder for each case, so that an out.hex left by an earlier one cannot pass for
        // this one's output.
        TempDir dir;
        // One data byte 0x5A at the first address of the image.
        char szRecord[64];
        // Length, both address bytes and data; the type is 0 and adds nothing. For offset 0x8000
        // this is 1 + 0x80 + 0 + 0x5A = 0xDB, which gives the checksum 0x25. The byte 0x5A must
        // differ from the fillers in the table, or it would not show up as data.
        unsigned uSum = 1 + (c.uOffset >> 8) + (c.uOffset & 0xFF) + 0x5A;
        // The outer mask matters when the sum is a multiple of 256: 0x100 - 0 would print as three
        // digits, and the mask turns it into 00.
        std::snprintf(szRecord, sizeof szRecord, ":01%04X005A%02X\n:00000001FF\n", c.uOffset,
                      (0x100 - (uSum & 0xFF)) & 0xFF);
        dir.Write("in.hex", szRecord);
        std::vector<std::string> args = c.options;
        // The output name comes before the inputs on the command line; swapped, the tool would
        // take in.hex for the file to write.
        args.push_back("out.hex");
        args.push_back("in.hex");
        RunResult r = Hexjoin(dir, args);
        std::string szWhat = testing::PrintToString(c.options);
        EXPECT_EQ(r.nStatus, 0) << szWhat << r.err;
        EXPECT_EQ(r.err, "") << szWhat;
        // The written figure counts the data bytes read, not the size of the image: it is 1 even
        // where the output file holds 65536 bytes.
        EXPECT_EQ(r.out, "in.hex: 1 bytes read\r\nout.hex: 1 bytes written\r\n") << szWhat;
        std::string image(c.uSize, static_cast<char>(c.uFill));
        // The record's address equals the offset, so its byte belongs at position 0 whatever the
        // offset is.
        image[0] = 0x5A;
        EXPECT_EQ(ReadFile(dir / "out.hex"), HexImage(image, c.uOffset)) << szWhat;
    }
}

// One input against an empty 64 KB image (or the options given): what each stream shows.
struct ReadCase {
    const char* szName;
    // Held as a string with a length, because some cases contain NUL characters; those are built
    // with an explicit count, which has to be adjusted when their text changes.
    std::string hex;
    std::vector<std::string> options;
    std::string out;  // standard output after the program's own bytes-read line is removed
    // All of standard error. A conflict is reported on standard output instead, so such cases
    // leave this empty and fill out.
    std::string err;
    long lBytes;  // bytes-read figure, -1 when the file must fail
};

// The number in a format message tells where reading stopped: (1) at the record mark, length,
// address or type, (2) in a data byte, (3) at the checksum. Places are taken modulo 0x10000: with
// offset 0x8000, address 0xFFFF is position 0x7FFF and fits 32 KB, 0x7FFF becomes 0xFFFF and does
// not, and 0x0000 becomes 0x8000, which fits the default 64 KB. A filler byte over data is dropped
// but still counted, hence 2 bytes read there; an equal byte that is not the filler is a conflict.
TEST(HexjoinReader, AcceptsAndRefusesRecords) {
    const ReadCase aCases[] = {
        {"plain", kByte10, {}, "", "", 1},
        {"lowercase", ":0100100012dd\n:00000001ff\n", {}, "", "", 1},
        {"every digit in both cases",
         ":03001000abcdef86\n:03002000ABCDEF76\n:05003000012345678972\n:00000001FF\n",
         {},
         "",
         "",
         11},
        {"LF only", ":0100100012DD\n:00000001FF", {}, "", "", 1},
        {"lone CR", ":0100100012DD\r:00000001FF\r", {}, "", "", 1},
        {"spaces between fields", ": 01 0010 00 12 DD\n\n\n :00000001FF", {}, "", "", 1},
        {"tabs and form feeds", ":01\t0010\f00\v12\rDD\t:00000001FF", {}, "", "", 1},
        {"records back to back", ":0100100012DD:0100110034BA:00000001FF", {}, "", "", 2},
        {"empty data record", ":00000000\n00\n:0100100012DD\n:00000001FF\n", {}, "", "", 1},
        {"short fields", ":1 10 0 12 DD :0 0 1 FF", {}, "", "", 1},
        {"end record with data", ":0100100112DC\n", {}, "", "", 1},
        {"NULs after the end",
         std::string(":0100100012DD\n:00000001FF\n\0\0\0", 29),
         {},
         "",
         "",
         1},
        {"garbage after the end", kByte10 + "garbage\n:zz", {}, "", "", 1},
        {"Ctrl-Z after the end", kByte10 + "\x1A:0100200011CE\n", {}, "", "", 1},
        {"filler byte outside the ROM",
         ":01800000FF80\n:00000001FF\n",
         {"-s32k"},
         "",
         "x.hex: address outside ROM\r\n",
         -1},
        {"outside ROM",
         ":01800000AA05\n:00000001FF\n",
         {"-s32k"},
         "",
         "x.hex: address outside ROM\r\n",
         -1},
        {"last place of the ROM", ":01FFFF0012EF\n:00000001FF\n", {"-s32k", "-o32k"}, "", "", 1},
        {"below the offset",
         ":017FFF0012EF\n:00000001FF\n",
         {"-s32k", "-o32k"},
         "",
         "x.hex: address outside ROM\r\n",
         -1},
        {"wraps to position 0x8000", ":0100000012ED\n:00000001FF\n", {"-o32k"}, "", "", 1},
        {"empty file", "", {}, "", "x.hex: bad .HEX file format (1)\r\n", -1},
        {"leading space",
         " :0100100012DD\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (1)\r\n",
         -1},
        {"leading blank line", "\n" + kByte10, {}, "", "x.hex: bad .HEX file format (1)\r\n", -1},
        {"no end record", ":0100100012DD\n", {}, "", "x.hex: bad .HEX file format (1)\r\n", -1},
        {"NUL instead of a record",
         std::string(":0100100012DD\n\0:00000001FF\n", 27),
         {},
         "",
         "x.hex: bad .HEX file format (1)\r\n",
         -1},
        {"head without type", ":010010", {}, "", "x.hex: bad .HEX file format (1)\r\n", -1},
        {"sign in the head",
         ":+100100012DD\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (1)\r\n",
         -1},
        {"x in the head",
         ":0x0100012DD\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (1)\r\n",
         -1},
        {"Ctrl-Z inside a record",
         ":01001000\x1A"
         "12DD\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (2)\r\n",
         -1},
        {"type 02", ":020000021000EC\n:00000001FF\n", {}, "", "x.hex: unknown record type\r\n", -1},
        {"type 04", ":020000040000FA\n:00000001FF\n", {}, "", "x.hex: unknown record type\r\n", -1},
        {"type FF", ":000000FF01\n", {}, "", "x.hex: unknown record type\r\n", -1},
        {"data byte missing", ":02001000120000001FF\n", {}, "", "x.hex: checksum error\r\n", -1},
        {"data cut short", ":0200100012", {}, "", "x.hex: bad .HEX file format (2)\r\n", -1},
        {"sign in a data byte",
         ":01001000-1DD\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (2)\r\n",
         -1},
        {"bad digit in data",
         ":01001000G2DD\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (2)\r\n",
         -1},
        {"checksum missing", ":0100100012\n", {}, "", "x.hex: bad .HEX file format (3)\r\n", -1},
        {"checksum not hex",
         ":0100100012ZZ\n:00000001FF\n",
         {},
         "",
         "x.hex: bad .HEX file format (3)\r\n",
         -1},
        {"checksum wrong", ":0100100012DE\n:00000001FF\n", {}, "", "x.hex: checksum error\r\n", -1},
        {"end record checksum wrong",
         ":0100100012DD\n:00000001FE\n",
         {},
         "",
         "x.hex: checksum error\r\n",
         -1},
        {"conflict within one file",
         ":0100100012DD\n:0100100034BB\n:00000001FF\n",
         {},
         "x.hex: conflict at address 0x0010\r\n",
         "",
         -1},
        {"equal byte twice conflicts",
         ":0100100012DD\n:0100100012DD\n:00000001FF\n",
         {},
         "x.hex: conflict at address 0x0010\r\n",
         "",
         -1},
        {"filler over data is no conflict",
         ":0100100012DD\n:01001000FFF0\n:00000001FF\n",
         {},
         "",
         "",
         2},
        {"conflict names the HEX address",
         ":01900000AAC5\n:01900000BBB4\n:00000001FF\n",
         {"-s32k", "-o32k"},
         "x.hex: conflict at address 0x9000\r\n",
         "",
         -1},
        {"filler 0 conflict",
         ":0100100012DD\n:0100100034BB\n:00000001FF\n",
         {"-f0"},
         "x.hex: conflict at address 0x0010\r\n",
         "",
         -1},
        {"zero is data under filler 255",
         ":0100100000EF\n:0100100000EF\n:00000001FF\n",
         {},
         "x.hex: conflict at address 0x0010\r\n",
         "",
         -1},
    };
    for (const ReadCase& c : aCases) {
        TempDir dir;
        dir.Write("x.hex", c.hex);
        std::vector<std::string> args = c.options;
        args.push_back("out.hex");
        args.push_back("x.hex");
        RunResult r = Hexjoin(dir, args);
        // A file that fails is reported with 0 bytes, even if some of its bytes were accepted
        // before the failure, so -1 is shown as 0.
        std::string szRead =
            "x.hex: " + std::to_string(c.lBytes < 0 ? 0 : c.lBytes) + " bytes read\r\n";
        // The order is part of the check: a conflict message comes before the bytes-read line of
        // its file.
        std::string szOut = c.out + szRead;
        // A failed run must not claim to have written anything, so the line is expected for good
        // cases alone.
        if (c.lBytes > 0) szOut += "out.hex: " + std::to_string(c.lBytes) + " bytes written\r\n";
        EXPECT_EQ(r.out, szOut) << c.szName;
        EXPECT_EQ(r.err, c.err) << c.szName;
        EXPECT_EQ(r.nStatus, c.lBytes > 0 ? 0 : 1) << c.szName;
        // The folder is new for each case, so an out.hex found here was made by this run; after a
        // refused input there must be none.
        EXPECT_EQ(FileExists(dir / "out.hex"), c.lBytes > 0) << c.szName;
    }
}

TEST(HexjoinMerge, FilesMergeIntoOneImage) {
    const struct {
        const char* szName;
        std::vector<std::pair<std::string, std::string>> files;  // written before the run
        std::vector<std::string> args;
        std::string out;
        // Usually out.hex, but the case that writes over one of its inputs needs another name
        // here.
        std::string szOutput;  // the file written
        std::size_t uSize;
        unsigned uOffset, uFill;
        // Zeros read under filler 0 are left out here, as they cannot be told from filler, yet
        // they count as bytes read: the first case lists 6 places and reports 8 bytes.
        std::vector<std::pair<std::size_t, unsigned char>>
            bytes;  // image bytes that are not filler
    } aCases[] = {
        {"in order, filler over data kept",
         {{"a.hex", ":0400000001020304F2\n:00000001FF\n"},
          {"b.hex", ":02FFFE00AABB9C\n:00000001FF\n"},
          {"c.hex", ":020002000000FC\n:00000001FF\n"}},
         {"-f0", "out.hex", "a.hex", "b.hex", "c.hex"},
         "a.hex: 4 bytes read\r\nb.hex: 2 bytes read\r\nc.hex: 2 bytes read\r\nout.hex: 8 bytes "
         "written\r\n",
         "out.hex",
         65536,
         0,
         0x00,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0xFFFE, 0xAA}, {0xFFFF, 0xBB}}},
        {"a record running past FFFF wraps to 0",
         {{"w.hex", ":04FFFE001122334455\n:00000001FF\n"}},
         {"-s16", "-o65534", "out.hex", "w.hex"},
         "w.hex: 4 bytes read\r\nout.hex: 4 bytes written\r\n",
         "out.hex",
         16,
         0xFFFE,
         0xFF,
         {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}}},
        {"output is one of the inputs, an input name begins with -",
         {{"a.hex", kByte10}, {"-b.hex", ":0100110034BA\n:00000001FF\n"}},
         {"-s32", "a.hex", "-b.hex", "a.hex"},
         "-b.hex: 1 bytes read\r\na.hex: 1 bytes read\r\na.hex: 2 bytes written\r\n",
         "a.hex",
         32,
         0,
         0xFF,
         {{0x10, 0x12}, {0x11, 0x34}}},
    };
    for (const auto& c : aCases) {
        TempDir dir;
        // The inputs are made in the folder of this case before the run, including the one that
        // the tool is to overwrite.
        for (const auto& file : c.files) dir.Write(file.first, file.second);
        RunResult r = Hexjoin(dir, c.args);
        EXPECT_EQ(r.nStatus, 0) << c.szName;
        EXPECT_EQ(r.err, "") << c.szName;
        EXPECT_EQ(r.out, c.out) << c.szName;
        // Starts as pure filler, then gets the listed bytes, in the way the tool fills its own
        // image.
        std::string image(c.uSize, static_cast<char>(c.uFill));
        for (const auto& b : c.bytes) image[b.first] = static_cast<char>(b.second);
        EXPECT_EQ(ReadFile(dir / c.szOutput), HexImage(image, c.uOffset)) << c.szName;
    }
}

// A failing input does not stop the run: the files after it are still read and reported, but the
// status is 1 and nothing is written. The second good.hex conflicts with the byte that the first
// one left at 0x0010, which shows that the image is kept from file to file.
TEST(HexjoinMerge, FailingInputFailsTheRunAndLeavesTheOutputAlone) {
    TempDir dir;
    dir.Write("good.hex", kByte10);
    // Wrong on purpose: 01 + 20 + 12 is 0x33, so the right checksum would be CD.
    dir.Write("bad.hex", ":0100200012CC\n:00000001FF\n");
    dir.Write("end.hex", ":00000001FF\n");
    // Not HEX text, so that any write to the file, even of an empty image, would show.
    dir.Write("out.hex", "precious");
    RunResult r =
        Hexjoin(dir, {"out.hex", "good.hex", "bad.hex", "missing.hex", "good.hex", "end.hex"});
    EXPECT_EQ(r.out,
              "good.hex: 1 bytes read\r\nbad.hex: 0 bytes read\r\nmissing.hex: 0 bytes read\r\n"
              "good.hex: conflict at address 0x0010\r\ngood.hex: 0 bytes read\r\nend.hex: 0 bytes "
              "read\r\n");
    // The conflict is missing here because it goes to standard output, between the bytes-read
    // lines above.
    EXPECT_EQ(r.err, "bad.hex: checksum error\r\nmissing.hex: unable to open file\r\n");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(ReadFile(dir / "out.hex"), "precious");

    // In one log (2>&1) every message stands where it happened: standard output is flushed
    // before anything goes to standard error.
    RunOptions merged;
    // Sends both streams to r.out, which lets the next check see the order of messages across
    // them.
    merged.isErrToOut = true;
    r = RunIn(dir, kHexjoin, {"out.hex", "good.hex", "bad.hex", "missing.hex"}, merged);
    EXPECT_EQ(r.out,
              "good.hex: 1 bytes read\r\nbad.hex: checksum error\r\nbad.hex: 0 bytes read\r\n"
              "missing.hex: unable to open file\r\nmissing.hex: 0 bytes read\r\n");
    EXPECT_EQ(r.nStatus, 1);

    // No data at all: no message beyond the bytes-read lines, and no output.
    r = Hexjoin(dir, {"out.hex", "end.hex", "end.hex"});
    EXPECT_EQ(r.out, "end.hex: 0 bytes read\r\nend.hex: 0 bytes read\r\n");
    EXPECT_EQ(r.err, "");
    // The files are valid, but a merge without a single data byte still counts as failed.
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(ReadFile(dir / "out.hex"), "precious");
}

// Covers failures of the file system rather than of the HEX text. The inputs come first, then
// outputs that cannot be written although a good input has been read.
TEST(HexjoinFaults, UnreadableInputAndUnwritableOutput) {
    TempDir dir;
    dir.Write("a.hex", kByte10);
    RunResult r = Hexjoin(dir, {"out.hex", "a.hex", "."});
    // A folder given as input is reported like a file that cannot be opened, not as bad HEX text.
    EXPECT_EQ(r.err, ".: unable to open file\r\n");
    EXPECT_EQ(r.out, "a.hex: 1 bytes read\r\n.: 0 bytes read\r\n");
    EXPECT_EQ(r.nStatus, 1);

    // A name long enough that its message does not fit the formatter's first buffer.
    const std::string szLong =
        std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + ".hex";
    // The name has 606 characters: three parts of 200, two slashes and the ending. It does not
    // exist, so it appears in full in the messages on both streams, and a cut or garbled copy
    // would fail the checks.
    r = Hexjoin(dir, {"out.hex", szLong});
    EXPECT_EQ(r.err, szLong + ": unable to open file\r\n");
    EXPECT_EQ(r.out, szLong + ": 0 bytes read\r\n");
    EXPECT_EQ(r.nStatus, 1);

    // The paths under /proc and /dev used below exist on Linux but not on other kinds of host.
    if (kPosixHost) {
        // Opens, but every read fails.
        r = Hexjoin(dir, {"out.hex", "/proc/self/mem"});
        // The message has to differ from the one for a failed open, and a read error must not pass
        // for the end of an empty file, which would give a format message.
        EXPECT_EQ(r.err, "/proc/self/mem: unable to read file\r\n");
        EXPECT_EQ(r.out, "/proc/self/mem: 0 bytes read\r\n");
        EXPECT_EQ(r.nStatus, 1);
    }

    // Three ways for the output to fail: a folder, a parent folder that does not exist, and
    // /dev/full, which opens but refuses the data for lack of space. That last error may come as
    // late as the flush or close, so those results count too. Elsewhere the folder is simply tried
    // twice.
    for (const char* szOut : {".", "no/such/dir/out.hex", kPosixHost ? "/dev/full" : "."}) {
        r = Hexjoin(dir, {szOut, "a.hex"});
        EXPECT_EQ(r.err, std::string(szOut) + ": unable to write file\r\n") << szOut;
        // The input is reported as read, but no bytes-written line may follow a failed write.
        EXPECT_EQ(r.out, "a.hex: 1 bytes read\r\n") << szOut;
        EXPECT_EQ(r.nStatus, 1) << szOut;
    }
    if (kPosixHost) {
        // Clearing away an unfinished output must not delete a device: a run with enough rights
        // could otherwise remove /dev/full from the host.
        EXPECT_TRUE(FileExists("/dev/full"));
    }
}

}  // namespace
