// Output-file primitives for Windows, over the Win32 file calls and the C runtime's
// descriptors. Windows has no folder handle to make names relative to, so names are whole
// paths; links are not followed (they are written as they stand). Names are UTF-8 here and
// reach the system through the wide calls (names_windows.h).
#include "outsys.h"

#include "names_windows.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::string FolderOf(const std::string& szName) {
    std::size_t uEnd = szName.size();
    while (uEnd > 0 && !IsSeparator(szName[uEnd - 1])) --uEnd;
    return szName.substr(0, uEnd);
}

// What a name is, itself: a link is not followed. Device names such as NUL and CON have no
// attributes of a file on disk.
OutSysKind KindOfName(const std::wstring& wszName) {
    DWORD dwAttributes = GetFileAttributesW(wszName.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return kOutSysMissing;
    if (dwAttributes &
        (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return kOutSysOther;
    struct _stat64 st;
    if (_wstat64(wszName.c_str(), &st) == 0 && !(st.st_mode & _S_IFREG)) return kOutSysOther;
    return kOutSysRegular;
}

// A file the run opened itself, that it must write into as it stands: a plain file still.
bool IsRegular(int h) {
    struct _stat64 st;
    return _fstat64(h, &st) == 0 && (st.st_mode & _S_IFREG);
}

bool IsNoRoom(DWORD dwError) {
    return dwError == ERROR_DISK_FULL || dwError == ERROR_HANDLE_DISK_FULL;
}

}  // namespace

void OutSysResolve(const char* szName, OutSysTarget& target) {
    target = OutSysTarget{};
    if (!*szName) return;
    target.szPath = szName;
    const std::wstring wszName = SystemName(szName);
    if (wszName.empty()) return;
    target.kind = KindOfName(wszName);
    if (target.kind != kOutSysRegular) return;
    target.isWritable = _waccess(wszName.c_str(), 2) == 0;
}

bool OutSysOpenFolder(const std::string& szTarget, OutSysFolder& folder) {
    folder.szPath = FolderOf(szTarget);
    folder.szBase = szTarget.substr(folder.szPath.size());
    folder.h = kOutSysNone;
    return true;
}

void OutSysCloseFolder(OutSysFolder&) {}

OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h) {
    h = kOutSysNone;
    // Shared for deletion, so that the signal handler can remove it while it is open.
    const std::wstring wszTemp = SystemName((folder.szPath + szTemp).c_str());
    if (wszTemp.empty()) return kOutSysFailed;
    HANDLE hFile = CreateFileW(wszTemp.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) return kOutSysExists;
        return IsNoRoom(dwError) ? kOutSysNoRoom : kOutSysFailed;
    }
    h = _open_osfhandle(reinterpret_cast<std::intptr_t>(hFile), _O_RDWR | _O_BINARY);
    if (h >= 0) return kOutSysOk;
    CloseHandle(hFile);
    DeleteFileW(wszTemp.c_str());
    return kOutSysFailed;
}

// A file's security and attributes are those its folder gives a new file.
bool OutSysTakeOwnerAndMode(OutSysHandle, const OutSysTarget&, unsigned) { return true; }

unsigned OutSysNewFileMode(const OutSysFolder&) { return 0; }

