// Value of each byte as a hexadecimal digit (0-9, A-F and a-f), or -1: the one digit table of
// the HEX reader, its general scanner and its fast path alike.
#pragma once

struct HexDigits {
    signed char a[256];
    constexpr HexDigits() : a() {
        for (int c = 0; c < 256; ++c) a[c] = -1;
        for (int c = '0'; c <= '9'; ++c) a[c] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) a[c] = static_cast<signed char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) a[c] = static_cast<signed char>(c - 'a' + 10);
    }
};
inline constexpr HexDigits kHexDigits;
