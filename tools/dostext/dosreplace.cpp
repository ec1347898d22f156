// Whole-file replacement of outputs: a temporary file in the target's folder, renamed over
// the target at the end, and removed on every failure, a handled signal included.
#include "dosreplace.h"

#include "dosfile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// ---- the signal handler and the temporary files it removes -------------------------------

#if defined(_WIN32)
const int kaSignals[] = {SIGINT, SIGTERM, SIGBREAK};
void (*apfnOldHandler[3])(int);
#else
const int kaSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
struct sigaction aOldAction[4];
#endif
constexpr int kSignalCount = sizeof kaSignals / sizeof kaSignals[0];

// The temporary files that exist now. The main code changes the table only while the
// handled signals are blocked, so the handler never sees a half-made entry.
constexpr int kMaxPending = 8;
const char* volatile apszPending[kMaxPending];
int nPending;

bool RemoveFile(const char* szName) {
#if defined(_WIN32)
    return DeleteFileA(szName) != 0;
#else
    return unlink(szName) == 0;
#endif
}

// Removes every temporary file. Also run at exit(), so that a run that ends while one exists
// (an error path that never reached the close) takes it with it.
void RemovePending() {
    for (int i = 0; i < kMaxPending; ++i)
        if (const char* sz = apszPending[i]) RemoveFile(sz);
}

