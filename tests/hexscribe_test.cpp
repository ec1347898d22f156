// The text tool as a build script runs it: exact bytes on every stream and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

const std::string kHexscribe = HexscribePath();
// Three loader rules meet here: the line starting with # is dropped, the empty line is kept, and
// the last line gets a line end though it has none. The image is HELLO CR LF, CR LF, END CR LF and
// a NUL: 7 + 2 + 5 + 1 = 15 bytes.
const std::string kHelloText = "#version\nHELLO\n\nEND";
// The image of kHelloText at 0x0100 as one record of 0x0F bytes. Its bytes before the checksum add
// up to 0x2A0, so the checksum is 0x60, which brings the low byte of the sum to 0. At address 0
// the sum is one less and the checksum becomes 0x61, as the stream cases below expect.
const std::string kHelloHex = ":0F01000048454C4C4F0D0A0D0A454E440D0A0060\r\n:00000001FF\r\n";
// 606 characters in three parts of about 200, so that the whole name is long while no single part
// passes the 255 bytes that common file systems allow.
const std::string kLongName =
    std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + ".txt";

// Runs the tool with dir as its folder, so the relative names in args and in the expected messages
// are files of that TempDir. An empty szStdin leaves the default standard input in place; an empty
// text on standard input cannot be asked for this way.
RunResult Hexscribe(const TempDir& dir, const std::vector<std::string>& args,
                    const std::string& szStdin = "") {
    RunOptions options;
    if (!szStdin.empty()) options.szStdinFile = dir.Write("stdin.txt", szStdin);
    return RunIn(dir, kHexscribe, args, options);
}

// Decodes the data records of HEX text written by the tool into one byte string, checking
// each record's layout, checksum and that the addresses run on from uAddress.
std::string Decode(const std::string& hex, unsigned uAddress) {
    // Faults come back as a text in place of the bytes, so the caller's EXPECT_EQ against the
    // expected image fails and prints the reason.
    std::string bytes;
    std::size_t uPos = 0;
    for (;;) {
        std::size_t uEnd = hex.find("\r\n", uPos);
        if (uEnd == std::string::npos) return "no line end: " + hex.substr(uPos);
        std::string line = hex.substr(uPos, uEnd - uPos);
        uPos = uEnd + 2;
        // The end record is the one way out with the decoded bytes, and it has to be the last
        // thing in the text. uPos already stands behind its CR LF here.
        if (line == ":00000001FF") return uPos == hex.size() ? bytes : "text after the end record";
        // The shortest record has a colon and ten digits: two for the count, four for the address,
        // two for the type and two for the checksum. This also guarantees that record[0] to
        // record[3] exist below.
        if (line.size() < 11 || line[0] != ':') return "bad record: " + line;
        unsigned uSum = 0;
        std::string record;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            unsigned b = static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
            // The checksum byte is added too, so a correct record sums to 0 modulo 256; the HELLO
            // record gives 0x2A0 + 0x60 = 0x300.
            uSum += b;
            record.push_back(static_cast<char>(b));
        }
        unsigned uCount = static_cast<unsigned char>(record[0]);
        unsigned uRecordAddress =
            static_cast<unsigned char>(record[1]) << 8 | static_cast<unsigned char>(record[2]);
        // Besides its uCount data bytes a record holds five more: count, two address bytes, type
        // and checksum. Type 0 is a data record, the one kind accepted before the end record.
        if ((uSum & 0xFF) != 0 || record.size() != uCount + 5 || record[3] != 0)
            return "bad record: " + line;
        // The bytes gathered so far give the next address, kept to 16 bits: from 0xFFF0, the
        // record after the first 16 bytes must say 0x0000.
        if (uRecordAddress != ((uAddress + bytes.size()) & 0xFFFF))
            return "address out of order: " + line;
        // A record of fewer than 16 bytes may stand only right before the end record. That one
        // takes 11 characters and CR LF, so uPos must then be 13 short of the end.
        if (uCount > 16 || (uCount < 16 && uPos != hex.size() - 13))
            return "short record inside: " + line;
        bytes += record.substr(4, uCount);
    }
}

