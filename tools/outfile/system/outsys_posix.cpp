// Output-file primitives for POSIX hosts: the look at a name, and the opens, renames and writes
// made relative to its open folder; the room, the attributes and the signals have files of
// their own. Calls that only Linux has are each paired with a plain POSIX fallback.
#include "outsys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace {

// Opening flags of every folder opened here: as a place alone, which needs no right to list it.
#if defined(O_PATH)
constexpr int kFolderOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// Opening flags of every file open here: never through a link, never a terminal of the run's.
constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// The one identity check: whether st is the file of that device and inode.
bool IsSameFile(const struct stat& st, unsigned long long uDevice, unsigned long long uInode) {
    return st.st_dev == uDevice && st.st_ino == uInode;
}

// The text of the link szLink in the open folder hDir; no system makes one of 64 KB.
bool ReadLinkAt(int hDir, const std::string& szLink, std::string& szText) {
    static char ab[65536];
    const ssize_t n = readlinkat(hDir, szLink.c_str(), ab, sizeof ab);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof ab) return false;
    szText.assign(ab, static_cast<std::size_t>(n));
    return true;
}

// Whether st, in the open folder hDir, is neither the run's nor the folder owner's, in a sticky
// folder that anyone may write: Linux's fs.protected_* rules, however they are set here.
bool IsOthersInSharedFolder(int hDir, const struct stat& st) {
    struct stat stFolder;
    if (fstat(hDir, &stFolder) != 0) return true;
    const bool isShared = (stFolder.st_mode & S_ISVTX) && (stFolder.st_mode & S_IWOTH);
    return isShared && st.st_uid != geteuid() && st.st_uid != stFolder.st_uid;
}

// Whether the folder's links are the kernel's own (/proc), whose text need not be where they
// lead (/proc/PID/root of a process in another mount namespace, a deleted file's fd/N).
bool HasKernelLinks([[maybe_unused]] int hDir) {
#if defined(__linux__)
    struct statfs stFs;
    return fstatfs(hDir, &stFs) == 0 && stFs.f_type == 0x9FA0 /* proc */;
#endif
    return false;
}

// The root folder, where an absolute name's walk starts: through /proc/self/root where there is
// one, since an emulator (qemu-user's -L) shows a foreign system's root under "/" too.
int OpenRoot() {
    const int h = open("/proc/self/root", kFolderOpen);
    return h >= 0 ? h : open("/", kFolderOpen);
}

// The parts of a path between its slashes, in order, empty ones left out.
std::deque<std::string> PartsOf(const std::string& szPath) {
    std::deque<std::string> parts;
    for (std::size_t uStart = 0; uStart <= szPath.size();) {
        std::size_t uSlash = szPath.find('/', uStart);
        if (uSlash == std::string::npos) uSlash = szPath.size();
        if (uSlash > uStart) parts.push_back(szPath.substr(uStart, uSlash - uStart));
        uStart = uSlash + 1;
    }
    return parts;
}

// The run's own descriptor that the link szNumber names, where hDir is this process's (or this
// thread's) folder of descriptors; one opened to read only is not one to write.
bool IsOwnDescriptor(int hDir, const std::string& szNumber, int& nDescriptor) {
    struct stat stFolder, stOwn;
    const auto IsFolder = [&](const char* szOwn) {
        return stat(szOwn, &stOwn) == 0 && IsSameFile(stFolder, stOwn.st_dev, stOwn.st_ino);
    };
    if (fstat(hDir, &stFolder) != 0 ||
        !(IsFolder("/proc/self/fd") || IsFolder("/proc/thread-self/fd")))
        return false;
    nDescriptor = static_cast<int>(std::strtol(szNumber.c_str(), nullptr, 10));  // its number
    const int nFlags = fcntl(nDescriptor, F_GETFL);
    return nFlags >= 0 && (nFlags & O_ACCMODE) != O_RDONLY;
}

OutSysKind KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return kOutSysRegular;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) return kOutSysDevice;
    return kOutSysRefused;
}

