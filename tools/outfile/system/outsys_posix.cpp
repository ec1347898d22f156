// Output-file primitives for POSIX hosts: the look at a name, and the opens, renames and writes
// made relative to its open folder. Calls that only Linux has are each paired with a plain
// POSIX fallback; the room for an in-place overwrite is in outsys_room_posix.cpp, what a
// replacement takes of the old file in outsys_attributes_posix.cpp and the signals in
// outsys_signals_posix.cpp.
#include "outsys_posix.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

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

bool IsSameFile(const struct stat& stOne, const struct stat& stTwo) {
    return stOne.st_dev == stTwo.st_dev && stOne.st_ino == stTwo.st_ino;
}

// The run's own descriptor that szPath, a link the kernel keeps in a folder of descriptors,
// names: its last part is the number, and its folder is this process's (or this thread's)
// folder of descriptors, whichever way it was reached (/dev/fd, /proc/self, /proc/<pid>). A
// descriptor that was opened to read only is not one to write.
bool IsOwnDescriptor(const std::string& szPath, int& nDescriptor) {
    const std::string szFolder = FolderOf(szPath);
    const std::string szNumber = szPath.substr(szFolder.size());
    if (szNumber.empty() || szNumber.size() > 9 ||
        szNumber.find_first_not_of("0123456789") != std::string::npos)
        return false;
    struct stat stFolder, stOwn;
    if (stat(szFolder.c_str(), &stFolder) != 0) return false;
    const bool isOwn = (stat("/proc/self/fd", &stOwn) == 0 && IsSameFile(stFolder, stOwn)) ||
                       (stat("/proc/thread-self/fd", &stOwn) == 0 && IsSameFile(stFolder, stOwn));
    if (!isOwn) return false;
    nDescriptor = std::stoi(szNumber);
    const int nFlags = fcntl(nDescriptor, F_GETFL);
    return nFlags >= 0 && (nFlags & O_ACCMODE) != O_RDONLY;
}

OutSysKind KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return kOutSysRegular;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) return kOutSysDevice;
    return kOutSysRefused;
}

// Opening flags of every file open here: never through a link, never a terminal of the run's.
constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool OutSysIsNoRoom(int nError) { return nError == ENOSPC || nError == EDQUOT; }