bool OutSysRename(const OutSysFolder& folder, const char* szTemp) {
    // Another run replacing the same file at the same moment, or a scanner that has it open
    // for a moment, makes the replacement fail for a while: it is tried again for about a
    // second.
    const std::wstring wszFrom = SystemName((folder.szPath + szTemp).c_str());
    const std::wstring wszTo = SystemName((folder.szPath + folder.szBase).c_str());
    if (wszFrom.empty() || wszTo.empty()) return false;
    for (int nTry = 0;; ++nTry) {
        if (MoveFileExW(wszFrom.c_str(), wszTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD dwError = GetLastError();
        if (nTry == 100 || (dwError != ERROR_ACCESS_DENIED && dwError != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(10);
    }
}

// Called from the signal handler too, which the C runtime runs on a thread of its own: the
// whole name is put together in a buffer of its own, without allocating.
void OutSysRemove(const OutSysFolder& folder, const char* szName) {
    static char szWhole[32768];
    static wchar_t awWhole[32768 + 8], awScratch[32768];
    std::size_t uFolder = folder.szPath.size(), uName = std::strlen(szName);
    if (uFolder + uName >= sizeof szWhole) return;
    std::memcpy(szWhole, folder.szPath.data(), uFolder);
    std::memcpy(szWhole + uFolder, szName, uName + 1);  // the closing NUL too
    if (SystemNameInto(szWhole, awWhole, sizeof awWhole / sizeof *awWhole, awScratch,
                       sizeof awScratch / sizeof *awScratch))
        DeleteFileW(awWhole);
}

OutSysHandle OutSysOpenDirect(const char* szName) {
    const std::wstring wszName = SystemName(szName);
    if (wszName.empty()) return kOutSysNone;
    return _wopen(wszName.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

// The name was a plain file when it was looked at; what is opened is checked again, so that
// a folder, a device or a pipe put there since is not written as if it were the file.
OutSysHandle OutSysOpenInPlace(const std::string& szPath) {
    const std::wstring wszPath = SystemName(szPath.c_str());
    if (wszPath.empty()) return kOutSysNone;
    int h = _wopen(wszPath.c_str(), _O_RDWR | _O_BINARY);
    if (h < 0 && errno != ENOENT) h = _wopen(wszPath.c_str(), _O_WRONLY | _O_BINARY);
    if (h >= 0 && !IsRegular(h)) {
        _close(h);
        return kOutSysNone;
    }
    return h;
}

OutSysHandle OutSysDuplicate(OutSysHandle h) { return _dup(h); }

OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n, long long lAt) {
    if (lAt != kOutSysHere && _lseeki64(h, lAt, SEEK_SET) != lAt) return kOutSysFailed;
    while (n > 0) {
        unsigned uChunk = n > 0x40000000 ? 0x40000000u : static_cast<unsigned>(n);
        int nDone = _write(h, p, uChunk);
        if (nDone <= 0) return nDone < 0 && errno == ENOSPC ? kOutSysNoRoom : kOutSysFailed;
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
    }
    return kOutSysOk;
}

bool OutSysReadBack(OutSysHandle h, std::size_t n, std::vector<unsigned char>& bytes) {
    bytes.resize(n);
    if (_lseeki64(h, 0, SEEK_SET) != 0) return false;
    for (std::size_t uDone = 0; uDone < n;) {
        std::size_t uLeft = n - uDone;
        unsigned uChunk = uLeft > 0x40000000 ? 0x40000000u : static_cast<unsigned>(uLeft);
        int nRead = _read(h, bytes.data() + uDone, uChunk);
        if (nRead <= 0) return false;
        uDone += static_cast<std::size_t>(nRead);
    }
    return true;
}

bool OutSysSize(OutSysHandle h, long long& lSize, unsigned& uMode) {
    uMode = 0;
    lSize = _filelengthi64(h);
    return lSize >= 0;
}

void OutSysRestoreMode(OutSysHandle, unsigned) {}

// NTFS writes over old bytes in place, so the file's own room holds them; the bytes past the
// old end are written first, and a failure there still leaves the old file.
bool OutSysReserve(OutSysHandle, long long, long long) { return true; }

// Not taken: a Windows lock would also stop other programs' writes to the file.
bool OutSysLock(OutSysHandle) { return true; }

bool OutSysTruncate(OutSysHandle h, long long lSize) { return _chsize_s(h, lSize) == 0; }

bool OutSysClose(OutSysHandle h) { return _close(h) == 0; }

// ---- signals --------------------------------------------------------------------------------

namespace {

const int kaSignals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT};
// The C runtime runs the handler of a console event on a thread of its own.
std::atomic<void (*)()> apfnCleanup{nullptr};

void CleanUpAndDie(int nSignal) {
    if (void (*pfn)() = apfnCleanup.load()) pfn();
    // Nothing is left to do if one of these fails.
    static_cast<void>(std::signal(nSignal, SIG_DFL));
    static_cast<void>(std::raise(nSignal));
}

}  // namespace

void OutSysCatchSignals(void (*pfnCleanup)()) {
    apfnCleanup.store(pfnCleanup);
    for (int nSignal : kaSignals)
        if (std::signal(nSignal, CleanUpAndDie) == SIG_IGN) std::signal(nSignal, SIG_IGN);
}

// The C runtime's signals cannot be held back.
void OutSysHoldSignals() {}
void OutSysLetSignals() {}
bool OutSysSignalWaiting() { return false; }