// Opens the file that the look found (stLook) for writing, and lets the open file decide: is it
// the file looked at, its kind, owner, group and bits. A plain file or a device is opened
// without waiting and for reading too where the run may (a reservation may read); a FIFO for
// writing alone, which waits for its reader, once it is known not to be planted.
void OpenLookedAt(int hDir, const std::string& szBase, const struct stat& stLook,
                  OutSysTarget& target) {
    const char* sz = szBase.c_str();
    const bool isFifo = S_ISFIFO(stLook.st_mode);
    target.uDevice = stLook.st_dev;
    target.uInode = stLook.st_ino;
    if (isFifo && IsOthersInSharedFolder(hDir, stLook)) {
        target.kind = kOutSysPlanted;
        return;
    }
    // Each open with flags of its own, which a fortified build checks as it compiles.
    int h = isFifo ? openat(hDir, sz, O_WRONLY | kOpenFlags)
                   : openat(hDir, sz, O_RDWR | O_NONBLOCK | kOpenFlags);
    if (h < 0 && errno == EACCES && !isFifo)
        h = openat(hDir, sz, O_WRONLY | O_NONBLOCK | kOpenFlags);
    target.h = h;  // closed by the commit, whatever comes of it
    struct stat st;
    if (h < 0 || fstat(h, &st) != 0) {
        // A link, a folder or nothing where the file was: not the file looked at.
        const bool isGone = h < 0 && (errno == ELOOP || errno == ENOENT || errno == EISDIR);
        target.kind = isGone ? kOutSysChanged : kOutSysRefused;
        return;
    }
    target.kind = !IsSameFile(st, target.uDevice, target.uInode)            ? kOutSysChanged
                  : S_ISREG(st.st_mode) && IsOthersInSharedFolder(hDir, st) ? kOutSysPlanted
                                                                            : KindOf(st);
    if (!S_ISREG(st.st_mode)) fcntl(h, F_SETFL, fcntl(h, F_GETFL) & ~O_NONBLOCK);
    target.uMode = st.st_mode & 07777;
    target.lUid = st.st_uid;
    target.lGid = st.st_gid;
}

}  // namespace

bool OutSysIsNoRoom(int nError) { return nError == ENOSPC || nError == EDQUOT; }

bool OutSysIsUnsupported(int nError) {
    return nError == EOPNOTSUPP || nError == ENOTSUP || nError == EINVAL || nError == ENOSYS ||
           nError == EBADF || nError == ENODEV;
}

