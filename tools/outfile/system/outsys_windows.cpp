// Output-file primitives for Windows, over the Win32 calls and the C runtime's descriptors. No
// folder handle: names are whole paths; links are written as they stand, as devices are; a file
// is known by its kind alone. UTF-8 names reach the system through the wide calls.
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

std::wstring WholeName(const OutSysFolder& folder, const std::string& szName) {
    return SystemName((folder.szPath + szName).c_str());
}

// What a name is, itself: a link is not followed. Device names such as NUL and CON have no
// attributes of a file on disk.
OutSysKind KindOfName(const std::wstring& wszName) {
    if (wszName.empty()) return kOutSysRefused;
    DWORD dwAttributes = GetFileAttributesW(wszName.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return kOutSysMissing;
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return kOutSysRefused;
    if (dwAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return kOutSysDevice;
    struct _stat64 st;
    if (_wstat64(wszName.c_str(), &st) == 0 && !(st.st_mode & _S_IFREG)) return kOutSysDevice;
    return kOutSysRegular;
}

// Another run renaming over the file, or a scanner that has it open, makes an open or a rename
// fail for a while: whether to try once more after try nTry, 10 ms on, for about a second.
bool IsTriedAgain(int nTry) {
    if (nTry >= 100) return false;
    Sleep(10);
    return true;
}

// The temporary file while it exists, for the console handler, which the C runtime runs on a
// thread of its own: its whole name in a buffer of its own, and whether it is there to remove.
wchar_t awPending[32768];
std::atomic<bool> isPending{false};

}  // namespace

// The name is looked at, then opened; what is opened is checked again, so that a folder, a
// device or a pipe put there since is not written as if it were the file. A device or a link
// is opened as it stands (and a link's file cut to what it gets); a read-only file not at all.
void OutSysResolve(const char* szName, OutSysTarget& target, OutSysFolder& folder) {
    const std::string szWhole = szName;
    folder.szPath = szWhole.substr(0, szWhole.find_last_of("/\\:") + 1);  // npos + 1 is 0
    folder.szBase = szWhole.substr(folder.szPath.size());
    const std::wstring wszPath = WholeName(folder, folder.szBase);
    target.kind = folder.szBase.empty() ? kOutSysRefused : KindOfName(wszPath);
    if (target.kind == kOutSysDevice) {
        target.h = _wopen(wszPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
        if (target.h < 0) target.kind = kOutSysRefused;
    }
    if (target.kind == kOutSysRegular && _waccess(wszPath.c_str(), 2) != 0)
        target.kind = kOutSysRefused;
    if (target.kind != kOutSysRegular) return;
    // A file that is busy for a moment (another run renaming over it) is tried again.
    int& h = target.h;
    for (int nTry = 0;; ++nTry) {
        h = _wopen(wszPath.c_str(), _O_RDWR | _O_BINARY);
        if (h < 0 && errno != ENOENT) h = _wopen(wszPath.c_str(), _O_WRONLY | _O_BINARY);
        if (h >= 0 || errno != EACCES || !IsTriedAgain(nTry)) break;
    }
    struct _stat64 st;
    if (h < 0) target.kind = errno == ENOENT ? kOutSysChanged : kOutSysRefused;
    if (h >= 0 && !(_fstat64(h, &st) == 0 && (st.st_mode & _S_IFREG))) target.kind = kOutSysChanged;
}

bool OutSysIsUnchanged(const OutSysFolder& folder, const OutSysTarget& target,
                       OutSysKind* pKindNow) {
    const OutSysKind kind = KindOfName(WholeName(folder, folder.szBase));
    if (pKindNow) *pKindNow = kind;
    return kind == target.kind;
}

// A file's security is what its folder gives a new file.
bool OutSysMayGiveOwner(const OutSysFolder&, const OutSysTarget&) { return true; }
bool OutSysIsAppendOnly(const OutSysFolder&) { return false; }
bool OutSysGiveOldFile(OutSysHandle, const OutSysFolder&, const OutSysTarget&) { return true; }

OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h) {
    // Shared for deletion, so that the console handler can remove it while it is open.
    const std::wstring wszTemp = WholeName(folder, szTemp);
    h = kOutSysNone;
    if (wszTemp.empty() || wszTemp.size() >= sizeof awPending / sizeof *awPending)
        return kOutSysFailed;
    HANDLE hFile = CreateFileW(wszTemp.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) return kOutSysExists;
        const bool isFull = dwError == ERROR_DISK_FULL || dwError == ERROR_HANDLE_DISK_FULL;
        return isFull ? kOutSysNoRoom : kOutSysFailed;
    }
    h = _open_osfhandle(reinterpret_cast<std::intptr_t>(hFile), _O_RDWR | _O_BINARY);
    if (h < 0) {
        CloseHandle(hFile);
        DeleteFileW(wszTemp.c_str());
        return kOutSysFailed;
    }
    std::memcpy(awPending, wszTemp.c_str(), (wszTemp.size() + 1) * sizeof(wchar_t));
    isPending.store(true);
    return kOutSysOk;
}

