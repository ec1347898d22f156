// Seeded random merges and texts, checked against independent peers: Python intelhex builds
// the expected image from the same inputs, and srec_cat, doing the same merge, must write
// byte for byte the same HEX text. HEX_DIFF_CASES sets the number of cases (default 300,
// see CaseCount).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli.h"
#include "hexgen.h"
#include "peers.h"
#include "textmodel.h"

namespace {

const std::string kHexjoin = HexjoinPath();
const std::string kHexscribe = HexscribePath();
const std::string kFoldScript = std::string(TESTS_DIR) + "/fold_image.py";

int DiffCases() { return CaseCount("HEX_DIFF_CASES", 300); }

void RunFoldScript(const std::string& szManifest) {
    RunResult r = RunHostProgram("/usr/bin/python3", {kFoldScript, szManifest});
    ASSERT_EQ(r.nStatus, 0) << r.err;
}

struct MergeCase {
    unsigned uSize, uOffset, uFill;
    std::vector<std::string> inputs;
    std::vector<std::string> args;
    std::string out;  // the bytes-read and bytes-written lines
};

TEST(Differential, RandomMergesAgreeWithThePeers) {
    REQUIRE_PEERS();
    std::mt19937 random(20261222);
    TempDir dir;
    std::vector<MergeCase> cases;
    std::ofstream manifest(dir / "manifest");
    // The first cases are fixed: a whole 64 KB image, the upper half of the address space, a
    // small image with an odd filler, and one that wraps at 0xFFFF.
    const unsigned aauFixed[][3] = {
        {65536, 0, 0xFF}, {32768, 0x8000, 0x00}, {100, 0x1000, 0x5A}, {4096, 0xFFF8, 0xFF}};
    for (int n = 0; n < DiffCases(); ++n) {
        MergeCase c;
        unsigned uKind = Pick(random, 0, 3);
        c.uSize = uKind == 0 ? 65536 : uKind == 1 ? Pick(random, 1, 512) : Pick(random, 1, 65536);
        c.uOffset = Pick(random, 0, 3) == 0 ? 0 : Pick(random, 0, 65535);
        c.uFill = Pick(random, 0, 255);
        if (n < 4) c.uSize = aauFixed[n][0], c.uOffset = aauFixed[n][1], c.uFill = aauFixed[n][2];
        // Non-overlapping runs of data at random places, in random order over the files, each
        // cut into records of random length up to 255 with random line ends.
        unsigned nFiles = Pick(random, 1, 5);
        std::vector<std::string> texts(nFiles);
        std::vector<unsigned> counts(nFiles);
        for (unsigned uPos = Pick(random, 0, std::min(300u, c.uSize - 1)); uPos < c.uSize;) {
            unsigned uLen = std::min(Pick(random, 1, 1200), c.uSize - uPos);
            std::string data(uLen, '\0');
            for (char& ch : data) ch = static_cast<char>(Pick(random, 0, 255));
            unsigned uFile = Pick(random, 0, nFiles - 1);
            std::string& text = texts[uFile];
            counts[uFile] += uLen;
            for (unsigned i = 0; i < uLen;) {
                unsigned uRecord = std::min(Pick(random, 1, 255), uLen - i);
                text += HexRecord((c.uOffset + uPos + i) & 0xFFFF, data.substr(i, uRecord), 0,
                                  Pick(random, 0, 1) ? "\r\n" : "\n");
                i += uRecord;
            }
            uPos += uLen + Pick(random, 0, 3) * Pick(random, 0, 2000);
        }
        std::string szCase = dir / ("case" + std::to_string(n));
        c.args = {"-s" + std::to_string(c.uSize), "-o" + std::to_string(c.uOffset),
                  "-f" + std::to_string(c.uFill), szCase + ".out.hex"};
        unsigned uTotal = 0;
        for (unsigned f = 0; f < nFiles; ++f) {
            std::string szInput =
                dir.Write("case" + std::to_string(n) + "." + std::to_string(f) + ".hex",
                          texts[f] + ":00000001FF\n");
            c.args.push_back(szInput);
            c.out += szInput + ": " + std::to_string(counts[f]) + " bytes read\r\n";
            uTotal += counts[f];
            if (!texts[f].empty())
                c.inputs.push_back(szInput);  // srec_cat refuses a file without data
        }
        c.out += c.args[3] + ": " + std::to_string(uTotal) + " bytes written\r\n";
        manifest << szCase << ".expected\t" << c.uOffset << "\t" << c.uSize << "\t" << c.uFill;
        for (const std::string& s : c.inputs) manifest << "\t" << s;
        // The tool's output, with holes shown as the inverse of the filler: there must be none.
        manifest << "\n"
                 << szCase << ".actual\t" << c.uOffset << "\t" << c.uSize << "\t"
                 << (c.uFill ^ 0xFF) << "\t" << szCase << ".out.hex\n";
        cases.push_back(c);
    }
    manifest.close();

    int nTextCompared = 0;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const MergeCase& c = cases[n];
        RunResult r = RunTool(kHexjoin, c.args);
        ASSERT_EQ(r.nStatus, 0) << n << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << "case " << n;
        if (c.uOffset + c.uSize > 65536) continue;  // srec_cat has no 16-bit wrap
        std::vector<std::string> args = {"("};
        for (const std::string& s : c.inputs) args.insert(args.end(), {s, "-Intel"});
        std::string szTheirs = dir / ("case" + std::to_string(n) + ".srec.hex");
        args.insert(args.end(), {")", "-fill", std::to_string(c.uFill), std::to_string(c.uOffset),
                                 std::to_string(c.uOffset + c.uSize), "-o", szTheirs, "-Intel",
                                 "-obs=16", "-address-length=2", "-crlf", "-Output_Block_Packing",
                                 "-disable=exec-start-address"});
        r = RunHostProgram("/usr/bin/srec_cat", args);
        ASSERT_EQ(r.nStatus, 0) << r.err;
        EXPECT_EQ(ReadFile(c.args[3]), ReadFile(szTheirs)) << "case " << n;
        ++nTextCompared;
    }
    EXPECT_GT(nTextCompared, 0);

