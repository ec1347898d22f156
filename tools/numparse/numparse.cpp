/*
 * Converts digit strings to 32-bit integers in two stages: one scan gathers the sign and a capped
 * 64-bit magnitude, then each public function applies its own sign and overflow rules to that
 * result.
 */
#include "numparse.h"

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every base up to 36, so any other character, the NUL included, ends the digit loop.
    return 99;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Scans sign and digits; the magnitude is capped just above 2^32 so that overflow shows.
struct Scan {
    bool isNegative = false;
    bool hasDigits = false;
    std::uint64_t uMagnitude = 0;
};

Scan ScanNumber(const char* psz, const char** ppszEnd, int nBase) {
    Scan scan;
    const char* p = psz;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') scan.isNegative = *p++ == '-';
    // Skipped only before a hex digit: "0x1F" goes on at "1", while "0xg" yields 0 and ends at
    // "x".
    if (nBase == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
    constexpr std::uint64_t kCap = (std::uint64_t{1} << 32) + 1;
    for (int d; (d = DigitValue(*p)) < nBase; ++p) {
        scan.hasDigits = true;
        scan.uMagnitude = scan.uMagnitude * static_cast<unsigned>(nBase) + static_cast<unsigned>(d);
        // Capping after each digit keeps the next multiplication within 64 bits, however long the
        // number is.
        if (scan.uMagnitude > kCap) scan.uMagnitude = kCap;
    }
    if (ppszEnd) *ppszEnd = scan.hasDigits ? p : psz;
    return scan;
}

}  // namespace

std::uint32_t StrToUL32(const char* psz, const char** ppszEnd, int nBase) {
    Scan scan = ScanNumber(psz, ppszEnd, nBase);
    if (scan.uMagnitude > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    auto u = static_cast<std::uint32_t>(scan.uMagnitude);
    return scan.isNegative ? static_cast<std::uint32_t>(0u - u) : u;
}

std::int32_t StrToL32(const char* psz, const char** ppszEnd, int nBase) {
    Scan scan = ScanNumber(psz, ppszEnd, nBase);
    if (scan.isNegative) {
        // 0x80000000 is caught here because its positive value does not fit in an int32_t to be
        // negated.
        if (scan.uMagnitude >= 0x80000000u) return INT32_MIN;
        return -static_cast<std::int32_t>(scan.uMagnitude);
    }
    if (scan.uMagnitude > 0x7FFFFFFFu) return INT32_MAX;
    return static_cast<std::int32_t>(scan.uMagnitude);
}
