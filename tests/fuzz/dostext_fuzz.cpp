// The text-stream layer: any bytes without Ctrl-Z written through it and read back, whole or
// line by line with a limit taken from the first byte, give the same bytes. The layer is built
// with a tiny block for this target, so that every boundary case comes up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize) {
    if (uSize < 1) return 0;
    std::size_t uLimit = pData[0] % 16 + 1;
    std::string text;
    for (std::size_t i = 1; i < uSize; ++i)
        if (pData[i] != 0x1A) text.push_back(static_cast<char>(pData[i]));

    char* pRaw = nullptr;
    std::size_t uRaw = 0;
    std::FILE* out = open_memstream(&pRaw, &uRaw);
    static DosOut fOut;
    DosAttachOut(fOut, out, "memory");
    // Written in chunks of varying size, so that line ends fall on buffer boundaries.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1 + (i * 7 + uLimit) % 5;
        if (n > text.size() - i) n = text.size() - i;
        FUZZ_CHECK(DosWrite(fOut, text.data() + i, n));
        i += n;
    }
    FUZZ_CHECK(DosFlush(fOut));
    std::fclose(out);
    std::string raw(pRaw, uRaw);
    std::free(pRaw);
    // Every LF went out as CR LF, and nothing else changed.
    std::string expectedRaw;
    for (char c : text) expectedRaw += c == '\n' ? std::string("\r\n") : std::string(1, c);
    FUZZ_CHECK(raw == expectedRaw);

    static DosIn f;
    std::FILE* file = OpenBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    DosAttachIn(f, file);
    std::string back;
    for (int c; (c = DosGetc(f)) != EOF;) back.push_back(static_cast<char>(c));
    std::fclose(file);
    FUZZ_CHECK(back == text);

    file = OpenBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    DosAttachIn(f, file);
    std::string lines;
    char szLine[32];
    for (std::size_t n; (n = DosGets(f, szLine, uLimit + 1)) > 0;) {
        FUZZ_CHECK(n <= uLimit);
        FUZZ_CHECK(szLine[n] == '\0');
        std::string piece(szLine, n);
        // A piece ends at its first LF, or is full.
        std::size_t uLF = piece.find('\n');
        FUZZ_CHECK(uLF == std::string::npos ? (n == uLimit || lines.size() + n == text.size()) : uLF == n - 1);
        lines += piece;
    }
    std::fclose(file);
    FUZZ_CHECK(lines == text);
    return 0;
}