// Walks the name one part at a time, each folder opened without following a link and checked
// to be the one looked at. A link's text is walked in its place (at most 40); one on /proc is
// opened by the kernel, and as the last part names one of the run's descriptors or nothing.
void OutSysResolve(const char* szName, OutSysTarget& target, OutSysFolder& folder) {
    const std::string szWhole = szName;
    // A name that ends in a slash names a folder, which is no output.
    if (szWhole.empty() || szWhole.back() == '/') return;
    std::deque<std::string> parts = PartsOf(szWhole);
    std::string szShown = szWhole[0] == '/' ? "/" : "";  // the folder reached, for messages
    int hDir = szShown.empty() ? open(".", kFolderOpen) : OpenRoot();
    std::string szBase;  // the last part, once the walk has reached it
    struct stat stLook {};
    for (int nLinks = 0; hDir >= 0 && !parts.empty();) {
        const std::string szPart = parts.front();
        parts.pop_front();
        const bool isLast = parts.empty();
        const bool isFolderName = szPart == "." || szPart == "..";
        struct stat st;
        if (fstatat(hDir, szPart.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only a last part that is free becomes a new file; the opens fail anywhere else.
            if (errno == ENOENT && isLast && !isFolderName) {
                target.kind = kOutSysMissing;
                szBase = szPart;
            }
            break;
        }
        int hNext = -1;
        if (S_ISLNK(st.st_mode) && HasKernelLinks(hDir)) {
            int nOwn = -1;
            if (isLast && IsOwnDescriptor(hDir, szPart, nOwn)) {
                target.kind = kOutSysDescriptor;
                target.h = nOwn;
            }
            if (isLast || ++nLinks > 40) break;
            hNext = openat(hDir, szPart.c_str(), kFolderOpen);
        } else if (S_ISLNK(st.st_mode)) {
            std::string szText;
            if (++nLinks > 40 || IsOthersInSharedFolder(hDir, st) ||
                !ReadLinkAt(hDir, szPart, szText))
                break;
            // A link to a folder (its text ends in a slash) as the last part is no output.
            if (isLast && szText.back() == '/') break;
            const std::deque<std::string> linked = PartsOf(szText);
            parts.insert(parts.begin(), linked.begin(), linked.end());
            if (szText[0] == '/') {
                close(hDir);
                hDir = OpenRoot();
                szShown = "/";
            }
            if (parts.empty()) break;  // a link to "/"
            continue;
        } else if (isLast) {
            if (!isFolderName) {
                target.kind = KindOf(st);
                szBase = szPart;
                stLook = st;
            }
            break;
        } else if (S_ISDIR(st.st_mode)) {
            hNext = openat(hDir, szPart.c_str(), kFolderOpen | O_NOFOLLOW);
            struct stat stNext;
            if (hNext >= 0 &&
                (fstat(hNext, &stNext) != 0 || !IsSameFile(stNext, st.st_dev, st.st_ino))) {
                close(hNext);
                hNext = -1;
            }
        }
        close(hDir);
        hDir = hNext;
        szShown += szPart + "/";
    }
    if (szBase.empty() || target.kind == kOutSysRefused) {
        if (hDir >= 0) close(hDir);
        if (target.kind != kOutSysDescriptor) target.kind = kOutSysRefused;
        return;
    }
    folder.h = hDir;
    folder.szPath = szShown;
    folder.szBase = szBase;
    if (target.kind != kOutSysMissing) OpenLookedAt(hDir, szBase, stLook, target);
}

bool OutSysIsUnchanged(const OutSysFolder& folder, const OutSysTarget& target,
                       OutSysKind* pKindNow) {
    struct stat st;
    const bool isThere = fstatat(folder.h, folder.szBase.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const OutSysKind kind = isThere           ? KindOf(st)
                            : errno == ENOENT ? kOutSysMissing
                                              : kOutSysRefused;
    if (pKindNow) *pKindNow = kind;
    return isThere ? target.kind != kOutSysMissing && IsSameFile(st, target.uDevice, target.uInode)
                   : kind == kOutSysMissing && target.kind == kOutSysMissing;
}

bool OutSysMayGiveOwner(const OutSysFolder& folder, const OutSysTarget& target) {
    const bool isOwn = static_cast<long long>(geteuid()) == target.lUid;
    if (geteuid() == 0) {
        struct stat stFolder;
        return isOwn || (fstat(folder.h, &stFolder) == 0 && !(stFolder.st_mode & S_ISVTX));
    }
    if (!isOwn || static_cast<long long>(getegid()) == target.lGid) return isOwn;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(
        std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), static_cast<gid_t>(target.lGid)) != groups.end();
}

bool OutSysIsAppendOnly([[maybe_unused]] const OutSysFolder& folder) {
    // Elsewhere a rename that fails leads to writing in place, or names the file it leaves.
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    struct statx stx;
    return statx(folder.h, "", AT_EMPTY_PATH, STATX_TYPE, &stx) == 0 &&
           (stx.stx_attributes & stx.stx_attributes_mask & STATX_ATTR_APPEND) != 0;
#endif
    return false;
}

OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h) {
    h = openat(folder.h, szTemp, O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (h >= 0) return kOutSysOk;
    if (errno == EEXIST) return kOutSysExists;
    return OutSysIsNoRoom(errno) ? kOutSysNoRoom : kOutSysFailed;
}

OutSysResult OutSysRename(const OutSysFolder& folder, const char* szTemp,
                          [[maybe_unused]] bool isNew) {
    const char* szBase = folder.szBase.c_str();
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // A file made under the new name since stays; without the call, the plain rename.
    if (isNew) {
        if (renameat2(folder.h, szTemp, folder.h, szBase, RENAME_NOREPLACE) == 0) return kOutSysOk;
        if (errno == EEXIST) return kOutSysExists;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return kOutSysFailed;
    }
#endif
    return renameat(folder.h, szTemp, folder.h, szBase) == 0 ? kOutSysOk : kOutSysFailed;
}

bool OutSysRemove(const OutSysFolder& folder, const char* szName) {
    return unlinkat(folder.h, szName, 0) == 0 || errno == ENOENT;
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
    // Linux locks the open file, not the process, so that no other close drops it; a kernel
    // before 3.15 refuses the command, and takes the process's lock.
#if defined(F_OFD_SETLK)
    int nCommand = F_OFD_SETLK;
#else
    int nCommand = F_SETLK;
#endif
    for (;;) {
        if (fcntl(h, nCommand, &lock) == 0) return kOutSysOk;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return kOutSysExists;
        if (errno != EINVAL || nCommand == F_SETLK)
            return errno == ENOLCK || OutSysIsUnsupported(errno) ? kOutSysOk : kOutSysFailed;
        nCommand = F_SETLK;
    }
}

bool OutSysTruncate(OutSysHandle h, long long lSize) {
    int nResult;
    while ((nResult = ftruncate(h, static_cast<off_t>(lSize))) != 0 && errno == EINTR) {
    }
    return nResult == 0;
}

bool OutSysClose(OutSysHandle h) { return close(h) == 0; }

void OutSysPause(int nMilliseconds) {
    const struct timespec pause = {nMilliseconds / 1000, (nMilliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}
