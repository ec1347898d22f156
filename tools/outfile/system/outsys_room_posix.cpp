// Room for an in-place overwrite, on POSIX hosts, made sure of before the first old byte
// changes, and changing neither the file's size nor a byte of it. Linux reserves with
// fallocate(FALLOC_FL_KEEP_SIZE), elsewhere posix_fallocate fills the holes within the old
// length. Where writing over old bytes needs new room (btrfs, ZFS, bcachefs, blocks shared
// with another file as FIEMAP shows; every host but Linux), or nothing could be reserved and
// the file has holes, the file system must have room for the whole new content, asked for
// before anything is reserved; a reservation cut short gives back what it took.
#include "outsys.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

namespace {

// Room that a copy-on-write file system needs besides the data, for its records and the room it
// keeps for itself (which a small btrfs counts as free): generous, since neither is known.
constexpr long long kMetadataRoom = 4LL * 1024 * 1024;

enum Reserved { kReservedAll, kReservedNone, kNoRoom };

// Reserves room without moving the file's end: on Linux for lNew bytes, else (or where the
// file system cannot) for the lHead bytes within the file; tried again when a signal cuts it.
Reserved Reserve([[maybe_unused]] OutSysHandle h, [[maybe_unused]] long long lHead,
                 [[maybe_unused]] long long lNew) {
    int nError = ENOSYS;
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    do
        nError = lNew <= 0 || fallocate(h, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(lNew)) == 0
                     ? 0
                     : errno;
    while (nError == EINTR);
#endif
#if defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
    if (OutSysIsUnsupported(nError)) {
        do nError = lHead > 0 ? posix_fallocate(h, 0, static_cast<off_t>(lHead)) : 0;
        while (nError == EINTR);
    }
#endif
    return nError == 0 ? kReservedAll : OutSysIsUnsupported(nError) ? kReservedNone : kNoRoom;
}

// Whether writing over the file's old bytes may need blocks it does not have yet.
bool OverwriteNeedsRoom([[maybe_unused]] OutSysHandle h, [[maybe_unused]] long long lOld) {
#if defined(__linux__)
    struct statfs stFs;
    if (fstatfs(h, &stFs) != 0) return true;
    const auto uType = static_cast<std::uint32_t>(stFs.f_type);
    if (uType == 0x9123683Eu /* btrfs */ || uType == 0x2FC12FC1u /* zfs */ ||
        uType == 0xCA451A4Eu /* bcachefs */)
        return true;
    // Blocks shared with another file are copied at the first write.
    constexpr std::uint32_t kExtents = 32;
    alignas(fiemap) unsigned char abMap[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)];
    auto* pMap = reinterpret_cast<fiemap*>(abMap);
    for (std::uint64_t uStart = 0; uStart < static_cast<std::uint64_t>(lOld);) {
        std::memset(abMap, 0, sizeof abMap);
        pMap->fm_start = uStart;
        pMap->fm_length = static_cast<std::uint64_t>(lOld) - uStart;
        pMap->fm_extent_count = kExtents;
        // No map: not a file system that shares.
        if (ioctl(h, FS_IOC_FIEMAP, pMap) != 0 || pMap->fm_mapped_extents == 0) return false;
        for (std::uint32_t i = 0; i < pMap->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = pMap->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED) return true;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) return false;
            uStart = extent.fe_logical + extent.fe_length;
        }
    }
    return false;
#endif
    return true;
}

// Whether the first lLength bytes of the file may hold a hole: fewer blocks than bytes, or a
// hole that the file system shows (not every one can).
bool MayHaveHoles(OutSysHandle h, long long lLength) {
    if (lLength <= 0) return false;
    struct stat st;
    if (fstat(h, &st) != 0 || static_cast<long long>(st.st_blocks) * 512 < lLength) return true;
#if defined(SEEK_HOLE)
    const off_t lHole = lseek(h, 0, SEEK_HOLE);
    if (lHole >= 0) return lHole < static_cast<off_t>(lLength);
#endif
    return false;
}

bool HasRoomFor(OutSysHandle h, long long lBytes) {
    struct statvfs st;
    return fstatvfs(h, &st) == 0 && static_cast<unsigned long long>(st.f_bavail) * st.f_frsize >=
                                        static_cast<unsigned long long>(lBytes + kMetadataRoom);
}

}  // namespace

bool OutSysReserve(OutSysHandle h, long long lOld, long long lNew) {
    // Past the file-size limit a write would fail, or end the run by SIGXFSZ, halfway.
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<unsigned long long>(lNew) > static_cast<unsigned long long>(limit.rlim_cur))
        return false;
    // Asked for before anything is reserved, so that a refusal leaves no block taken.
    if (OverwriteNeedsRoom(h, lOld) && !HasRoomFor(h, lNew)) return false;
    const long long lHead = lNew < lOld ? lNew : lOld;
    const Reserved reserved = Reserve(h, lHead, lNew);
    if (reserved == kNoRoom) {
        // Cutting to its own length gives back what a reservation cut short took past the end.
        OutSysTruncate(h, lOld);
        return false;
    }
    return reserved == kReservedAll || !MayHaveHoles(h, lHead) || HasRoomFor(h, lNew);
}
