// The Windows half of names.h and names_windows.h.
#include "names_windows.h"
#include "names.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

// From this length on a name may pass the system's plain limit of 260 characters once it is
// made whole.
constexpr std::size_t kLongFrom = 248;
// The longest name the wide calls take, in wide characters.
constexpr std::size_t kLongest = 32768;

bool Widen(const char* szName, wchar_t* pw, std::size_t uCap) {
    const int nCap = static_cast<int>(uCap);
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, szName, -1, pw, nCap);
    if (n == 0) n = MultiByteToWideChar(CP_ACP, 0, szName, -1, pw, nCap);
    return n > 0;
}

}  // namespace

bool SystemNameInto(const char* szName, wchar_t* pwOut, std::size_t uCap, wchar_t* pwScratch,
                    std::size_t uScratch) {
    if (!Widen(szName, pwScratch, uScratch) || uCap < 16) return false;
    const std::size_t uLen = std::wcslen(pwScratch);
    // The whole path decides, as the system makes it from the current folder: a short name in
    // a deep folder may pass the limit too. A name in the long or the device form already is
    // left as it is, and so is a name the system cannot make whole.
    wchar_t* pwFull = pwOut + 8;
    const DWORD dwLen =
        std::wcsncmp(pwScratch, L"\\\\?\\", 4) == 0 || std::wcsncmp(pwScratch, L"\\\\.\\", 4) == 0
            ? 0
            : GetFullPathNameW(pwScratch, static_cast<DWORD>(uCap - 8), pwFull, nullptr);
    if (dwLen == 0 || dwLen >= uCap - 8 || dwLen < kLongFrom) {
        if (uLen + 1 > uCap) return false;
        std::wmemcpy(pwOut, pwScratch, uLen + 1);
        return true;
    }
    // The whole path after \\?\, and a share's \\server\share after \\?\UNC.
    if (pwFull[0] == L'\\' && pwFull[1] == L'\\') {
        std::wmemmove(pwOut + 7, pwFull + 1, dwLen);  // from the second backslash, with the NUL
        std::wmemcpy(pwOut, L"\\\\?\\UNC", 7);
    } else {
        std::wmemmove(pwOut + 4, pwFull, dwLen + 1);
        std::wmemcpy(pwOut, L"\\\\?\\", 4);
    }
    return true;
}

std::wstring SystemName(const char* szName) {
    std::vector<wchar_t> out(kLongest + 8), scratch(kLongest);
    if (!SystemNameInto(szName, out.data(), out.size(), scratch.data(), scratch.size()))
        return std::wstring();
    return std::wstring(out.data());
}

void TakeSystemArguments(int& argc, char**& argv) {
    int nArgs = 0;
    LPWSTR* ppwArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    if (!ppwArgs) return;
    // Kept for the whole run, as the C runtime keeps its own.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    for (int i = 0; i < nArgs; ++i) {
        const int nBytes =
            WideCharToMultiByte(CP_UTF8, 0, ppwArgs[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(nBytes > 0 ? static_cast<std::size_t>(nBytes) : 1, '\0');
        if (nBytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, ppwArgs[i], -1, &arg[0], nBytes, nullptr, nullptr);
        arg.resize(std::char_traits<char>::length(arg.c_str()));
        args.push_back(arg);
    }
    LocalFree(ppwArgs);
    std::transform(args.begin(), args.end(), std::back_inserter(pointers),
                   [](std::string& arg) { return &arg[0]; });
    pointers.push_back(nullptr);
    argc = nArgs;
    argv = pointers.data();
}

std::FILE* OpenToRead(const char* szName) {
    const std::wstring wszName = SystemName(szName);
    return wszName.empty() ? nullptr : _wfopen(wszName.c_str(), L"rb");
}