OutSysResult OutSysRename(const OutSysFolder& folder, const char* szTemp, bool isNew) {
    // A file that is busy for a moment is tried again (IsTriedAgain). A new name is never
    // renamed over a file made there since.
    const std::wstring wszFrom = WholeName(folder, szTemp);
    const std::wstring wszTo = WholeName(folder, folder.szBase);
    if (wszFrom.empty() || wszTo.empty()) return kOutSysFailed;
    for (int nTry = 0;; ++nTry) {
        if (MoveFileExW(wszFrom.c_str(), wszTo.c_str(), isNew ? 0 : MOVEFILE_REPLACE_EXISTING)) {
            isPending.store(false);
            return kOutSysOk;
        }
        DWORD dwError = GetLastError();
        if (isNew && (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS))
            return kOutSysExists;
        if ((dwError != ERROR_ACCESS_DENIED && dwError != ERROR_SHARING_VIOLATION) ||
            !IsTriedAgain(nTry))
            return kOutSysFailed;
    }
}

bool OutSysRemove(const OutSysFolder& folder, const char* szName) {
    isPending.store(false);
    const std::wstring wszName = WholeName(folder, szName);
    return !wszName.empty() &&
           (DeleteFileW(wszName.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
}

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

bool OutSysSize(OutSysHandle h, long long& lSize, unsigned& uMode) {
    uMode = 0;
    return (lSize = _filelengthi64(h)) >= 0;
}

void OutSysRestoreMode(OutSysHandle, unsigned) {}
// NTFS writes over old bytes in place, so the file's own room holds them; the bytes past the
// old end are written first, and a failure there still leaves the old file.
bool OutSysReserve(OutSysHandle, long long, long long) { return true; }
// Not taken: a Windows lock would also stop other programs' writes to the file.
OutSysResult OutSysTryLock(OutSysHandle) { return kOutSysOk; }
bool OutSysTruncate(OutSysHandle h, long long lSize) { return _chsize_s(h, lSize) == 0; }
bool OutSysClose(OutSysHandle h) { return _close(h) == 0; }
void OutSysPause(int nMilliseconds) { Sleep(static_cast<DWORD>(nMilliseconds)); }

// ---- signals --------------------------------------------------------------------------------

namespace {

const int kaSignals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT};
constexpr std::size_t kSignals = sizeof kaSignals / sizeof *kaSignals;
void (*apfnOld[kSignals])(int);  // what each signal had before the commit's handlers
bool isHeld;

void CleanUpAndDie(int nSignal) {
    if (isPending.exchange(false)) DeleteFileW(awPending);
    // Nothing is left to do if one of these fails.
    static_cast<void>(std::signal(nSignal, SIG_DFL));
    static_cast<void>(std::raise(nSignal));
}

}  // namespace

// Windows has no broken-pipe signal: such a write fails.
void OutSysIgnoreBrokenPipe() {}

// The C runtime's signals cannot be held back: while a commit runs, its handlers remove the
// temporary file before the signal ends the run; one the run was started to ignore stays so.
void OutSysHoldSignals() {
    for (std::size_t i = 0; i < kSignals && !isHeld; ++i) {
        apfnOld[i] = std::signal(kaSignals[i], CleanUpAndDie);
        if (apfnOld[i] == SIG_IGN) std::signal(kaSignals[i], SIG_IGN);
    }
    isHeld = true;
}

void OutSysLetSignals() {
    for (std::size_t i = 0; i < kSignals && isHeld; ++i)
        if (apfnOld[i] != SIG_ERR) std::signal(kaSignals[i], apfnOld[i]);
    isHeld = false;
}

bool OutSysSignalWaiting() { return false; }
