// The text loader on any bytes, with a capacity taken from the first two: its bytes must equal
// those of the plain model, and nothing may be stored at or beyond the capacity (the image is
// allocated to its exact size).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "readtext.h"
#include "textmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize) {
    if (uSize < 2) return 0;
    auto uMaxSize = static_cast<std::uint16_t>(pData[0] << 8 | pData[1]);
    pData += 2;
    uSize -= 2;
    std::string expected = TextImageModel(pData, uSize);

    auto* lpbImage = new unsigned char[uMaxSize ? uMaxSize : 1];
    std::memset(lpbImage, 0xFF, uMaxSize);
    DosIn f;
    std::FILE* file = OpenBytes(pData, uSize);
    DosAttachIn(f, file);
    DosSetBlock(f, kSmallBlock);
    std::uint32_t uTextSize = ReadText(f, uMaxSize ? lpbImage : nullptr, uMaxSize);
    FUZZ_CHECK(!f.hasError);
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
