// Bad input and failing streams: every run ends with a documented message and status 1,
// never a signal, and never leaves a partial or half-merged output behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli.h"
#include "hexgen.h"
#include "hexmodel.h"

namespace {

const std::string kHexjoin = HexjoinPath();
const std::string kHexscribe = HexscribePath();
const std::string kValid = ":020010001234A8\r\n:010020005689\r\n:00000001FF\r\n";

RunResult Join(const TempDir& dir, const std::string& hex) {
    dir.Write("x.hex", hex);
    dir.Write("out.hex", "old");
    return RunIn(dir, kHexjoin, {"out.hex", "x.hex"});
}

// A run of the default 64 KB image over one input: the exact message on its stream, the
// bytes-read line, and the output written whole or, on a failure, left as it was, all as the
// plain model of the record rules says.
void ExpectAsModel(const TempDir& dir, const RunResult& r, const std::string& hex,
                   const std::string& szWhat) {
    std::string image(65536, '\xFF');
    HexModelResult model = ReadHexModel("x.hex", hex, image, 0, 0xFF);
    HexjoinStreams expected = HexjoinStreamsModel(model);
    EXPECT_EQ(r.out, expected.out) << szWhat;
    EXPECT_EQ(r.err, expected.err) << szWhat;
    EXPECT_EQ(r.nStatus, expected.nStatus) << szWhat;
    EXPECT_EQ(ReadFile(dir / "out.hex"), expected.nStatus == 0 ? HexImage(image, 0) : "old")
        << szWhat;
}

// Valid files changed in every way of a kind, one file per change (a share of them under an
// emulator or the sanitizers, see CaseNumbers).
TEST(BadInput, EveryCutNulTypeAndChecksum) {
    const std::string valid = kValid;
    std::vector<std::pair<std::string, std::string>> variants;  // what was changed, the file
    for (std::size_t uCut : CaseNumbers(valid.size()))
        variants.emplace_back("cut at " + std::to_string(uCut), valid.substr(0, uCut));
    for (std::size_t uPos : CaseNumbers(valid.size() - 1)) {
        std::string hex = valid;
        hex[uPos] = '\0';
        variants.emplace_back("NUL at " + std::to_string(uPos), hex);
    }
    for (std::size_t uType : CaseNumbers(0xFF - 2)) {
        const auto uRecordType = static_cast<unsigned>(uType + 2);
        variants.emplace_back("type " + std::to_string(uRecordType),
                              HexRecord(0x0010, "\x12", uRecordType) + ":00000001FF\r\n");
    }
    for (std::size_t uSum : CaseNumbers(0xFF)) {
        char szRecord[32];
        std::snprintf(szRecord, sizeof szRecord, ":0100100012%02X\r\n",
                      static_cast<unsigned>(uSum));
        variants.emplace_back("checksum " + std::to_string(uSum),
                              szRecord + std::string(":00000001FF\r\n"));
    }
    TempDir dir;
    for (const auto& v : variants) ExpectAsModel(dir, Join(dir, v.second), v.second, v.first);

    // The model itself is pinned by a few of them, so that the two cannot drift together.
    EXPECT_EQ(Join(dir, valid.substr(0, 5)).err, "x.hex: bad .HEX file format (1)\r\n");
    EXPECT_EQ(Join(dir, valid.substr(0, 9)).err, "x.hex: bad .HEX file format (2)\r\n");
    EXPECT_EQ(Join(dir, valid.substr(0, 12)).err, "x.hex: bad .HEX file format (3)\r\n");
    EXPECT_EQ(Join(dir, HexRecord(0x0010, "\x12", 2)).err, "x.hex: unknown record type\r\n");
    EXPECT_EQ(Join(dir, ":0100100012DC\r\n:00000001FF\r\n").err, "x.hex: checksum error\r\n");
}

TEST(BadInput, OddDigitsLongLinesAndGarbage) {
    const struct {
        const char* szName;
        std::string hex;
        std::string err;
    } aCases[] = {
        {"checksum of one digit", ":0100100012D\r\n:00000001FF\r\n", "x.hex: checksum error\r\n"},
        {"address of three digits", ":01001012DD\r\n:00000001FF\r\n",
         "x.hex: unknown record type\r\n"},
        {"data byte of one digit", ":010010001 DD\r\n:00000001FF\r\n", "x.hex: checksum error\r\n"},
        {"odd digit count", ":0100100012DD0\r\n:00000001FF\r\n",
         "x.hex: bad .HEX file format (1)\r\n"},
        {"mark alone", ":", "x.hex: bad .HEX file format (1)\r\n"},
        {"a megabyte of digits", ":10000000" + std::string(1 << 20, '1'),
         "x.hex: checksum error\r\n"},
        {"a megabyte without a mark", std::string(1 << 20, 'A') + kValid,
         "x.hex: bad .HEX file format (1)\r\n"},
        {"a megabyte of space in a record",
         ":01" + std::string(1 << 20, ' ') + "001000 12 DD\n:00000001FF\n", ""},
        {"binary garbage",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "x.hex: bad .HEX file format (1)\r\n"},
    };
    TempDir dir;
    for (const auto& c : aCases) {
        RunResult r = Join(dir, c.hex);
        EXPECT_EQ(r.err, c.err) << c.szName;
        ExpectAsModel(dir, r, c.hex, c.szName);
    }
}

TEST(BadInput, RandomGarbageReadsAsTheModelReadsIt) {
    std::mt19937 random(99);
    TempDir dir;
    const char szAlphabet[] = ":0123456789ABCDEFabcdef \r\n\t\x1A\0xg-+";
    const std::string alphabet(szAlphabet, sizeof szAlphabet - 1);
    for (int n = 0; n < CaseCount("HEX_GARBAGE_CASES", 200); ++n) {
        std::string hex = n % 2 ? ":" : "";
        std::size_t uLen = random() % 200;
        for (std::size_t i = 0; i < uLen; ++i)
            hex.push_back(n % 3 ? alphabet[random() % alphabet.size()]
                                : static_cast<char>(random()));
        RunResult r = Join(dir, hex);
        ASSERT_TRUE(r.nStatus == 0 || r.nStatus == 1)
            << "signal or odd status " << r.nStatus << " for case " << n;
        ExpectAsModel(dir, r, hex, "case " + std::to_string(n));
    }
}

// ---- failing streams ----------------------------------------------------------------------

TEST(StreamFaults, FifoAsInputAndOutput) {
    TempDir dir;
    std::string szFifo = dir / "pipe";
    ASSERT_EQ(mkfifo(szFifo.c_str(), 0600), 0);

    // Input: read like a file.
    std::thread writer(
        [&] { std::ofstream(szFifo, std::ios::binary) << ":0100100012DD\r\n:00000001FF\r\n"; });
    RunResult r = RunIn(dir, kHexjoin, {"-s32", "out.hex", "pipe"});
    writer.join();
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_EQ(r.out, "pipe: 1 bytes read\r\nout.hex: 1 bytes written\r\n");

    // Output to a reader that goes away at once: a write error, and the FIFO stays. Both
    // outputs are larger than a pipe holds, so the writes cannot all succeed first.
    auto RunWithVanishingReader = [&](const std::string& szProgram,
                                      const std::vector<std::string>& args) {
        std::thread reader([&] {
            int fd = open(szFifo.c_str(), O_RDONLY);
            if (fd >= 0) close(fd);
        });
        RunResult result = RunIn(dir, szProgram, args);
        reader.join();
        struct stat st;
        EXPECT_EQ(lstat(szFifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        return result;
    };
    dir.Write("a.hex", ":0100100012DD\r\n:00000001FF\r\n");
    r = RunWithVanishingReader(kHexjoin, {"pipe", "a.hex"});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.err, "pipe: unable to write file\r\n");

    dir.Write("t.txt", std::string(60000, 'x'));
    r = RunWithVanishingReader(kHexscribe, {"t.txt", "pipe"});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.err, "hexscribe: can't write pipe\r\n");

    // Output to a reader that comes a second late: the run waits for it, and it gets every byte.
    ASSERT_EQ(RunIn(dir, kHexjoin, {"file.hex", "a.hex"}).nStatus, 0);
    std::string got;
    std::thread lateReader([&] {
        // Opened without waiting, so that a run that never opens its end does not hold the test:
        // read until the writer that came has closed, for 10 s at most.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int fd = open(szFifo.c_str(), O_RDONLY | O_NONBLOCK);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<char> ab(65536);
        for (bool hasWriter = false; fd >= 0 && std::chrono::steady_clock::now() < end;) {
            const ssize_t n = read(fd, ab.data(), ab.size());
            if (n > 0) got.append(ab.data(), static_cast<std::size_t>(n));
            if (n == 0 && hasWriter) break;
            hasWriter = hasWriter || n > 0;
            if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0) close(fd);
    });
    r = RunIn(dir, kHexjoin, {"pipe", "a.hex"});
    lateReader.join();
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_TRUE(got == ReadFile(dir / "file.hex")) << got.size() << " bytes read";
}

TEST(StreamFaults, StandardOutputThatCannotBeWritten) {
    // A full device, or a pipe whose reader has gone as in "hexscribe -a0 t.txt | head -c10"
    // once head has gone: a write error and status 1, never death by SIGPIPE. An output file
    // is written before the summary fails, whole: as a run whose standard output works writes it.
    const struct {
        std::string szProgram;
        std::vector<std::string> args;
        std::string err;
        const char* szOutput;  // the output file, or nullptr when the records go to standard output
    } aCases[] = {
        {kHexscribe, {"-a0", "t.txt"}, "hexscribe: can't write standard output\r\n", nullptr},
        {kHexscribe, {"t.txt", "t.hex"}, "hexscribe: can't write standard output\r\n", "t.hex"},
        {kHexjoin, {"out.hex", "a.hex"}, "hexjoin: unable to write standard output\r\n", "out.hex"},
    };
    for (const bool isFullDevice : {false, true}) {
        for (const auto& c : aCases) {
            SCOPED_TRACE((isFullDevice ? "> /dev/full: " : "| a gone reader: ") + c.args.back());
            TempDir dir;
            dir.Write("t.txt", "HELLO\n");
            dir.Write("a.hex", ":0100100012DD\r\n:00000001FF\r\n");
            RunOptions options;
            options.hasNoReader = !isFullDevice;
            if (isFullDevice) options.szStdoutFile = "/dev/full";
            RunResult r = RunIn(dir, c.szProgram, c.args, options);
            EXPECT_EQ(r.nStatus, 1);
            EXPECT_EQ(r.err, c.err);
            if (!c.szOutput) continue;
            const std::string written = ReadFile(dir / c.szOutput);
            ASSERT_EQ(RunIn(dir, c.szProgram, c.args).nStatus, 0);
            EXPECT_TRUE(written == ReadFile(dir / c.szOutput))
                << c.szOutput << " is not what a whole run writes";
        }
    }
}

TEST(StreamFaults, ThousandInputsUnderADescriptorLimitOf32) {
    TempDir dir;
    std::vector<std::string> args = {"-s32k", "out.hex"};
    std::string expected;
    for (unsigned n = 0; n < 1000; ++n) {
        std::string szName = "in" + std::to_string(n) + ".hex";
        dir.Write(szName, HexRecord(n * 16, std::string(16, static_cast<char>(n % 255))) +
                              ":00000001FF\r\n");
        args.push_back(szName);
        expected += szName + ": 16 bytes read\r\n";
    }
    args.push_back("missing.hex");  // a failing open does not leak either
    RunOptions options;
    options.lOpenFileLimit = 32;
    RunResult r = RunIn(dir, kHexjoin, args, options);
    EXPECT_EQ(r.err, "missing.hex: unable to open file\r\n");
    EXPECT_EQ(r.out, expected + "missing.hex: 0 bytes read\r\n");
    EXPECT_EQ(r.nStatus, 1);
    args.pop_back();
    r = RunIn(dir, kHexjoin, args, options);
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_EQ(r.out, expected + "out.hex: 16000 bytes written\r\n");
    std::string image;
    for (unsigned n = 0; n < 1000; ++n) image += std::string(16, static_cast<char>(n % 255));
    image.resize(32768, '\xFF');
    EXPECT_EQ(ReadFile(dir / "out.hex"), HexImage(image, 0));
}

TEST(StreamFaults, TwoHundredMegabytesWithFlatMemory) {
    TempDir dir;
    // 0xFF records over the same addresses again and again: valid, since a filler-valued byte
    // never conflicts.
    std::string block = HexRecords(std::string(65536, '\xFF'), 0, 16);
    {
        std::ofstream big(dir / "big.hex", std::ios::binary);
        for (std::size_t uDone = 0; uDone < 200000000; uDone += block.size()) big << block;
        big << HexRecord(0x1234, "\x42") << ":00000001FF\r\n";
        std::ofstream small(dir / "small.hex", std::ios::binary);
        small << HexRecord(0x1234, "\x42") << ":00000001FF\r\n";
    }
    RunResult rSmall = RunIn(dir, kHexjoin, {"out.hex", "small.hex"});
    RunResult rBig = RunIn(dir, kHexjoin, {"out.hex", "big.hex"});
    ASSERT_EQ(rSmall.nStatus, 0) << rSmall.err;
    ASSERT_EQ(rBig.nStatus, 0) << rBig.err;
    EXPECT_EQ(
        ReadFile(dir / "out.hex"),
        HexImage(std::string(0x1234, '\xFF') + "\x42" + std::string(65536 - 0x1235, '\xFF'), 0));
    EXPECT_LT(rBig.lMaxRssKb - rSmall.lMaxRssKb, 1024)
        << rSmall.lMaxRssKb << " KB for a small file";

    // The text tool stops reading a text as soon as it is too long.
    RunResult rTextSmall = RunIn(dir, kHexscribe, {"small.hex", "small.out"});
    RunResult rText = RunIn(dir, kHexscribe, {"big.hex", "out.hex"});
    EXPECT_EQ(rTextSmall.nStatus, 0);
    EXPECT_EQ(rText.nStatus, 1);
    EXPECT_EQ(rText.err, "hexscribe: text exceeds 65535 bytes\r\n");
    EXPECT_LT(rText.lMaxRssKb - rTextSmall.lMaxRssKb, 1024)
        << rTextSmall.lMaxRssKb << " KB for a small file";
}

// Whether this test program, and so the tools of its tree, are built with AddressSanitizer,
// whose shadow memory no small address-space limit leaves room for.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kIsAddressSanitized = true;
#elif defined(__has_feature)
constexpr bool kIsAddressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kIsAddressSanitized = false;
#endif

TEST(StreamFaults, AddressSpaceLimitEndsInTheToolsMessageNeverACrash) {
    // Under limits on the address space from where the loader cannot map the program up to where
    // it runs whole, every run either writes the whole output or fails with one of the tool's
    // messages and leaves the old file; none ends by a signal. Both outcomes must be met.
    if (kIsAddressSanitized) GTEST_SKIP() << "AddressSanitizer's shadow memory needs more room";
    if (ToolsRunUnderAnEmulator())
        GTEST_SKIP() << "the limit would hold the emulator, not the tool";
    TempDir dir;
    dir.Write("full.hex", HexImage(std::string(65536, '\x5A'), 0));
    dir.Write("t.txt", std::string(60000, 'x'));
    struct Row {
        std::string szProgram;
        std::vector<std::string> args;
        std::string message;
    };
    const Row kaRows[] = {
        {kHexjoin, {"out.hex", "full.hex"}, "out.hex: unable to write file\r\n"},
        {kHexscribe, {"t.txt", "out.hex"}, "hexscribe: can't write out.hex\r\n"},
    };
    for (const Row& row : kaRows) {
        SCOPED_TRACE(row.szProgram);
        RunOptions options;
        dir.Write("out.hex", "old\n");
        const RunResult whole = RunIn(dir, row.szProgram, row.args, options);
        ASSERT_EQ(whole.nStatus, 0) << whole.err;
        const std::string expected = ReadFile(dir / "out.hex");
        int nWhole = 0, nFailed = 0;
        // Below about 2 MB the kernel cannot even start the program (SIGSEGV in execve).
        for (long lKb = 2048; lKb <= 16384; lKb += 128) {
            dir.Write("out.hex", "old\n");
            options.lAddressSpaceLimit = lKb * 1024;
            const RunResult r = RunIn(dir, row.szProgram, row.args, options);
            const std::string now = ReadFile(dir / "out.hex");
            EXPECT_LT(r.nStatus, 128) << "ended by a signal under " << lKb << " KB: " << r.err;
            if (r.nStatus == 0) {
                ++nWhole;
                EXPECT_TRUE(now == expected) << now.size() << " bytes under " << lKb << " KB";
            } else if (r.err.find(row.message) != std::string::npos ||
                       r.err.find("failed to allocate memory") != std::string::npos ||
                       r.err.find(": unable to open file") != std::string::npos ||
                       r.err.find("can't read") != std::string::npos) {
                ++nFailed;
                EXPECT_EQ(now, "old\n") << "under " << lKb << " KB";
            } else {
                // Not even started: the loader could not map the program or its libraries.
                EXPECT_TRUE(r.nStatus == 127 || r.nStatus == 126) << lKb << " KB: " << r.err;
                EXPECT_EQ(now, "old\n") << "under " << lKb << " KB";
            }
        }
        EXPECT_GT(nWhole, 0) << "no run was whole under any limit";
        EXPECT_GT(nFailed, 0) << "no run met the limit in the tool itself";
    }
}

TEST(StreamFaults, HeldOutputUnderTheLegacyAddressSpaceLayout) {
    // With the legacy layout (setarch -L) mappings grow in place where the default layout moves
    // them: the output held in memory must come out the same either way.
    const std::string szSetarch = "/usr/bin/setarch";
    if (!FileExists(szSetarch)) GTEST_SKIP() << "needs " << szSetarch << " (util-linux)";
    if (ToolsRunUnderAnEmulator()) GTEST_SKIP() << "the layout would be the emulator's";
    TempDir dir;
    std::string image;
    for (int i = 0; i < 65536; ++i) image.push_back(static_cast<char>(i * 7 + (i >> 8)));
    dir.Write("full.hex", HexImage(image, 0));
    dir.Write("t.txt", std::string(30000, 'y') + "\n" + std::string(30000, 'z'));
    for (const auto& row :
         {std::make_pair(kHexjoin, std::vector<std::string>{"a.hex", "full.hex"}),
          std::make_pair(kHexscribe, std::vector<std::string>{"t.txt", "a.hex"})}) {
        SCOPED_TRACE(row.first);
        const RunResult plain = RunIn(dir, row.first, row.second);
        ASSERT_EQ(plain.nStatus, 0) << plain.err;
        const std::string expected = ReadFile(dir / "a.hex");
        std::remove((dir / "a.hex").c_str());
        std::vector<std::string> words = {"-L"};
        for (const std::string& szWord : ToolCommand(row.first, row.second))
            words.push_back(szWord);
        RunOptions options;
        options.szCwd = dir.Path();
        const RunResult legacy = RunHostProgram(szSetarch, words, options);
        EXPECT_EQ(legacy.nStatus, 0) << legacy.err;
        EXPECT_EQ(legacy.out, plain.out);
        EXPECT_TRUE(ReadFile(dir / "a.hex") == expected) << "the output differs under setarch -L";
    }
}

TEST(StreamFaults, InputLargerThanFourGigabytes) {
    // A sparse file of 2^32 + 100 bytes, which takes no disk: its records run past byte 100
    // and end before the hole. A size cut to 32 bits (100) would stop the reader short, and a
    // 32-bit build without large-file support could not open it at all. The text tool reads
    // it too, and stops once the text is too long.
    TempDir dir;
    std::string records;
    for (unsigned u = 0; u < 8; ++u)
        records += HexRecord(u * 16, std::string(16, static_cast<char>(u + 1)));
    records += ":00000001FF\r\n";
    ASSERT_GT(records.size(), 100u);
    const std::string szBig = dir.Write("big.hex", records);
    const long long lSize = (1LL << 32) + 100;
    {
        std::FILE* file = std::fopen(szBig.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        // A 32-bit off_t cannot reach this size: the test itself needs large-file support too.
        ASSERT_EQ(fseeko(file, static_cast<off_t>(lSize - 1), SEEK_SET), 0);
        ASSERT_EQ(std::fputc(' ', file), ' ');
        ASSERT_EQ(std::fclose(file), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(szBig.c_str(), &st), 0);
    ASSERT_EQ(static_cast<long long>(st.st_size), lSize);
    RunResult r = RunIn(dir, kHexjoin, {"-s128", "out.hex", "big.hex"});
    EXPECT_EQ(r.nStatus, 0) << r.err;
    EXPECT_EQ(r.out, "big.hex: 128 bytes read\r\nout.hex: 128 bytes written\r\n");
    EXPECT_EQ(r.err, "");
    RunResult rText = RunIn(dir, kHexscribe, {"big.hex", "text.hex"});
    EXPECT_EQ(rText.nStatus, 1);
    EXPECT_EQ(rText.err, "hexscribe: text exceeds 65535 bytes\r\n");
}

}  // namespace
