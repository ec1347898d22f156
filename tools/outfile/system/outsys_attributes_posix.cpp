// What a replacement takes of the old file, on POSIX hosts: its owner and group, then on Linux
// its access ACL (or none) and its other extended attributes, read through the old file's
// descriptor, then its bits; and the bits a new file gets from its folder's default ACL.
#include "outsys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)

#include <cerrno>
#include <string>
#include <vector>

#include <sys/xattr.h>

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Reads a list or a value into bytes: Linux has none of more than 64 KB (E2BIG). The buffer's
// pages are touched only as far as the system fills them.
template <typename Fn>
bool ReadWhole(std::vector<char>& bytes, Fn read) {
    static char ab[65536];
    const ssize_t n = read(ab, sizeof ab);
    bytes.assign(ab, ab + (n > 0 ? n : 0));
    return n >= 0;
}

// The old file's access ACL on the new one, or none where the old one has none.
bool GiveAccessAcl(OutSysHandle h, OutSysHandle hOld) {
    std::vector<char> acl;
    if (ReadWhole(acl, [&](char* p, std::size_t n) { return fgetxattr(hOld, kAccessAcl, p, n); }))
        return fsetxattr(h, kAccessAcl, acl.data(), acl.size(), 0) == 0;
    if (OutSysIsUnsupported(errno) || errno != ENODATA) return OutSysIsUnsupported(errno);
    return fremovexattr(h, kAccessAcl) == 0 || errno == ENODATA || OutSysIsUnsupported(errno);
}

bool CopyAttributes(OutSysHandle h, OutSysHandle hOld) {
    if (!GiveAccessAcl(h, hOld)) return false;
    std::vector<char> names;
    if (!ReadWhole(names, [&](char* p, std::size_t n) { return flistxattr(hOld, p, n); }))
        return OutSysIsUnsupported(errno);
    std::vector<char> value;
    for (std::size_t i = 0; i < names.size();) {
        const std::string szName = &names[i];
        i += szName.size() + 1;
        if (szName == kAccessAcl) continue;
        if (ReadWhole(value, [&](char* p, std::size_t n) {
                return fgetxattr(hOld, szName.c_str(), p, n);
            }))
            static_cast<void>(fsetxattr(h, szName.c_str(), value.data(), value.size(), 0));
    }
    return true;
}

}  // namespace

bool OutSysDefaultAclMode(const OutSysFolder& folder, unsigned& uMode) {
    // Read through the open folder, opened again to be read where the run may list it, else
    // through its entry in /proc; in the kernel's form: a 4-byte version (2), then 8-byte
    // entries of a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian.
    const int h = openat(folder.h, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string szThrough = "/proc/self/fd/" + std::to_string(folder.h);
    std::vector<char> acl;
    const bool isRead = ReadWhole(acl, [&](char* p, std::size_t n) {
        return h >= 0 ? fgetxattr(h, "system.posix_acl_default", p, n)
                      : getxattr(szThrough.c_str(), "system.posix_acl_default", p, n);
    });
    if (h >= 0) close(h);
    if (!isRead) return false;
    const auto* ab = reinterpret_cast<const unsigned char*>(acl.data());
    const auto n = static_cast<ssize_t>(acl.size());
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

static bool CopyAttributes(OutSysHandle, OutSysHandle) { return true; }
bool OutSysDefaultAclMode(const OutSysFolder&, unsigned&) { return false; }

#endif

bool OutSysGiveOldFile(OutSysHandle h, const OutSysFolder& folder, const OutSysTarget& target) {
    const OutSysHandle hOld = target.h;
    unsigned uMode = 0;
    if (hOld == kOutSysNone && !OutSysDefaultAclMode(folder, uMode)) {
        const mode_t uMask = umask(0);
        umask(uMask);
        uMode = 0666 & ~static_cast<unsigned>(uMask);
    }
    if (hOld == kOutSysNone) {
        static_cast<void>(fchmod(h, static_cast<mode_t>(uMode)));
        return true;
    }
    struct stat stNew;
    if (fstat(h, &stNew) != 0) return false;
    const auto uid = static_cast<uid_t>(target.lUid);
    const auto gid = static_cast<gid_t>(target.lGid);
    if ((stNew.st_uid != uid || stNew.st_gid != gid) && fchown(h, uid, gid) != 0) return false;
    // After the owner, which clears file capabilities, and before the bits, which the access
    // ACL's mask would otherwise change.
    return CopyAttributes(h, hOld) && fchmod(h, static_cast<mode_t>(target.uMode)) == 0;
}
