/*
 * Checks two string-to-number functions that keep to 32 bits whatever the width of long on the
 * host. Both tables compare the value and the number of characters consumed, so a wrong stop
 * position fails even if the value is right.
 */
#include "numparse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* szInput;
    int nBase;
    std::uint32_t uExpected;
    std::size_t uStop;  // characters consumed
};

// A minus sign negates modulo 2^32, so -10 in base 16 gives 0xFFFFFFF0, but a number too large
// stays at 0xFFFFFFFF with either sign. The 0x prefix counts in base 16 only: in base 10, 0x8000
// stops after the 0.
TEST(StrToUL32, FollowsTheCLibraryRulesFor32Bits) {
    const Case aCases[] = {
        {"32768", 10, 32768, 5},
        {"", 10, 0, 0},
        {"   ", 10, 0, 0},  // no digit: nothing is consumed, blanks included
        {"+", 10, 0, 0},
        {" -", 10, 0, 0},
        {"  +12k", 10, 12, 5},
        {"-1", 10, 0xFFFFFFFFu, 2},  // negated modulo 2^32
        {"-0", 10, 0, 2},
        {"4294967295", 10, 0xFFFFFFFFu, 10},
        {"4294967296", 10, 0xFFFFFFFFu, 10},   // saturates
        {"-4294967296", 10, 0xFFFFFFFFu, 11},  // saturates whatever the sign
        {"99999999999999999999999", 10, 0xFFFFFFFFu, 23},
        {"18446744073709551616", 10, 0xFFFFFFFFu, 20},  // 2^64: saturates instead of wrapping to 0
        {"-18446744073709551617", 10, 0xFFFFFFFFu, 21},
        {"10000000000000000", 16, 0xFFFFFFFFu, 17},
        {"0x8000", 10, 0, 1},
        {"8000", 16, 0x8000, 4},
        {"0x10", 16, 0x10, 4},
        {"0X1f", 16, 0x1F, 4},
        {"0x", 16, 0, 1},  // a bare prefix is a zero followed by an x
        {"0xg", 16, 0, 1},
        {"x10", 16, 0, 0},
        {"-10", 16, 0xFFFFFFF0u, 3},
        {"ffffffff0", 16, 0xFFFFFFFFu, 9},
    };
    for (const Case& c : aCases) {
        const char* pszEnd = nullptr;
        EXPECT_EQ(StrToUL32(c.szInput, &pszEnd, c.nBase), c.uExpected) << '"' << c.szInput << '"';
        // The end pointer is turned into an offset from the input; 0 means that no number was
        // found.
        EXPECT_EQ(static_cast<std::size_t>(pszEnd - c.szInput), c.uStop) << '"' << c.szInput << '"';
    }
}

// Here the sign picks the limit: 2147483648 gives INT32_MAX, while -2147483649 gives INT32_MIN.
TEST(StrToL32, SaturatesBySign) {
    const struct {
        const char* szInput;
        std::int32_t nExpected;
        std::size_t uStop;
    } aCases[] = {
        {"255", 255, 3},
        {"-1", -1, 2},
        {"2147483647", INT32_MAX, 10},
        {"2147483648", INT32_MAX, 10},
        {"4294967296", INT32_MAX, 10},
        {"-2147483648", INT32_MIN, 11},
        {"-2147483649", INT32_MIN, 11},
        {"1k", 1, 1},
        {"18446744073709551616", INT32_MAX, 20},
        {"-18446744073709551616", INT32_MIN, 21},
        {"", 0, 0},
        {"-", 0, 0},
    };
    for (const auto& c : aCases) {
        const char* pszEnd = nullptr;
        EXPECT_EQ(StrToL32(c.szInput, &pszEnd, 10), c.nExpected) << '"' << c.szInput << '"';
        EXPECT_EQ(static_cast<std::size_t>(pszEnd - c.szInput), c.uStop) << '"' << c.szInput << '"';
    }
}

}  // namespace
