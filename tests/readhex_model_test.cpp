// Seeded random HEX files, valid and broken, read by the merge tool and by the plain model of
// the record rules: the same accept-or-refuse, message, stream, count and image.
// HEX_MODEL_CASES sets the number of cases (default 400).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "cli.h"
#include "hexgen.h"
#include "hexmodel.h"

namespace {

const std::string kHexjoin = HexjoinPath();

// Records of random length and kind at random addresses, some of them overlapping or outside
// a small ROM, in either case, with random white space, then a handful of random edits.
std::string RandomHexFile(std::mt19937& random, unsigned uOffset, unsigned uSize) {
    std::string hex;
    const char* const aszEnds[] = {"\r\n", "\n", "\r", "", " \r\n", "\n\n", "\t"};
    unsigned nRecords = Pick(random, 0, 12);
    unsigned uNext = Pick(random, 0, 64);  // records follow one another, now and then anywhere
    for (unsigned n = 0; n < nRecords; ++n) {
        std::string data(Pick(random, 0, 3) == 0 ? Pick(random, 0, 255) : Pick(random, 0, 32),
                         '\0');
        for (char& c : data)
            c = static_cast<char>(Pick(random, 0, 3) == 0 ? 0xFF : Pick(random, 0, 255));
        unsigned uAddress =
            (uOffset + (Pick(random, 0, 7) == 0 ? Pick(random, 0, uSize + 40) : uNext)) & 0xFFFF;
        uNext += static_cast<unsigned>(data.size()) + Pick(random, 0, 3) * 16;
        unsigned uType = Pick(random, 0, 30) == 0 ? Pick(random, 1, 5) : 0;
        std::string record = HexRecord(uAddress, data, uType, aszEnds[Pick(random, 0, 6)]);
        if (Pick(random, 0, 3) == 0)
            for (char& c : record)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        hex += record;
    }
    if (Pick(random, 0, 5) != 0) hex += ":00000001FF\r\n";
    static const char szAlphabet[] = ":0123456789ABCDEFabcdefgxX+- \t\r\n\v\f\x1A";
    const std::string alphabet(szAlphabet, sizeof szAlphabet);  // the closing NUL is one of them
    for (unsigned nEdits = Pick(random, 0, 1) ? 0 : Pick(random, 1, 3); nEdits > 0 && !hex.empty();
         --nEdits) {
        std::size_t uPos = Pick(random, 0, static_cast<unsigned>(hex.size() - 1));
        char c = Pick(random, 0, 9) == 0
                     ? static_cast<char>(Pick(random, 0, 255))
                     : alphabet[Pick(random, 0, static_cast<unsigned>(alphabet.size() - 1))];
        switch (Pick(random, 0, 3)) {
        case 0: hex[uPos] = c; break;
        case 1: hex.insert(uPos, 1, c); break;
        case 2: hex.erase(uPos, 1); break;
        default: hex.resize(uPos); break;
        }
    }
    return hex;
}

TEST(ReaderModel, RandomFilesReadAsTheModelReadsThem) {
    const int nCases = CaseCount("HEX_MODEL_CASES", 400);
    std::mt19937 random(8111);
    TempDir dir;
    int nAccepted = 0;
    for (int n = 0; n < nCases; ++n) {
        unsigned uSize = Pick(random, 0, 2) == 0 ? 65536 : Pick(random, 1, 600);
        unsigned uOffset = Pick(random, 0, 1) ? 0 : Pick(random, 0, 65535);
        unsigned uFill = Pick(random, 0, 1) ? 0xFF : Pick(random, 0, 255);
        std::string hex = RandomHexFile(random, uOffset, uSize);
        dir.Write("x.hex", hex);
        std::remove((dir / "out.hex").c_str());
        std::string image(uSize, static_cast<char>(uFill));
        HexModelResult model = ReadHexModel("x.hex", hex, image, uOffset, uFill);

        RunResult r = RunIn(dir, kHexjoin,
                            {"-s" + std::to_string(uSize), "-o" + std::to_string(uOffset),
                             "-f" + std::to_string(uFill), "out.hex", "x.hex"});
        const std::string szWhat = "case " + std::to_string(n) + ": " + testing::PrintToString(hex);
        HexjoinStreams expected = HexjoinStreamsModel(model);
        ASSERT_EQ(r.out, expected.out) << szWhat;
        ASSERT_EQ(r.err, expected.err) << szWhat;
        ASSERT_EQ(r.nStatus, expected.nStatus) << szWhat;
        if (expected.nStatus == 0) {
            ASSERT_EQ(ReadFile(dir / "out.hex"), HexImage(image, uOffset)) << szWhat;
            ++nAccepted;
        } else {
            ASSERT_FALSE(FileExists(dir / "out.hex")) << szWhat;
        }
    }
    // The cases must reach both outcomes, or the comparison proves little.
    EXPECT_GT(nAccepted, nCases / 10);
    EXPECT_LT(nAccepted, nCases * 9 / 10);
}

}  // namespace
