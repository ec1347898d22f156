// Output of the tools read back by independent peers as the same image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "cli.h"
#include "hexgen.h"
#include "peers.h"

namespace {

const std::string kHexjoin = HEXJOIN_PATH;
const std::string kHexscribe = HEXSCRIBE_PATH;

TEST(Interop, PeersReadTheMergedImage) {
    REQUIRE_PEERS();
    const struct {
        unsigned uSize, uOffset, uFill;
    } aCases[] = {{65536, 0, 0xFF}, {32768, 0x8000, 0x00}, {100, 0x1000, 0x5A}, {4096, 0x0FF8, 0xFF}};
    std::mt19937 random(7);
    for (const auto& c : aCases) {
        TempDir dir;
        // Two inputs at the two ends of the image, with record sizes the writer never uses.
        std::string image(c.uSize, static_cast<char>(c.uFill));
        std::string a(c.uSize / 4, '\0'), b(c.uSize / 5, '\0');
        // Data bytes never equal the filler, so that every one of them is stored.
        for (std::string* p : {&a, &b})
            for (char& ch : *p) ch = static_cast<char>((c.uFill + 1 + random() % 255) & 0xFF);
        image.replace(0, a.size(), a);
        image.replace(c.uSize - b.size(), b.size(), b);
        dir.Write("a.hex", HexRecords(a, c.uOffset, 255, "\n") + ":00000001FF\n");
        dir.Write("b.hex", HexRecords(b, static_cast<unsigned>(c.uOffset + c.uSize - b.size()), 7, "\n") + ":00000001FF\n");
        RunOptions options;
        options.szCwd = dir.Path();
        RunResult r = RunTool(kHexjoin,
                              {"-s" + std::to_string(c.uSize), "-o" + std::to_string(c.uOffset),
                               "-f" + std::to_string(c.uFill), "out.hex", "a.hex", "b.hex"},
                              options);
        ASSERT_EQ(r.nStatus, 0) << r.err;
        EXPECT_EQ(SrecCatImage(dir / "out.hex", c.uOffset, c.uSize, c.uFill ^ 0xFF), image) << c.uSize;
        EXPECT_EQ(IntelhexImage(dir / "out.hex", c.uOffset, c.uSize, c.uFill ^ 0xFF), image) << c.uSize;
    }
}

TEST(Interop, PeersReadTheTextImage) {
    REQUIRE_PEERS();
    std::mt19937 random(11);
    for (unsigned uAddress : {0x0000u, 0x0100u, 0x8000u, 0xC000u}) {
        // Lines of printable characters, some of them comments, with LF or CR LF line ends.
        std::string text, bytes;
        for (int nLine = 0; nLine < 200; ++nLine) {
            std::string line(random() % 120, ' ');
            for (char& c : line) c = static_cast<char>(' ' + random() % 95);
            if (random() % 8 == 0) line.insert(0, "#");
            text += line + (random() % 2 ? "\r\n" : "\n");
            if (line.empty() || line[0] != '#') bytes += line + "\r\n";
        }
        bytes.push_back('\0');
        TempDir dir;
        dir.Write("in.txt", text);
        RunOptions options;
        options.szCwd = dir.Path();
        RunResult r = RunTool(kHexscribe, {"-a" + std::to_string(uAddress), "in.txt", "out.hex"}, options);
        ASSERT_EQ(r.nStatus, 0) << r.err;
        ASSERT_LE(uAddress + bytes.size(), 0x10000u);
        auto uSize = static_cast<unsigned>(bytes.size());
        EXPECT_EQ(SrecCatImage(dir / "out.hex", uAddress, uSize, 0xAA), bytes) << uAddress;
        EXPECT_EQ(IntelhexImage(dir / "out.hex", uAddress, uSize, 0xAA), bytes) << uAddress;
        // Nothing outside the text: one address further is a hole.
        EXPECT_EQ(IntelhexImage(dir / "out.hex", uAddress + uSize, 1, 0xAA), "\xAA") << uAddress;
    }
}

}  // namespace