// Follows symbolic links, at most 40, one step at a time, each as MayFollow allows, in the
// folders of the name too. A link that the kernel keeps for an open descriptor (/dev/stdout
// leads through /proc/self/fd/1) names that descriptor, not a file to replace.
void OutSysResolve(const char* szName, OutSysTarget& target) {
    target = OutSysTarget{};
    if (!*szName) return;
    struct stat stProc;
    const bool hasProc = lstat("/proc", &stProc) == 0;
    target.szPath = szName;
    for (int nLinks = 0; nLinks <= 40; ++nLinks) {
        if (!MayFollowFolders(target.szPath)) return;
        struct stat st;
        if (lstat(target.szPath.c_str(), &st) != 0) {
            if (errno == ENOENT) target.kind = kOutSysMissing;
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.kind = KindOf(st);
            target.uDevice = st.st_dev;
            target.uInode = st.st_ino;
            return;
        }
        if (hasProc && st.st_dev == stProc.st_dev) {
            if (IsOwnDescriptor(target.szPath, target.nDescriptor)) target.kind = kOutSysDescriptor;
            return;
        }
        std::string szNext;
        if (!MayFollow(target.szPath, st) || !LinkTarget(target.szPath, szNext)) return;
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
    const char* szFolder = folder.szPath.empty() ? "." : folder.szPath.c_str();
    folder.h = open(szFolder, kFolderOpen);
    // The folder opened is the one that the name leads to by the rule for links, looked at once
    // it is open: a link to another folder swapped in on the way for the open alone would give
    // another folder than the one the path leads to now.
    struct stat stOpen, stNow;
    if (folder.h >= 0 && MayFollowFolders(szTarget) && fstat(folder.h, &stOpen) == 0 &&
        stat(szFolder, &stNow) == 0 && IsSameFile(stOpen, stNow))
        return true;
    OutSysCloseFolder(folder);
    return false;
}

void OutSysCloseFolder(OutSysFolder& folder) {
    if (folder.h >= 0) close(folder.h);
    folder.h = kOutSysNone;
}

void OutSysLook(const OutSysFolder& folder, OutSysTarget& target) {
    struct stat st;
    if (fstatat(folder.h, folder.szBase.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        target.kind = errno == ENOENT ? kOutSysMissing : kOutSysRefused;
        return;
    }
    // Another file than the one the links led to is not the one looked at.
    const bool isOther =
        target.uInode != 0 && (st.st_dev != target.uDevice || st.st_ino != target.uInode);
    target.kind = isOther ? kOutSysRefused : KindOf(st);
    target.uMode = st.st_mode & 07777;
    target.lUid = st.st_uid;
    target.lGid = st.st_gid;
    target.uDevice = st.st_dev;
    target.uInode = st.st_ino;
    // The real ids' rights, ACLs included, as access() gives them; a name that has become a
    // link since fails the open that follows.
    target.isWritable =
        target.kind == kOutSysRegular && faccessat(folder.h, folder.szBase.c_str(), W_OK, 0) == 0;
}

bool OutSysIsUnchanged(const OutSysFolder& folder, const OutSysTarget& target) {
    struct stat st;
    if (fstatat(folder.h, folder.szBase.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && target.kind == kOutSysMissing;
    return target.kind != kOutSysMissing && KindOf(st) == target.kind &&
           st.st_dev == target.uDevice && st.st_ino == target.uInode;
}

bool OutSysMayGiveOwner(const OutSysTarget& target) {
    if (geteuid() == 0) return true;
    if (static_cast<long long>(geteuid()) != target.lUid) return false;
    if (static_cast<long long>(getegid()) == target.lGid) return true;
    const int nGroups = getgroups(0, nullptr);
    std::vector<gid_t> groups(nGroups > 0 ? static_cast<std::size_t>(nGroups) : 0);
    const int nGot = nGroups > 0 ? getgroups(nGroups, groups.data()) : 0;
    for (int i = 0; i < nGot; ++i)
        if (static_cast<long long>(groups[static_cast<std::size_t>(i)]) == target.lGid) return true;
    return false;
}

bool OutSysIsAppendOnly(const OutSysFolder& folder) {
    // Linux tells a folder's attributes through statx; elsewhere a rename that fails falls back
    // to writing in place, and a temporary file that then cannot be removed is named.
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    struct statx stx;
    if (statx(folder.h, "", AT_EMPTY_PATH, STATX_TYPE, &stx) != 0) return false;
    const auto uAttributes = stx.stx_attributes & stx.stx_attributes_mask;
    return (uAttributes & STATX_ATTR_APPEND) != 0;
#else
    (void)folder;
    return false;
#endif
}

OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h) {
    h = openat(folder.h, szTemp, O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (h >= 0) return kOutSysOk;
    if (errno == EEXIST) return kOutSysExists;
    return OutSysIsNoRoom(errno) ? kOutSysNoRoom : kOutSysFailed;
}

OutSysResult OutSysOpenLookedAt(const OutSysFolder& folder, const OutSysTarget& target,
                                OutSysHandle& h) {
    const char* szBase = folder.szBase.c_str();
    if (target.kind == kOutSysRegular) {
        // Without O_CREAT, which a sticky folder may refuse for a file of another user, and
        // without waiting, should a FIFO have taken the file's place.
        h = openat(folder.h, szBase, O_RDWR | O_NONBLOCK | kOpenFlags);
        if (h < 0 && errno == EACCES)
            h = openat(folder.h, szBase, O_WRONLY | O_NONBLOCK | kOpenFlags);
    } else {
        h = openat(folder.h, szBase, O_WRONLY | kOpenFlags);
    }
    if (h < 0) {
        // A link, a name gone, or a FIFO without a reader where a file was: not the file looked at.
        return errno == ELOOP || errno == ENOENT || errno == ENXIO || errno == EISDIR
                   ? kOutSysChanged
                   : kOutSysFailed;
    }
    struct stat st;
    if (fstat(h, &st) == 0 && KindOf(st) == target.kind && st.st_dev == target.uDevice &&
        st.st_ino == target.uInode)
        return kOutSysOk;
    close(h);
    h = kOutSysNone;
    return kOutSysChanged;
}

unsigned OutSysNewFileMode(const OutSysFolder& folder) {
    unsigned uMode = 0;
    if (OutSysDefaultAclMode(folder, uMode)) return uMode;
    const mode_t uMask = umask(0);
    umask(uMask);
    return 0666 & ~static_cast<unsigned>(uMask);
}

OutSysResult OutSysRename(const OutSysFolder& folder, const char* szTemp, bool isNew) {
    const char* szBase = folder.szBase.c_str();
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // A file made under the new name since it was looked at stays; a file system without the
    // call (or a kernel before 3.15) takes the plain rename, the name just seen to be free.
    if (isNew) {
        if (renameat2(folder.h, szTemp, folder.h, szBase, RENAME_NOREPLACE) == 0) return kOutSysOk;
        if (errno == EEXIST) return kOutSysExists;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return kOutSysFailed;
    }
#else
    (void)isNew;
#endif
    return renameat(folder.h, szTemp, folder.h, szBase) == 0 ? kOutSysOk : kOutSysFailed;
}

bool OutSysRemove(const OutSysFolder& folder, const char* szName) {
    return unlinkat(folder.h >= 0 ? folder.h : AT_FDCWD, szName, 0) == 0 || errno == ENOENT;
}

OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n, long long lAt) {
    while (n > 0) {
        ssize_t nDone =
            lAt == kOutSysHere ? write(h, p, n) : pwrite(h, p, n, static_cast<off_t>(lAt));
        if (nDone < 0 && errno == EINTR) continue;
        if (nDone <= 0) return nDone < 0 && OutSysIsNoRoom(errno) ? kOutSysNoRoom : kOutSysFailed;
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
        if (lAt != kOutSysHere) lAt += nDone;
    }
    return kOutSysOk;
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

OutSysResult OutSysTryLock(OutSysHandle h) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Linux locks the open file, not the process, so that no other close can drop it.
    // A kernel without them (before Linux 3.15) refuses the command: the process's lock then.
#if defined(F_OFD_SETLK)
    int nCommand = F_OFD_SETLK;
#else
    int nCommand = F_SETLK;
#endif
    for (;;) {
        if (fcntl(h, nCommand, &lock) == 0) return kOutSysOk;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return kOutSysExists;
        if (errno == EINVAL && nCommand != F_SETLK) {
            nCommand = F_SETLK;
            continue;
        }
        const bool hasNoLocks =
            errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS;
        return hasNoLocks ? kOutSysOk : kOutSysFailed;
    }
}

bool OutSysTruncate(OutSysHandle h, long long lSize) {
    for (;;) {
        if (ftruncate(h, static_cast<off_t>(lSize)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool OutSysClose(OutSysHandle h) { return close(h) == 0; }

void OutSysPause(int nMilliseconds) {
    struct timespec pause {};
    pause.tv_sec = nMilliseconds / 1000;
    pause.tv_nsec = static_cast<long>(nMilliseconds % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}