    RunFoldScript(dir / "manifest");
    for (std::size_t n = 0; n < cases.size(); ++n) {
        std::string szCase = dir / ("case" + std::to_string(n));
        std::string expected = ReadFile(szCase + ".expected");
        ASSERT_EQ(expected.size(), cases[n].uSize);
        EXPECT_EQ(ReadFile(szCase + ".actual"), expected) << "case " << n;
    }
}

TEST(Differential, RandomTextsAreReadBackAsTheirBytes) {
    REQUIRE_PEERS();
    std::mt19937 random(1222);
    TempDir dir;
    std::ofstream manifest(dir / "manifest");
    std::vector<std::string> expected;
    const char* const aszPieces[] = {"\n", "\r\n", "\r", "#", " ", "\t"};
    for (int n = 0; n < DiffCases() * 2 / 3; ++n) {
        // Lines of any bytes but Ctrl-Z, with comments, CR alone, NULs and lines past 511.
        std::string text;
        unsigned nLines = Pick(random, 0, 40);
        for (unsigned i = 0; i < nLines; ++i) {
            if (Pick(random, 0, 4) == 0) text += "#";
            unsigned uLen = Pick(random, 0, 9) == 0 ? Pick(random, 400, 1300) : Pick(random, 0, 80);
            for (unsigned k = 0; k < uLen; ++k) {
                unsigned uPick = Pick(random, 0, 40);
                if (uPick < 7) {
                    text += uPick == 6 ? std::string(1, '\0') : std::string(aszPieces[uPick]);
                } else {
                    char ch = static_cast<char>(Pick(random, 0, 255));
                    text.push_back(ch == 0x1A ? 'z' : ch);
                }
            }
            text += Pick(random, 0, 1) ? "\r\n" : "\n";
        }
        if (Pick(random, 0, 10) == 0)
            text +=
                "\x1A"
                "after the end\n";
        std::string bytes = TextImageModel(text);
        unsigned uAddress =
            Pick(random, 0, 2) == 0 ? Pick(random, 0xFF00, 0xFFFF) : Pick(random, 0, 0xFFFF);
        if (n < 4) uAddress = std::vector<unsigned>{0x0000, 0x0100, 0x8000, 0xC000}[n];
        std::string szCase = dir / ("text" + std::to_string(n));
        dir.Write("text" + std::to_string(n) + ".txt", text);
        RunResult r = RunTool(kHexscribe,
                              {"-a" + std::to_string(uAddress), szCase + ".txt", szCase + ".hex"});
        ASSERT_EQ(r.nStatus, 0) << r.err;
        char szSummary[80];
        std::snprintf(szSummary, sizeof szSummary, ": %zu bytes from 0x%04X to 0x%04X\r\n",
                      bytes.size(), uAddress,
                      static_cast<unsigned>(uAddress + bytes.size() - 1) & 0xFFFF);
        EXPECT_EQ(r.out, szCase + ".txt" + szSummary);
        // Read twice with different hole values, so that a missing byte cannot pass.
        for (unsigned uFill : {0x00u, 0xFFu})
            manifest << szCase << ".bin" << uFill << "\t" << uAddress << "\t" << bytes.size()
                     << "\t" << uFill << "\t" << szCase << ".hex\n";
        expected.push_back(bytes);

        // srec_cat reads the text below the wrap as it is.
        if (uAddress + bytes.size() <= 0x10000 && n % 4 == 0) {
            EXPECT_EQ(
                SrecCatImage(szCase + ".hex", uAddress, static_cast<unsigned>(bytes.size()), 0xAA),
                bytes)
                << n;
        }
    }
    manifest.close();
    RunFoldScript(dir / "manifest");
    for (std::size_t n = 0; n < expected.size(); ++n)
        for (unsigned uFill : {0x00u, 0xFFu})
            EXPECT_EQ(ReadFile(dir / ("text" + std::to_string(n) + ".bin" + std::to_string(uFill))),
                      expected[n])
                << n;
}

}  // namespace
