// Names as the Windows half hands them to the wide calls: UTF-8 becomes UTF-16, a short name
// stays as it is, and a long one gets the \\?\ form of its whole path (\\?\UNC\ for a share),
// which the system takes at any length. Wine takes long plain names too, so only this test
// sees that form. Built for Windows only.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "names_windows.h"

namespace {

TEST(WindowsNames, ShortNamesStayAndLongOnesTakeTheLongForm) {
    EXPECT_EQ(SystemName("a\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80.hex"),
              L"a\u00FC\u65E5\U0001F600.hex");
    EXPECT_EQ(SystemName("C:\\x\\rom.hex"), L"C:\\x\\rom.hex");
    const std::string szLong = "C:\\" + std::string(300, 'f') + "\\rom.hex";
    EXPECT_EQ(SystemName(szLong.c_str()), L"\\\\?\\C:\\" + std::wstring(300, L'f') + L"\\rom.hex");
    // Slashes become backslashes in the whole path, which the long form needs.
    const std::string szSlashes = "C:/" + std::string(300, 'g') + "/rom.hex";
    EXPECT_EQ(SystemName(szSlashes.c_str()),
              L"\\\\?\\C:\\" + std::wstring(300, L'g') + L"\\rom.hex");
    const std::string szShare = "\\\\server\\share\\" + std::string(300, 'h');
    EXPECT_EQ(SystemName(szShare.c_str()),
              L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'h'));
    EXPECT_EQ(SystemName(("\\\\?\\C:\\" + std::string(300, 'i')).c_str()),
              L"\\\\?\\C:\\" + std::wstring(300, L'i'));
    // Bytes that are not UTF-8 are read in the ANSI code page.
    const char szAnsi[] = "\xE9t\xE9.hex";
    wchar_t awAnsi[16] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, szAnsi, -1, awAnsi, 16), 0);
    EXPECT_EQ(SystemName(szAnsi), std::wstring(awAnsi));
    // A short name in a short current folder stays as it is; the device names too.
    EXPECT_EQ(SystemName("rom.hex"), L"rom.hex");
    EXPECT_EQ(SystemName("NUL"), L"NUL");
}

}  // namespace
