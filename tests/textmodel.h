// A plain model of what the text tool makes of a text, written from the rules and not from
// the code: DOS text (Ctrl-Z ends it, CR LF reads as LF), pieces of at most 511 characters up
// to and including an LF, a piece cut at its first NUL, pieces beginning with "#" dropped,
// CR LF after every other piece, and a NUL at the end.
#pragma once

#include <cstddef>
#include <string>

inline std::string TextImageModel(const unsigned char* pData, std::size_t uSize) {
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

inline std::string TextImageModel(const std::string& raw) {
    return TextImageModel(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}