// The rows also fix the order of the checks. With three names, a missing input is reported before
// the extra argument, so the input is read first. An unwritable output comes up once the input was
// fine. A call without arguments prints the usage on the error stream, yet its status is 0. The
// illegal address message has no line end, unlike the others.
TEST(HexscribeOptions, RefusalsAndUsage) {
    const struct {
        std::vector<std::string> args;
        std::string err;
        int nStatus;
    } aCases[] = {
        {{},
         "Usage:\r\nhexscribe [-annnn] [input-file] [output-file]\r\n\t-annnn - set the address of "
         "the ROM image\r\n",
         0},
        {{"-b"}, "hexscribe: unknown option - \"-b\"\r\n", 1},
        {{"-A0"}, "hexscribe: unknown option - \"-A0\"\r\n", 1},
        {{"-"}, "hexscribe: unknown option - \"-\"\r\n", 1},
        {{"-a0X100"}, "hexscribe: illegal address: \"-a0X100\"", 1},
        {{"-a12x5"}, "hexscribe: illegal address: \"-a12x5\"", 1},
        {{"-a65536"}, "hexscribe: illegal address: \"-a65536\"", 1},
        {{"-a65536x10"}, "hexscribe: illegal address: \"-a65536x10\"", 1},
        {{"-a-1"}, "hexscribe: illegal address: \"-a-1\"", 1},
        {{"-ax10000"}, "hexscribe: illegal address: \"-ax10000\"", 1},
        {{"-ax-1"}, "hexscribe: illegal address: \"-ax-1\"", 1},
        {{"-a0xg"}, "hexscribe: illegal address: \"-a0xg\"", 1},
        {{"-a x10"}, "hexscribe: illegal address: \"-a x10\"", 1},
        {{"-a1k"}, "hexscribe: illegal address: \"-a1k\"", 1},
        {{"-a99999999999"}, "hexscribe: illegal address: \"-a99999999999\"", 1},
        // 2^64 must saturate, not wrap to 0.
        {{"-a18446744073709551616"}, "hexscribe: illegal address: \"-a18446744073709551616\"", 1},
        {{"-ax10000000000000000"}, "hexscribe: illegal address: \"-ax10000000000000000\"", 1},
        {{"-a0", "-q"}, "hexscribe: unknown option - \"-q\"\r\n", 1},
        {{"missing.txt"}, "hexscribe: can't read missing.txt\r\n", 1},
        // A message too long for the formatter's first buffer.
        {{kLongName}, "hexscribe: can't read " + kLongName + "\r\n", 1},
        {{"."}, "hexscribe: can't read .\r\n", 1},
        {{"/proc/self/mem"}, "hexscribe: can't read /proc/self/mem\r\n", 1},
        {{"in.txt", "out.hex", "more"}, "hexscribe: extra arguments \"more\"\r\n", 1},
        {{"missing.txt", "out.hex", "more"}, "hexscribe: can't read missing.txt\r\n", 1},
        {{"in.txt", "no/such/dir/out.hex"}, "hexscribe: can't write no/such/dir/out.hex\r\n", 1},
        {{"in.txt", "."}, "hexscribe: can't write .\r\n", 1},
        {{"in.txt", "/dev/full"}, "hexscribe: can't write /dev/full\r\n", 1},
    };
    TempDir dir;
    dir.Write("in.txt", kHelloText);
    for (const auto& c : aCases) {
        // The empty argument list has no back(), so it is tested first. Checking the last argument
        // is enough, since the rows with a device or /proc path have it there.
        if (!kPosixHost && !c.args.empty() && c.args.back()[0] == '/')
            continue;  // /dev/full, /proc
        // Written anew for each row, so that a row which damaged the file cannot make the
        // following rows fail as well.
        dir.Write("out.hex", "precious");
        RunResult r = Hexscribe(dir, c.args);
        std::string szWhat = testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << szWhat;
        EXPECT_EQ(r.out, "") << szWhat;
        EXPECT_EQ(r.nStatus, c.nStatus) << szWhat;
        EXPECT_EQ(ReadFile(dir / "out.hex"), "precious") << szWhat;  // never touched on a refusal
    }
}

