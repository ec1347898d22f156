// What a replacement takes of the old file, on POSIX hosts, so that it lets in exactly whom the
// old file let in: its owner and group, then on Linux its access ACL (or none, where the old
// file had none, so that an ACL the folder's default gave the new file goes) and its other
// extended attributes, read through the old file's descriptor, then its bits. An attribute
// other than the access ACL that the file system or the run's rights refuse (security.* or
// trusted.* for a user) is left out, as a copy by hand would leave it; an attribute list that
// cannot be read whole (Linux gives no list of more than 64 KB) sends the file to be written in
// place. A new file's bits are read from its folder's default ACL, where it has one, as the
// kernel would give them to a file made with 0666.
#include "outsys_posix.h"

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

// Reads a list or a value into bytes, as long as it is: its size is asked for first, and asked
// again while it grows between the two calls.
template <typename Fn>
bool ReadGrowing(std::vector<char>& bytes, Fn read) {
    for (int nTry = 0; nTry < 8; ++nTry) {
        ssize_t n = read(nullptr, 0);
        if (n < 0) return false;
        bytes.resize(static_cast<std::size_t>(n));
        if (n == 0) return true;
        n = read(bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// The old file's access ACL on the new one, or none where the old one has none.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the new file, then the old one
bool GiveAccessAcl(OutSysHandle h, OutSysHandle hOld) {
    std::vector<char> acl;
    if (ReadGrowing(acl, [&](char* p, std::size_t n) { return fgetxattr(hOld, kAccessAcl, p, n); }))
        return fsetxattr(h, kAccessAcl, acl.data(), acl.size(), 0) == 0;
    if (OutSysIsUnsupported(errno)) return true;  // no ACLs on this file system
    if (errno != ENODATA) return false;
    return fremovexattr(h, kAccessAcl) == 0 || errno == ENODATA || OutSysIsUnsupported(errno);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the new file, then the old one
bool CopyAttributes(OutSysHandle h, OutSysHandle hOld) {
    if (!GiveAccessAcl(h, hOld)) return false;
    std::vector<char> names;
    if (!ReadGrowing(names, [&](char* p, std::size_t n) { return flistxattr(hOld, p, n); }))
        return OutSysIsUnsupported(errno);
    std::vector<char> value;
    for (std::size_t i = 0; i < names.size();) {
        const std::string szName = &names[i];
        i += szName.size() + 1;
        if (szName == kAccessAcl) continue;
        if (ReadGrowing(value, [&](char* p, std::size_t n) {
                return fgetxattr(hOld, szName.c_str(), p, n);
            }))
            static_cast<void>(fsetxattr(h, szName.c_str(), value.data(), value.size(), 0));
    }
    return true;
}

}  // namespace

bool OutSysDefaultAclMode(const OutSysFolder& folder, unsigned& uMode) {
    // The kernel's form: a 4-byte version (2), then 8-byte entries of a 16-bit tag, 16-bit
    // permissions and a 32-bit id, little-endian.
    // Read through the open folder, opened again to be read where the run may list it, else
    // through its descriptor's entry in /proc: never by its name again.
    const int h = openat(folder.h, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string szThrough = "/proc/self/fd/" + std::to_string(folder.h);
    std::vector<char> acl;
    const bool isRead = ReadGrowing(acl, [&](char* p, std::size_t n) {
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

namespace {

bool CopyAttributes(OutSysHandle, OutSysHandle) { return true; }

}  // namespace

bool OutSysDefaultAclMode(const OutSysFolder&, unsigned&) { return false; }

#endif

bool OutSysGiveOldFile(OutSysHandle h, OutSysHandle hOld, const OutSysTarget& target,
                       unsigned uNewMode) {
    if (hOld == kOutSysNone) {
        static_cast<void>(fchmod(h, static_cast<mode_t>(uNewMode)));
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