// Removes every temporary file, then lets the signal end the run as it would have.
void RemovePendingAndDie(int nSignal) {
    RemovePending();
#if defined(_WIN32)
    std::signal(nSignal, SIG_DFL);
    std::raise(nSignal);
#else
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(nSignal, &action, nullptr);
    raise(nSignal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, nSignal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

#if defined(_WIN32)
using SignalMask = int;
void BlockSignals(SignalMask&) {}
void RestoreSignals(const SignalMask&) {}
bool SignalArrived() { return false; }
#else
using SignalMask = sigset_t;

void BlockSignals(SignalMask& old) {
    sigset_t set;
    sigemptyset(&set);
    for (int nSignal : kaSignals) sigaddset(&set, nSignal);
    sigprocmask(SIG_BLOCK, &set, &old);
}

void RestoreSignals(const SignalMask& old) { sigprocmask(SIG_SETMASK, &old, nullptr); }

// A handled signal that is blocked now and will end the run once it is let through.
bool SignalArrived() {
    sigset_t set;
    if (sigpending(&set) != 0) return false;
    for (int i = 0; i < kSignalCount; ++i)
        if (sigismember(&set, kaSignals[i]) == 1 && aOldAction[i].sa_handler != SIG_IGN) return true;
    return false;
}
#endif

// The handler is in place while any temporary file exists; a signal that the run was started
// to ignore (nohup, a background job) stays ignored.
void InstallHandler() {
    for (int i = 0; i < kSignalCount; ++i) {
#if defined(_WIN32)
        apfnOldHandler[i] = std::signal(kaSignals[i], RemovePendingAndDie);
        if (apfnOldHandler[i] == SIG_IGN) std::signal(kaSignals[i], SIG_IGN);
#else
        sigaction(kaSignals[i], nullptr, &aOldAction[i]);
        if (aOldAction[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        for (int nSignal : kaSignals) sigaddset(&action.sa_mask, nSignal);
        sigaction(kaSignals[i], &action, nullptr);
#endif
    }
}

void RestoreHandler() {
    for (int i = 0; i < kSignalCount; ++i) {
#if defined(_WIN32)
        if (apfnOldHandler[i] != SIG_ERR) std::signal(kaSignals[i], apfnOldHandler[i]);
#else
        sigaction(kaSignals[i], &aOldAction[i], nullptr);
#endif
    }
}

// Called with the signals blocked.
bool AddPending(const char* szTemp) {
    static const bool fAtExit = std::atexit(RemovePending) == 0;
    (void)fAtExit;
    for (int i = 0; i < kMaxPending; ++i) {
        if (apszPending[i]) continue;
        if (nPending++ == 0) InstallHandler();
        apszPending[i] = szTemp;
        return true;
    }
    return false;
}

void DropPending(const char* szTemp) {
    for (int i = 0; i < kMaxPending; ++i) {
        if (apszPending[i] != szTemp) continue;
        apszPending[i] = nullptr;
        if (--nPending == 0) RestoreHandler();
        return;
    }
}

#if !defined(_WIN32)
// Writes the bytes of szFrom over those of szTo, in place.
bool CopyOver(const char* szFrom, const char* szTo) {
    int fdFrom = open(szFrom, O_RDONLY | O_CLOEXEC);
    if (fdFrom < 0) return false;
    int fdTo = open(szTo, O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool fOk = fdTo >= 0;
    static char ab[65536];
    while (fOk) {
        ssize_t n = read(fdFrom, ab, sizeof ab);
        if (n <= 0) {
            fOk = n == 0;
            break;
        }
        for (ssize_t nDone = 0; fOk && nDone < n;) {
            ssize_t nWritten = write(fdTo, ab + nDone, static_cast<std::size_t>(n - nDone));
            fOk = nWritten > 0;
            nDone += nWritten;
        }
    }
    if (fdTo >= 0 && close(fdTo) != 0) fOk = false;
    close(fdFrom);
    return fOk;
}
#endif

// Removes or renames the temporary file and forgets it, with the signals blocked.
bool Finish(DosReplace& r, bool fKeep) {
    SignalMask old;
    BlockSignals(old);
    const char* szTemp = r.szTemp.c_str();
    bool fOk = fKeep && !SignalArrived();
    bool fRenamed = false;
#if defined(_WIN32)
    // Another run replacing the same file at the same moment, or a scanner that has it open
    // for a moment, makes the replacement fail for a while: it is tried again for about a
    // second before the run fails.
    for (int nTry = 0; fOk && !fRenamed; ++nTry) {
        fRenamed = MoveFileExA(szTemp, r.szTarget.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        DWORD dwError = fRenamed ? 0 : GetLastError();
        if (fRenamed || nTry == 100 || (dwError != ERROR_ACCESS_DENIED && dwError != ERROR_SHARING_VIOLATION)) break;
        Sleep(10);
    }
    fOk = fRenamed;
#else
    fRenamed = fOk && rename(szTemp, r.szTarget.c_str()) == 0;
    // A file that is a mount point of its own (a single file bind-mounted into a container,
    // say) cannot be renamed over: its new bytes are copied into it instead.
    if (fOk && !fRenamed) fOk = errno == EBUSY && CopyOver(szTemp, r.szTarget.c_str());
#endif
    if (!fRenamed) RemoveFile(szTemp);
    DropPending(szTemp);
    RestoreSignals(old);
    r.szTemp.clear();
    return fOk;
}

// ---- names --------------------------------------------------------------------------------

bool IsSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// The folder part of a name, with its separator: "" for a name in the working folder.
std::string FolderOf(const std::string& szName) {
    std::size_t uEnd = szName.size();
    while (uEnd > 0 && !IsSeparator(szName[uEnd - 1])) --uEnd;
    return szName.substr(0, uEnd);
}

// Six characters that differ from run to run and call to call; the exclusive create, not
// the randomness, is what keeps two names apart.
std::string RandomSuffix() {
    static std::uint64_t uState = [] {
#if defined(_WIN32)
        std::uint64_t uPid = static_cast<std::uint64_t>(_getpid());
#else
        std::uint64_t uPid = static_cast<std::uint64_t>(getpid());
#endif
        auto uTime = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        auto uTick = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return uPid * 0x9E3779B97F4A7C15u ^ uTime ^ (uTick << 17);
    }();
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string szSuffix;
    for (int i = 0; i < 6; ++i) {
        uState += 0x9E3779B97F4A7C15u;
        std::uint64_t z = uState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        szSuffix.push_back(kChars[z % (sizeof kChars - 1)]);
    }
    return szSuffix;
}

// Creates the temporary file next to r.szTarget and returns its descriptor, or -1; with the
// signals blocked, so that it is known to the handler from its first moment.
int CreateTemp(DosReplace& r) {
    std::string szFolder = FolderOf(r.szTarget);
    // A long name is shortened, so that the temporary name still fits in a folder entry.
    std::string szBase = r.szTarget.substr(szFolder.size(), 200);
    for (int nTry = 0; nTry < 100; ++nTry) {
        r.szTemp = szFolder + "." + szBase + "." + RandomSuffix();
#if defined(_WIN32)
        // Shared for deletion, so that the handler can remove it while it is open.
        HANDLE h = CreateFileA(r.szTemp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                RemoveFile(r.szTemp.c_str());
                break;
            }
            return fd;
        }
        DWORD dwError = GetLastError();
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) break;
#else
        int fd = open(r.szTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
#endif
    }
    r.szTemp.clear();
    return -1;
}

#if !defined(_WIN32)

bool ReadLink(const std::string& szLink, std::string& szText) {
    std::vector<char> ab(256);
    for (;;) {
        ssize_t n = readlink(szLink.c_str(), ab.data(), ab.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < ab.size()) {
            szText.assign(ab.data(), static_cast<std::size_t>(n));
            return !szText.empty();
        }
        ab.resize(ab.size() * 2);
    }
}

// Follows symbolic links from szName to the name they end at and tells what is there:
// a regular file (st describes it), nothing, or something else. A link that the kernel keeps
// for an open descriptor (/dev/stdout leads through /proc/self/fd/1) names that descriptor,
// not a file to replace, so it counts as something else; so do a loop and a name that
// cannot be looked at.
DosFileKind FollowLinks(const char* szName, std::string& szTarget, struct stat& st) {
    if (!*szName) return kDosOther;
    struct stat stProc;
    const bool fHaveProc = lstat("/proc", &stProc) == 0;
    szTarget = szName;
    for (int nLinks = 0; nLinks <= 40; ++nLinks) {
        if (lstat(szTarget.c_str(), &st) != 0) return errno == ENOENT ? kDosMissing : kDosOther;
        if (S_ISREG(st.st_mode)) return kDosRegular;
        if (!S_ISLNK(st.st_mode) || (fHaveProc && st.st_dev == stProc.st_dev)) return kDosOther;
        std::string szText;
        if (!ReadLink(szTarget, szText)) return kDosOther;
        szTarget = szText[0] == '/' ? szText : FolderOf(szTarget) + szText;
    }
    return kDosOther;
}

// The new file gets the owner, group and permission bits of the file it replaces. Where this
// run may not give it the old owner (a file of another user that it may write), the new file
// is the user's own and loses any set-user-ID and set-group-ID bit, as a copy would; the bytes
// are worth more than the owner, and writing in place would lose them on a failed write.
bool KeepOwnerAndMode(int fd, const struct stat& stOld) {
    struct stat stNew;
    if (fstat(fd, &stNew) != 0) return false;
    mode_t uMode = stOld.st_mode & 07777;
    if (stNew.st_uid != stOld.st_uid || stNew.st_gid != stOld.st_gid) {
        if (fchown(fd, stOld.st_uid, stOld.st_gid) != 0) {
            if (stNew.st_gid != stOld.st_gid && fchown(fd, static_cast<uid_t>(-1), stOld.st_gid) != 0)
                uMode &= ~static_cast<mode_t>(S_ISGID);
            uMode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    return fchmod(fd, uMode) == 0;
}

#endif

}  // namespace

std::FILE* DosReplaceOpen(DosReplace& r, const char* szName) {
    r.szTarget.clear();
    r.szTemp.clear();
#if defined(_WIN32)
    DosFileKind kind = *szName ? DosKindOfName(szName) : kDosOther;
    if (kind != kDosRegular && kind != kDosMissing) return nullptr;
    r.szTarget = szName;
    if (kind == kDosRegular && _access(szName, 2) != 0) return nullptr;
#else
    struct stat st;
    std::string szTarget;
    DosFileKind kind = FollowLinks(szName, szTarget, st);
    if (kind != kDosRegular && kind != kDosMissing) return nullptr;
    r.szTarget = szTarget;
    // A file that this run may not write fails to open as before, rather than being replaced.
    if (kind == kDosRegular && access(szTarget.c_str(), W_OK) != 0) return nullptr;
#endif
    SignalMask old;
    BlockSignals(old);
    int fd = CreateTemp(r);
    if (fd >= 0 && !AddPending(r.szTemp.c_str())) {
        RemoveFile(r.szTemp.c_str());
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
        r.szTemp.clear();
        fd = -1;
    }
    RestoreSignals(old);
    if (fd < 0) return nullptr;
#if defined(_WIN32)
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
#else
    std::FILE* file = kind == kDosMissing || KeepOwnerAndMode(fd, st) ? fdopen(fd, "wb") : nullptr;
    if (!file) close(fd);
#endif
    if (!file) Finish(r, false);
    return file;
}

bool DosReplaceCommit(DosReplace& r) { return !r.szTemp.empty() && Finish(r, true); }

void DosReplaceAbandon(DosReplace& r) {
    if (!r.szTemp.empty()) Finish(r, false);
}
