// The extended attributes of a file that is replaced, on POSIX hosts: Linux copies every one
// that the old file has (the access ACL is one of them, system.posix_acl_access) to the new
// file through their descriptors. An attribute that the file system or the run's rights refuse
// (security.* or trusted.* for a user, a file system without attributes) is left out, as a
// copy by hand would leave it. Other hosts copy none.
#include "outsys_posix.h"

#if defined(__linux__)

#include <cerrno>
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

void OutSysCopyAttributes(OutSysHandle h, const OutSysTarget& target) {
    // The old file itself, checked to be the one that was looked at: read through a descriptor
    // where the run may read it, else by its name (a file the run may only write).
    int hOld = open(target.szPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    const bool isLookedAt = hOld >= 0 ? fstat(hOld, &st) == 0 : lstat(target.szPath.c_str(), &st) == 0;
    if (!isLookedAt || st.st_dev != target.uDevice || st.st_ino != target.uInode) {
        if (hOld >= 0) close(hOld);
        return;
    }
    const char* szOld = target.szPath.c_str();
    std::vector<char> names;
    const bool hasNames = ReadGrowing(names, [&](char* p, std::size_t n) {
        return hOld >= 0 ? flistxattr(hOld, p, n) : llistxattr(szOld, p, n);
    });
    std::vector<char> value;
    for (std::size_t i = 0; hasNames && i < names.size();) {
        const char* szName = &names[i];
        i += std::char_traits<char>::length(szName) + 1;
        if (ReadGrowing(value, [&](char* p, std::size_t n) {
                return hOld >= 0 ? fgetxattr(hOld, szName, p, n) : lgetxattr(szOld, szName, p, n);
            }))
            static_cast<void>(fsetxattr(h, szName, value.data(), value.size(), 0));
    }
    if (hOld >= 0) close(hOld);
}

#else

void OutSysCopyAttributes(OutSysHandle, const OutSysTarget&) {}

#endif
