// A plain model of what the merge tool's reader makes of one HEX file, written from the
// record rules and not from the reader's code: DOS text (nothing after a Ctrl-Z is read), a
// record mark that must come first, hexadecimal fields that skip white space in front of them
// and take up to their width of digits in either case, type 00 or 01 only, every data byte
// inside the ROM and merged onto the filler only, the checksum last, and white space after it
// up to the next mark. It keeps its own digit test, checksum and merge rule on purpose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct HexModelResult {
    long lCount = 0;          // data bytes read, or -1 when the file fails
    std::string message;      // the one message the failure prints, with its CR LF; empty if none
    bool isOnStdout = false;  // a conflict is reported on standard output, the rest on error
};

// Reads hex into image (Size bytes whose first byte has HEX address uOffset, filler uFill);
// bytes stored before a failure stay in it, as the reader leaves them.
inline HexModelResult ReadHexModel(const std::string& szName, const std::string& hex,
                                   std::string& image, unsigned uOffset, unsigned uFill) {
    const std::string text = hex.substr(0, hex.find('\x1A'));
    std::size_t i = 0;
    auto IsBlank = [&](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    auto Digit = [](char c) -> int {
        const std::string digits = "0123456789abcdef";
        char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        std::size_t n = digits.find(lower);
        return c != '\0' && n != std::string::npos ? static_cast<int>(n) : -1;
    };
    // One field: blanks, then 1 to nWidth digits.
    auto Field = [&](int nWidth, unsigned& uValue) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        int nDigits = 0;
        uValue = 0;
        while (nDigits < nWidth && i < text.size() && Digit(text[i]) >= 0) {
            uValue = uValue * 16 + static_cast<unsigned>(Digit(text[i++]));
            ++nDigits;
        }
        return nDigits > 0;
    };
    HexModelResult result;
    auto Fail = [&](const std::string& szText) {
        result.lCount = -1;
        result.message = szName + ": " + szText + "\r\n";
        return result;
    };
    long lCount = 0;
    for (;;) {
        unsigned uLength, uAddress, uType;
        if (i >= text.size() || text[i] != ':') return Fail("bad .HEX file format (1)");
        ++i;
        if (!Field(2, uLength) || !Field(4, uAddress) || !Field(2, uType))
            return Fail("bad .HEX file format (1)");
        if (uType > 1) return Fail("unknown record type");
        unsigned uSum = uLength + uAddress / 256 + uAddress % 256 + uType;
        for (unsigned n = 0; n < uLength; ++n) {
            unsigned uByte;
            if (!Field(2, uByte)) return Fail("bad .HEX file format (2)");
            unsigned uPosition = (uAddress + 0x10000 - uOffset) % 0x10000;
            if (uPosition >= image.size()) return Fail("address outside ROM");
            unsigned char& cPlace = reinterpret_cast<unsigned char&>(image[uPosition]);
            if (cPlace == uFill) {
                cPlace = static_cast<unsigned char>(uByte);
            } else if (uByte != uFill) {
                char sz[32];
                std::snprintf(sz, sizeof sz, "conflict at address 0x%04X", uAddress);
                Fail(sz);
                result.isOnStdout = true;
                return result;
            }
            uSum += uByte;
            uAddress = (uAddress + 1) % 0x10000;
            ++lCount;
        }
        unsigned uChecksum;
        if (!Field(2, uChecksum)) return Fail("bad .HEX file format (3)");
        while (i < text.size() && IsBlank(text[i])) ++i;
        if ((uSum + uChecksum) % 256 != 0) return Fail("checksum error");
        if (uType == 1) break;
    }
    result.lCount = lCount;
    return result;
}

// What "hexjoin out.hex x.hex" prints on its two streams when the model reads x.hex so.
struct HexjoinStreams {
    std::string out, err;
    int nStatus;
};

inline HexjoinStreams HexjoinStreamsModel(const HexModelResult& model) {
    long lRead = model.lCount < 0 ? 0 : model.lCount;
    HexjoinStreams streams;
    streams.out = (model.isOnStdout ? model.message : "") + "x.hex: " + std::to_string(lRead) +
                  " bytes read\r\n";
    if (lRead > 0) streams.out += "out.hex: " + std::to_string(lRead) + " bytes written\r\n";
    streams.err = model.isOnStdout ? "" : model.message;
    streams.nStatus = lRead > 0 ? 0 : 1;
    return streams;
}
