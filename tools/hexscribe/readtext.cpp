/*
 * Reads the text piece by piece into a local buffer, rewrites each piece's line end there and
 * appends it to the caller's memory through one bounded copy.
 */
#include "readtext.h"

#include <cstring>

std::uint32_t ReadText(DosIn& fInput, unsigned char* lpbData, std::uint16_t uMaxSize) {
    std::uint32_t uTextSize = 0;
    auto Store = [&](const char* p, std::size_t uLen) {
        if (uTextSize < uMaxSize) {
            std::size_t uRoom = uMaxSize - uTextSize;
            std::memcpy(lpbData + uTextSize, p, uLen < uRoom ? uLen : uRoom);
        }
        // Counts the bytes that did not fit too, which is how the total can pass uMaxSize.
        uTextSize += static_cast<std::uint32_t>(uLen);
    };
    // Holds 511 characters without a newline plus CR LF, which overwrites the NUL.
    char szLine[514];
    while (DosGets(fInput, szLine, 512) > 0) {
        std::size_t len = std::strlen(szLine);
        if (len > 0 && szLine[0] == '#') continue;
        if (len > 0 && szLine[len - 1] == '\n') --len;
        szLine[len++] = '\r';
        szLine[len++] = '\n';
        Store(szLine, len);
        if (uTextSize > uMaxSize) return uTextSize;
    }
    Store("", 1);
    return uTextSize;
}