// Shows how loosely the number is read: blanks and a sign may precede it, no digits at all mean 0,
// and zeros before an x still lead to hexadecimal, as in 00x10 or 0x0x10. The refused forms, such
// as 12x5, are in the test above.
TEST(HexscribeOptions, AddressForms) {
    const struct {
        std::string szOption;
        unsigned uAddress;
    } aCases[] = {
        {"-a32768", 0x8000},
        {"-a0x8000", 0x8000},
        {"-ax8000", 0x8000},
        {"-a0x0x10", 0x10},
        {"-a", 0},
        {"-a+256", 0x100},
        {"-a 12", 12},
        {"-a65535", 0xFFFF},
        {"-a0xffff", 0xFFFF},
        {"-a-0", 0},
        {"-ax-0", 0},
        {"-a00x10", 0x10},
        {"-a0x", 0},
        {"-ax", 0},
        {"-a\t12", 12},
        {"-a\v\f\r\n0x10", 0x10},
    };
    for (const auto& c : aCases) {
        // A fresh folder for each form, so that Decode cannot read an out.hex left by the form
        // before.
        TempDir dir;
        dir.Write("in.txt", "A");
        RunResult r =
            Hexscribe(dir, {"-a1", c.szOption, "in.txt", "out.hex"});  // the last -a counts
        EXPECT_EQ(r.nStatus, 0) << c.szOption << r.err;
        char szSummary[64];
        // The text A becomes A, CR, LF and NUL, so the last address is three above the first. It
        // wraps like the record addresses: from 0xFFFF the summary ends at 0x0002.
        std::snprintf(szSummary, sizeof szSummary, "in.txt: 4 bytes from 0x%04X to 0x%04X\r\n",
                      c.uAddress, (c.uAddress + 3) & 0xFFFF);
        EXPECT_EQ(r.out, szSummary) << c.szOption;
        // The length 4 is given because a plain literal would end at its NUL and lose the last
        // byte of the image.
        EXPECT_EQ(Decode(ReadFile(dir / "out.hex"), c.uAddress), std::string("A\r\n\0", 4))
            << c.szOption;
    }
}

// The records go to the output file if one is named, else to standard output, where the summary
// follows the end record. Without -a the image starts at 0. Even an empty input makes an image of
// one byte, the closing NUL, hence the record with checksum 0xFF.
TEST(HexscribeStreams, FileAndStandardStreamForms) {
    const struct {
        const char* szName;
        std::vector<std::string> args;
        std::string szStdin;  // empty: /dev/null
        std::string out;
        std::string szOutput, output;  // a file the run writes, and its bytes
    } aCases[] = {
        {"file to file",
         {"-a0x100", "in.txt", "out.hex"},
         "",
         "in.txt: 15 bytes from 0x0100 to 0x010E\r\n",
         "out.hex",
         kHelloHex},
        // Records, then the summary, whose name part is empty for standard input.
        {"standard input to standard output",
         {"-a0"},
         "HELLO\r\n\r\nEND\r\n\x1A"
         "ignored\n",
         ":0F00000048454C4C4F0D0A0D0A454E440D0A0061\r\n:00000001FF\r\n: 15 bytes from 0x0000 to "
         "0x000E\r\n",
         "",
         ""},
        {"file to standard output",
         {"-a0x100", "in.txt"},
         "",
         kHelloHex + "in.txt: 15 bytes from 0x0100 to 0x010E\r\n",
         "",
         ""},
        // The first non-option ends the options: -a5 is the output file.
        {"an option after a file name is a file name",
         {"in.txt", "-a5"},
         "",
         "in.txt: 15 bytes from 0x0000 to 0x000E\r\n",
         "-a5",
         ":0F00000048454C4C4F0D0A0D0A454E440D0A0061\r\n:00000001FF\r\n"},
        // The text is read before the output is opened, so the output may be the input.
        {"output is the input",
         {"-a256", "in.txt", "in.txt"},
         "",
         "in.txt: 15 bytes from 0x0100 to 0x010E\r\n",
         "in.txt",
         kHelloHex},
        {"empty input",
         {"empty.txt"},
         "",
         ":0100000000FF\r\n:00000001FF\r\nempty.txt: 1 bytes from 0x0000 to 0x0000\r\n",
         "",
         ""},
    };
    for (const auto& c : aCases) {
        // One of the cases overwrites in.txt with HEX text, so the folder and its inputs are made
        // again for each case.
        TempDir dir;
        dir.Write("in.txt", kHelloText);
        dir.Write("empty.txt", "");
        RunResult r = Hexscribe(dir, c.args, c.szStdin);
        EXPECT_EQ(r.nStatus, 0) << c.szName;
        EXPECT_EQ(r.err, "") << c.szName;
        EXPECT_EQ(r.out, c.out) << c.szName;
        // An empty szOutput means that the records are part of c.out and there is no file to
        // compare.
        if (!c.szOutput.empty()) {
            EXPECT_EQ(ReadFile(dir / c.szOutput), c.output) << c.szName;
        }
    }
}

