// The extended attributes of a file that is replaced, on POSIX hosts: Linux copies every one
// that the old file has (the access ACL is one of them, system.posix_acl_access) to the new
// file through their descriptors. An attribute that the file system or the run's rights refuse
// (security.* or trusted.* for a user, a file system without attributes) is left out, as a
// copy by hand would leave it. A new file's bits are read from its folder's default ACL, where
// it has one, as the kernel would give them to a file made with 0666. Other hosts have none.
#include "outsys_posix.h"

#if defined(__linux__)

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Reads a list or a value into bytes, growing it while the answer does not fit.
template <typename Fn>
bool ReadGrowing(std::vector<char>& bytes, Fn read) {
    for (int nTry = 0; nTry < 8; ++nTry) {
        ssize_t n = read(nullptr, 0);
        if (n < 0) return false;
        bytes.resize(static_cast<std::size_t>(n));
        n = read(bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

}  // namespace

bool OutSysCopyAttributes(OutSysHandle h, const OutSysTarget& target) {
    // The old file itself, checked to be the one that was looked at: read through a descriptor
    // where the run may read it, else by its name (a file the run may only write).
    int hOld =
        open(target.szPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    const bool isLookedAt =
        hOld >= 0 ? fstat(hOld, &st) == 0 : lstat(target.szPath.c_str(), &st) == 0;
    if (!isLookedAt || st.st_dev != target.uDevice || st.st_ino != target.uInode) {
        if (hOld >= 0) close(hOld);
        return true;
    }
    const char* szOld = target.szPath.c_str();
    std::vector<char> names;
    const bool hasNames = ReadGrowing(names, [&](char* p, std::size_t n) {
        return hOld >= 0 ? flistxattr(hOld, p, n) : llistxattr(szOld, p, n);
    });
    std::vector<char> value;
    bool isOk = true;
    for (std::size_t i = 0; hasNames && i < names.size();) {
        const char* szName = &names[i];
        i += std::char_traits<char>::length(szName) + 1;
        if (ReadGrowing(value,
                        [&](char* p, std::size_t n) {
                            return hOld >= 0 ? fgetxattr(hOld, szName, p, n)
                                             : lgetxattr(szOld, szName, p, n);
                        }) &&
            fsetxattr(h, szName, value.data(), value.size(), 0) != 0 &&
            std::strcmp(szName, "system.posix_acl_access") == 0 && errno != ENOTSUP &&
            errno != EOPNOTSUPP)
            isOk = false;
    }
    if (hOld >= 0) close(hOld);
    return isOk;
}

bool OutSysDefaultAclMode(const OutSysFolder& folder, unsigned& uMode) {
    // The kernel's form: a 4-byte version (2), then 8-byte entries of a 16-bit tag, 16-bit
    // permissions and a 32-bit id, little-endian.
    unsigned char ab[4 + 8 * 1024];
    const char* szFolder = folder.szPath.empty() ? "." : folder.szPath.c_str();
    const ssize_t n = getxattr(szFolder, "system.posix_acl_default", ab, sizeof ab);
    if (n < 4 || ab[0] != 2 || (n - 4) % 8 != 0) return false;
    unsigned uOwner = 0, uGroup = 0, uMask = 8, uOther = 0;  // 8: no mask entry
    for (ssize_t i = 4; i < n; i += 8) {
        const unsigned uTag = ab[i] | static_cast<unsigned>(ab[i + 1]) << 8;
        const unsigned uPerm = ab[i + 2] & 7u;
        if (uTag == 0x01) uOwner = uPerm;
        if (uTag == 0x04) uGroup = uPerm;
        if (uTag == 0x10) uMask = uPerm;
        if (uTag == 0x20) uOther = uPerm;
    }
    const unsigned uGroupClass = uMask == 8 ? uGroup : uMask;
    uMode = (uOwner << 6 | uGroupClass << 3 | uOther) & 0666;
    return true;
}

#else

bool OutSysCopyAttributes(OutSysHandle, const OutSysTarget&) { return true; }

bool OutSysDefaultAclMode(const OutSysFolder&, unsigned&) { return false; }

#endif
