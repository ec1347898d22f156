// Output-file primitives for POSIX hosts. Calls that only Linux has are each paired with a
// plain POSIX fallback; the room for an in-place overwrite is in outsys_room_posix.cpp and the
// copy of extended attributes in outsys_attributes_posix.cpp.
#include "outsys_posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& szName) { return szName.substr(0, szName.rfind('/') + 1); }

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

// Where the link szLink leads: its text, taken from the link's own folder when relative.
bool LinkTarget(const std::string& szLink, std::string& szTarget) {
    std::string szText;
    if (!ReadLink(szLink, szText)) return false;
    szTarget = szText[0] == '/' ? szText : FolderOf(szLink) + szText;
    return true;
}

bool IsNoRoom(int nError) { return nError == ENOSPC || nError == EDQUOT; }

// The rule Linux applies with fs.protected_symlinks, whatever that is set to here: in a sticky
// folder that anyone may write, only a link of the run's own user or of the folder's owner is
// followed.
bool MayFollow(const std::string& szLink, const struct stat& stLink) {
    struct stat stFolder;
    const std::string szFolder = FolderOf(szLink);
    if (stat(szFolder.empty() ? "." : szFolder.c_str(), &stFolder) != 0) return false;
    const bool isShared = (stFolder.st_mode & S_ISVTX) && (stFolder.st_mode & S_IWOTH);
    return !isShared || stLink.st_uid == geteuid() || stLink.st_uid == stFolder.st_uid;
}

// Whether every link in the folders of szPath (not its last part) may be followed under the
// same rule, walked one part at a time as the kernel does, with links inside links.
bool MayFollowFolders(std::string szPath) {
    for (int nLinks = 0; nLinks <= 40;) {
        bool isReplaced = false;
        for (std::size_t uSlash = szPath.find('/', 1); uSlash != std::string::npos && !isReplaced;
             uSlash = szPath.find('/', uSlash + 1)) {
            if (szPath[uSlash - 1] == '/') continue;
            const std::string szPart = szPath.substr(0, uSlash);
            struct stat st;
            if (lstat(szPart.c_str(), &st) != 0) return true;  // the open fails there anyway
            if (!S_ISLNK(st.st_mode)) continue;
            if (!MayFollow(szPart, st)) return false;
            std::string szNew;
            if (!LinkTarget(szPart, szNew)) return true;
            szNew.append(szPath, uSlash, std::string::npos);
            szPath = szNew;
            isReplaced = true;
            ++nLinks;
        }
        if (!isReplaced) return true;
    }
    return true;  // a loop: the open fails
}

}  // namespace

// Follows symbolic links, at most 40, one step at a time, each as MayFollow allows, in the
// folders of the name too. A link that the kernel keeps for an open descriptor (/dev/stdout
// leads through /proc/self/fd/1) names that descriptor, not a file to replace, so it counts as
// something else; so do a loop and a name that cannot be looked at.
void OutSysResolve(const char* szName, OutSysTarget& target) {
    target = OutSysTarget{};
    if (!*szName) return;
    struct stat stProc;
    const bool hasProc = lstat("/proc", &stProc) == 0;
    target.szPath = szName;
    for (int nLinks = 0; nLinks <= 40; ++nLinks) {
        if (!MayFollowFolders(target.szPath)) {
            target.kind = kOutSysRefused;
            return;
        }
        struct stat st;
        if (lstat(target.szPath.c_str(), &st) != 0) {
            if (errno == ENOENT) target.kind = kOutSysMissing;
            return;
        }
        if (S_ISREG(st.st_mode)) {
            target.kind = kOutSysRegular;
            target.isWritable = access(target.szPath.c_str(), W_OK) == 0;
            target.uMode = st.st_mode & 07777;
            target.lUid = st.st_uid;
            target.lGid = st.st_gid;
            target.uDevice = st.st_dev;
            target.uInode = st.st_ino;
            return;
        }
        if (!S_ISLNK(st.st_mode) || (hasProc && st.st_dev == stProc.st_dev)) return;
        if (!MayFollow(target.szPath, st)) {
            target.kind = kOutSysRefused;
            return;
        }
        std::string szNext;
        if (!LinkTarget(target.szPath, szNext)) return;
        target.szPath = szNext;
    }
}

bool OutSysOpenFolder(const std::string& szTarget, OutSysFolder& folder) {
    folder.szPath = FolderOf(szTarget);
    folder.szBase = szTarget.substr(folder.szPath.size());
    // Linux opens a folder for use as a place alone, which needs no right to list it.
#if defined(O_PATH)
    constexpr int kFolderOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    folder.h = open(folder.szPath.empty() ? "." : folder.szPath.c_str(), kFolderOpen);
    return folder.h >= 0;
}