TEST(HexscribeStreams, SummaryWrapsWithTheAddresses) {
    TempDir dir;
    dir.Write("t.txt", std::string(29, 'x'));  // 29 + CR LF + NUL = 32 bytes
    // The last address is 0xFFF0 + 31 = 0x1000F, shown as 0x000F. The image takes two full
    // records, at 0xFFF0 and at 0x0000.
    RunResult r = Hexscribe(dir, {"-a0xFFF0", "t.txt", "t.hex"});
    EXPECT_EQ(r.out, "t.txt: 32 bytes from 0xFFF0 to 0x000F\r\n");
    EXPECT_EQ(Decode(ReadFile(dir / "t.hex"), 0xFFF0),
              std::string(29, 'x') + std::string("\r\n\0", 3));
}

TEST(HexscribeStreams, StandardInputThatCannotBeRead) {
    if (!kPosixHost) GTEST_SKIP() << "needs a directory as standard input";
    TempDir dir;
    RunOptions options;
    options.szStdinFile = dir.Path();  // opens, but every read fails
    // The options are passed directly since Hexscribe() can only supply a text. At least one
    // argument is needed: with none the tool prints its usage and does not get as far as reading.
    RunResult r = RunIn(dir, kHexscribe, {"-a0", "-a0"}, options);
    EXPECT_EQ(r.err, "hexscribe: can't read standard input\r\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.nStatus, 1);
}

// A line is taken in pieces of at most 511 characters, its line end counted, and each piece is
// treated as a line. So 510 characters and LF stay whole, while 511 leave the LF as an empty line
// of its own. A long comment loses its first piece, # and 510 characters; the rest is text unless
// it starts with # again. A NUL hides what follows it in its piece.
TEST(HexscribeLoader, LinesBecomeCRLFTextClosedByNUL) {
    const std::string a510(510, 'a'), a511(511, 'a'), a600(600, 'a');
    const struct {
        const char* szName;
        std::string text, bytes;
    } aCases[] = {
        {"hello", kHelloText, std::string("HELLO\r\n\r\nEND\r\n\0", 15)},
        {"CR LF same as LF", "HELLO\r\n\r\nEND\r\n", std::string("HELLO\r\n\r\nEND\r\n\0", 15)},
        {"only #", "#\nA\n", std::string("A\r\n\0", 4)},
        {"only # on a last line without its line end", "A\n#", std::string("A\r\n\0", 4)},
        {"space then #", " #x\n", std::string(" #x\r\n\0", 6)},
        {"Ctrl-Z ends the text",
         "A\n\x1A"
         "B\n",
         std::string("A\r\n\0", 4)},
        {"Ctrl-Z ends the text, not its block", "A\n\x1A" + std::string(200000, 'B'),
         std::string("A\r\n\0", 4)},
        {"lone CR is a character", "A\rB\n", std::string("A\rB\r\n\0", 6)},
        {"NUL ends a piece", std::string("AB\0CD\nEF\n", 9), std::string("AB\r\nEF\r\n\0", 9)},
        {"NUL first", std::string("\0x\n", 3), std::string("\r\n\0", 3)},
        {"510 characters", a510 + "\n", a510 + std::string("\r\n\0", 3)},
        {"511 characters", a511 + "\n", a511 + "\r\n\r\n" + std::string(1, '\0')},
        {"600 characters", a600 + "\n",
         a511 + "\r\n" + std::string(89, 'a') + std::string("\r\n\0", 3)},
        {"long comment", "#" + a600 + "\n", std::string(90, 'a') + std::string("\r\n\0", 3)},
        {"long comment, # again", "#" + std::string(510, 'a') + "#b\n", std::string("\0", 1)},
        {"CR-only lines are one line", std::string(600, '\r'),
         std::string(511, '\r') + "\r\n" + std::string(89, '\r') + std::string("\r\n\0", 3)},
    };
    for (const auto& c : aCases) {
        TempDir dir;
        dir.Write("in.txt", c.text);
        RunResult r = Hexscribe(dir, {"-a0x100", "in.txt", "out.hex"});
        EXPECT_EQ(r.nStatus, 0) << c.szName << r.err;
        // The last address is the start plus the size less one: 15 bytes from 0x0100 end at
        // 0x010E. The lambda is there because std::to_string writes decimal only.
        EXPECT_EQ(
            r.out, "in.txt: " + std::to_string(c.bytes.size()) + " bytes from 0x0100 to 0x" +
                       [&] {
                           char sz[8];
                           std::snprintf(
                               sz, sizeof sz, "%04X",
                               static_cast<unsigned>(0x100 + c.bytes.size() - 1) & 0xFFFF);
                           return std::string(sz);
                       }() +
                       "\r\n")
            << c.szName;
        // The summary gives just the size and the addresses; this compares the bytes themselves,
        // with the closing NUL.
        EXPECT_EQ(Decode(ReadFile(dir / "out.hex"), 0x100), c.bytes) << c.szName;
    }
}

TEST(HexscribeLoader, TextOf65535BytesFitsAndOneMoreIsRefused) {
    TempDir dir;
    // 127 lines of 510 characters make 127 * 512 bytes; a last line of n characters adds n + 2,
    // and the NUL one more.
    std::string body;
    // 510 is the longest line that is not split, so each of these adds its characters and one CR
    // LF, 512 bytes.
    for (int i = 0; i < 127; ++i) body += std::string(510, 'a' + i % 26) + "\n";
    const std::size_t uRest = 65535 - 127 * 512 - 3;  // = 508
    // 65024 bytes from the body, 508 + 2 from this line and the NUL make exactly 65535.
    dir.Write("fits.txt", body + std::string(uRest, 'z') + "\n");
    RunResult r = Hexscribe(dir, {"fits.txt", "fits.hex"});
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_EQ(r.out, "fits.txt: 65535 bytes from 0x0000 to 0xFFFE\r\n");
    std::string bytes = Decode(ReadFile(dir / "fits.hex"), 0);
    // Fatal, because substr below throws if Decode returned a short error text instead of the
    // image.
    ASSERT_EQ(bytes.size(), 65535u);
    EXPECT_EQ(bytes.substr(65535 - 4), std::string("z\r\n\0", 4));

    dir.Write("out.hex", "precious");
    // The first text has one character more than the one that fits, 65536 bytes in all. The second
    // is far over the limit: ten million empty lines would become twenty million bytes and a NUL.
    for (const std::string& text :
         {body + std::string(uRest + 1, 'z') + "\n", std::string(10000000, '\n')}) {
        dir.Write("long.txt", text);
        r = Hexscribe(dir, {"long.txt", "out.hex"});
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.err, "hexscribe: text exceeds 65535 bytes\r\n");
        EXPECT_EQ(r.out, "");
        // The refusal comes before the output is opened for writing, so the old content is still
        // there.
        EXPECT_EQ(ReadFile(dir / "out.hex"), "precious");
    }
    // Nothing else was left in the folder either (no temporary file).
    EXPECT_EQ(FolderNames(dir.Path()),
              (std::vector<std::string>{"fits.hex", "fits.txt", "long.txt", "out.hex"}));

    // An endless text (here NULs, every piece of them a line of its own) is refused as soon
    // as it is too long, instead of being read for ever.
    if (kPosixHost) {
        // /dev/zero has no end, so this run finishes only if the size is checked while the text is
        // being read.
        RunOptions endless;
        endless.szStdinFile = "/dev/zero";
        r = RunIn(dir, kHexscribe, {"-a0"}, endless);
        EXPECT_EQ(r.err, "hexscribe: text exceeds 65535 bytes\r\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.nStatus, 1);
    }
}

}  // namespace
