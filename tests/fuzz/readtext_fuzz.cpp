// The text loader on any bytes, with a capacity taken from the first two: its bytes must equal
// those of a plain model (DOS line ends, Ctrl-Z, pieces of 511, comments dropped, CR LF added,
// the closing NUL), and nothing may be stored at or beyond the capacity (the image is
// allocated to its exact size).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "readtext.h"

namespace {

std::string Model(const std::uint8_t* pData, std::size_t uSize) {
    // DOS text: Ctrl-Z ends the data, CR LF reads as LF.
    std::string text;
    for (std::size_t i = 0; i < uSize && pData[i] != 0x1A; ++i) {
        if (pData[i] == '\r' && i + 1 < uSize && pData[i + 1] == '\n') continue;
        text.push_back(static_cast<char>(pData[i]));
    }
    std::string bytes;
    std::size_t uPos = 0;
    while (uPos < text.size()) {
        std::size_t uLen = 0;
        while (uLen < 511 && uPos + uLen < text.size() && text[uPos + uLen] != '\n') ++uLen;
        if (uLen < 511 && uPos + uLen < text.size()) ++uLen;  // the LF belongs to the piece
        std::string piece = text.substr(uPos, uLen);
        uPos += uLen;
        piece = piece.substr(0, piece.find('\0'));
        if (!piece.empty() && piece[0] == '#') continue;
        if (!piece.empty() && piece.back() == '\n') piece.pop_back();
        bytes += piece + "\r\n";
    }
    bytes.push_back('\0');
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize) {
    if (uSize < 2) return 0;
    auto uMaxSize = static_cast<std::uint16_t>(pData[0] << 8 | pData[1]);
    pData += 2;
    uSize -= 2;
    std::string expected = Model(pData, uSize);

    auto* lpbImage = new unsigned char[uMaxSize ? uMaxSize : 1];
    std::memset(lpbImage, 0xFF, uMaxSize);
    static DosIn f;
    std::FILE* file = OpenBytes(pData, uSize);
    DosAttachIn(f, file);
    std::uint32_t uTextSize = ReadText(f, uMaxSize ? lpbImage : nullptr, uMaxSize);
    FUZZ_CHECK(!f.fError);
    std::fclose(file);

    if (expected.size() <= uMaxSize) {
        FUZZ_CHECK(uTextSize == expected.size());
        FUZZ_CHECK(std::memcmp(lpbImage, expected.data(), expected.size()) == 0);
        for (std::size_t i = expected.size(); i < uMaxSize; ++i) FUZZ_CHECK(lpbImage[i] == 0xFF);
    } else {
        // Too long: told so, and the capacity holds the start of the text.
        FUZZ_CHECK(uTextSize > uMaxSize);
        FUZZ_CHECK(std::memcmp(lpbImage, expected.data(), uMaxSize) == 0);
    }
    delete[] lpbImage;
    return 0;
}