void OutSysCloseFolder(OutSysFolder& folder) {
    if (folder.h >= 0) close(folder.h);
    folder.h = kOutSysNone;
}

OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h) {
    h = openat(folder.h, szTemp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (h >= 0) return kOutSysOk;
    if (errno == EEXIST) return kOutSysExists;
    return IsNoRoom(errno) ? kOutSysNoRoom : kOutSysFailed;
}

unsigned OutSysNewFileMode(const OutSysFolder& folder) {
    unsigned uMode = 0;
    if (OutSysDefaultAclMode(folder, uMode)) return uMode;
    const mode_t uMask = umask(0);
    umask(uMask);
    return 0666 & ~static_cast<unsigned>(uMask);
}

bool OutSysTakeOwnerAndMode(OutSysHandle h, const OutSysTarget& target, unsigned uNewMode) {
    if (target.kind == kOutSysMissing) {
        static_cast<void>(fchmod(h, static_cast<mode_t>(uNewMode)));
        return true;
    }
    struct stat stNew;
    if (fstat(h, &stNew) != 0) return false;
    auto uid = static_cast<uid_t>(target.lUid);
    auto gid = static_cast<gid_t>(target.lGid);
    auto uMode = static_cast<mode_t>(target.uMode);
    bool hasOwner = stNew.st_uid == uid, hasGroup = stNew.st_gid == gid;
    if ((!hasOwner || !hasGroup) && fchown(h, uid, gid) == 0) hasOwner = hasGroup = true;
    if (!hasGroup && fchown(h, static_cast<uid_t>(-1), gid) == 0) hasGroup = true;
    if (!hasOwner) uMode &= ~static_cast<mode_t>(S_ISUID);
    if (!hasGroup) uMode &= ~static_cast<mode_t>(S_ISGID);
    // After the owner, which clears file capabilities, and before the bits, which the access
    // ACL's mask would otherwise change.
    return OutSysCopyAttributes(h, target) && fchmod(h, uMode) == 0;
}

bool OutSysRename(const OutSysFolder& folder, const char* szTemp) {
    return renameat(folder.h, szTemp, folder.h, folder.szBase.c_str()) == 0;
}

void OutSysRemove(const OutSysFolder& folder, const char* szName) {
    unlinkat(folder.h >= 0 ? folder.h : AT_FDCWD, szName, 0);
}

OutSysHandle OutSysOpenDirect(const char* szName) {
    return open(szName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
}

OutSysHandle OutSysOpenInPlace(const std::string& szPath) {
    // Without O_CREAT, which a sticky folder may refuse for a file of another user. Readable
    // too where the run may read it, for a reservation that reads.
    int h = open(szPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (h < 0 && errno != ENOENT) h = open(szPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (h >= 0 && (fstat(h, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(h);
        h = kOutSysNone;
    }
    return h;
}

OutSysHandle OutSysDuplicate(OutSysHandle h) { return fcntl(h, F_DUPFD_CLOEXEC, 0); }

OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n, long long lAt) {
    while (n > 0) {
        ssize_t nDone =
            lAt == kOutSysHere ? write(h, p, n) : pwrite(h, p, n, static_cast<off_t>(lAt));
        if (nDone < 0 && errno == EINTR) continue;
        if (nDone <= 0) return nDone < 0 && IsNoRoom(errno) ? kOutSysNoRoom : kOutSysFailed;
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
        if (lAt != kOutSysHere) lAt += nDone;
    }
    return kOutSysOk;
}

bool OutSysReadBack(OutSysHandle h, std::size_t n, std::vector<unsigned char>& bytes) {
    bytes.resize(n);
    for (std::size_t uDone = 0; uDone < n;) {
        ssize_t nRead = pread(h, bytes.data() + uDone, n - uDone, static_cast<off_t>(uDone));
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead <= 0) return false;
        uDone += static_cast<std::size_t>(nRead);
    }
    return true;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the file, then what it is read into
bool OutSysSize(OutSysHandle h, long long& lSize, unsigned& uMode) {
    struct stat st;
    if (fstat(h, &st) != 0) return false;
    lSize = static_cast<long long>(st.st_size);
    uMode = st.st_mode & 07777;
    return true;
}

void OutSysRestoreMode(OutSysHandle h, unsigned uMode) {
    struct stat st;
    if (fstat(h, &st) == 0 && (st.st_mode & 07777) != uMode)
        static_cast<void>(fchmod(h, static_cast<mode_t>(uMode)));
}

bool OutSysLock(OutSysHandle h) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Linux locks the open file, not the process, so that no other close can drop it.
    // A kernel without them (before Linux 3.15) refuses the command: the process's lock then.
#if defined(F_OFD_SETLKW)
    int nCommand = F_OFD_SETLKW;
#else
    int nCommand = F_SETLKW;
#endif
    for (;;) {
        if (fcntl(h, nCommand, &lock) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EINVAL && nCommand != F_SETLKW) {
            nCommand = F_SETLKW;
            continue;
        }
        return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS;
    }
}

bool OutSysTruncate(OutSysHandle h, long long lSize) {
    for (;;) {
        if (ftruncate(h, static_cast<off_t>(lSize)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool OutSysClose(OutSysHandle h) { return close(h) == 0; }

// ---- signals --------------------------------------------------------------------------------

namespace {

// Every signal whose default action ends the process, but KILL and STOP, which cannot be
// caught; the real-time signals are added at run time.
const int kaSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(__linux__)
    SIGSTKFLT, SIGPOLL, SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};

constexpr int kMaxSignal = 128;
bool isCaught[kMaxSignal];
sigset_t setBeforeHold;
int nHolds;
void (*volatile pfnCleanupNow)();

template <typename Fn>
void EachSignal(Fn fn) {
    for (int nSignal : kaSignals)
        if (nSignal > 0 && nSignal < kMaxSignal) fn(nSignal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int nSignal = SIGRTMIN; nSignal <= SIGRTMAX && nSignal < kMaxSignal; ++nSignal)
        fn(nSignal);
#endif
}

const sigset_t& HandledSet() {
    static const sigset_t set = [] {
        sigset_t setAll;
        sigemptyset(&setAll);
        EachSignal([&setAll](int nSignal) { sigaddset(&setAll, nSignal); });
        return setAll;
    }();
    return set;
}

// Cleans up, then lets the signal end the run as it would have, with a core dump where it
// makes one.
void CleanUpAndDie(int nSignal) {
    if (void (*pfn)() = pfnCleanupNow) pfn();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Nothing is left to do if one of these fails: the run ends by the signal or goes on.
    static_cast<void>(sigaction(nSignal, &action, nullptr));
    // raise() returns: the signal is held back while its handler runs, and ends the run
    // when it is let through.
    static_cast<void>(raise(nSignal));
    sigset_t set;  // cppcheck-suppress unreachableCode
    sigemptyset(&set);
    sigaddset(&set, nSignal);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

}  // namespace

void OutSysCatchSignals(void (*pfnCleanup)()) {
    pfnCleanupNow = pfnCleanup;
    // One call a signal sets the handler and reads what was there; a signal that was ignored
    // gets its old action back. They are held back meanwhile, so that one the run was started
    // to ignore cannot reach the handler in between (it is dropped when ignored again).
    // A signal that the run was started with blocked stays blocked for the whole run, so it
    // can never end it, and it is not counted among those that stop a commit.
    struct sigaction action {};
    action.sa_handler = CleanUpAndDie;
    action.sa_mask = HandledSet();
    sigset_t setAtStart;
    sigemptyset(&setAtStart);
    sigprocmask(SIG_BLOCK, nullptr, &setAtStart);
    OutSysHoldSignals();
    EachSignal([&action, &setAtStart](int nSignal) {
        struct sigaction old {};
        isCaught[nSignal] = sigaction(nSignal, &action, &old) == 0;
        if (isCaught[nSignal] && old.sa_handler == SIG_IGN) {
            sigaction(nSignal, &old, nullptr);
            isCaught[nSignal] = false;
        }
        if (sigismember(&setAtStart, nSignal) == 1) isCaught[nSignal] = false;
    });
    OutSysLetSignals();
}

void OutSysHoldSignals() {
    if (nHolds++ > 0) return;
    sigprocmask(SIG_BLOCK, &HandledSet(), &setBeforeHold);
}

void OutSysLetSignals() {
    if (nHolds > 0 && --nHolds == 0) sigprocmask(SIG_SETMASK, &setBeforeHold, nullptr);
}

bool OutSysSignalWaiting() {
    sigset_t set;
    if (sigpending(&set) != 0) return false;
    bool isWaiting = false;
    EachSignal([&](int nSignal) {
        if (isCaught[nSignal] && sigismember(&set, nSignal) == 1) isWaiting = true;
    });
    return isWaiting;
}
