/*
 * Sets up file systems of a chosen size and fills them, so that tests can run a tool where room is
 * short. The mounting functions go through PrivateMounts first and stop if it gives false, so no
 * mount is made in the machine's own namespace. The filling functions then work on whatever file
 * system holds the path they are given. Failures come back in three ways: as false, as a text from
 * MountImage, or as a gtest failure. An ASSERT leaves only the function it stands in, so the
 * caller runs on unless it checks.
 */
#include "mounts.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "cli.h"

const char* const kNoSmallTmpfs =
    "cannot mount a small tmpfs here: that needs root, or user namespaces (unshare -r -m), which "
    "this machine does not allow";

namespace {

bool WriteProcFile(const char* szPath, const std::string& text) {
    int fd = open(szPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an id map in one write only, so a short write counts as failure and is not
    // continued.
    const bool isWritten = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return isWritten;
}

// A user namespace with a mount namespace in it, the user and group mapped to themselves: the
// process may mount in it, but keeps its ids, and the programs it starts have no capability.
bool OwnUserNamespace() {
    // Both ids are read before unshare: in a new user namespace without a map they would read as
    // the overflow id.
    const std::string szUid = std::to_string(geteuid());
    const std::string szGid = std::to_string(getegid());
    // The order matters: without privilege the kernel refuses gid_map until setgroups is denied.
    // For user 1000 the map is "1000 1000 1": id inside, id outside, and a count of one.
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
           WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", szUid + " " + szUid + " 1") &&
           WriteProcFile("/proc/self/gid_map", szGid + " " + szGid + " 1");
}

}  // namespace

bool PrivateMounts() {
    // Worked out once per process, and a false stays false. The kernel refuses CLONE_NEWUSER to a
    // process with several threads, so the first call belongs before any thread starts. The
    // private remount keeps later mounts from spreading back through shared mount points.
    static const bool isPrivate =
        (unshare(CLONE_NEWNS) == 0 || (geteuid() != 0 && OwnUserNamespace())) &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return isPrivate;
}

bool MountSmallTmpfs(const std::string& szPath, const char* szOptions) {
    // The folder must not exist yet: mkdir then fails, and nothing is mounted.
    return PrivateMounts() && mkdir(szPath.c_str(), 0755) == 0 &&
           mount("tmpfs", szPath.c_str(), "tmpfs", 0, szOptions) == 0;
}

void FillDevice(const std::string& szPath, off_t lLeave) {
    // A spare file of lLeave bytes is made first and removed last, since a full copy-on-write
    // file system cannot even cut a file short.
    const std::string szSpare = szPath + ".spare";
    int fdSpare = open(szSpare.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fdSpare, 0) << szSpare;
    static const char ab[4096] = {};
    // With lLeave 5000 this writes 4096 and then 904 bytes; with 0 the spare file stays empty.
    for (off_t lDone = 0; lDone < lLeave; lDone += static_cast<off_t>(sizeof ab))
        ASSERT_GT(write(fdSpare, ab,
                        std::min<std::size_t>(sizeof ab, static_cast<std::size_t>(lLeave - lDone))),
                  0);
    close(fdSpare);
    int fd = open(szPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << szPath;
    while (write(fd, ab, sizeof ab) > 0) {
    }
    // Single bytes use up what is left once a write of 4096 is refused.
    while (write(fd, ab, 1) > 0) {
    }
    // The filler's data must have its blocks before the spare file gives its own back, or late
    // allocation could eat into that room.
    fsync(fd);
    ASSERT_EQ(unlink(szSpare.c_str()), 0);
    syncfs(fd);
    close(fd);
}

void FillDeviceLeaving(const std::string& szPath, off_t lFree) {
    FillDevice(szPath, lFree);
    static const char ab[4096] = {};
    for (int nMore = 0; nMore < 8; ++nMore) {
        struct statvfs st;
        ASSERT_EQ(statvfs(szPath.c_str(), &st), 0) << szPath;
        // For example, 100 free blocks of 4096 with lFree 65536 give 344064 bytes too many, which
        // is 84 writes.
        const auto lOver = static_cast<off_t>(st.f_bavail * st.f_frsize) - lFree;
        // Up to one buffer too many is accepted, and so is less room than lFree.
        if (lOver <= static_cast<off_t>(sizeof ab)) return;
        const std::string szMore = szPath + ".more" + std::to_string(nMore);
        int fd = open(szMore.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool isFull = fd < 0;
        for (off_t lDone = 0; !isFull && lDone < lOver; lDone += static_cast<off_t>(sizeof ab))
            isFull = write(fd, ab,
                           std::min<std::size_t>(sizeof ab,
                                                 static_cast<std::size_t>(lOver - lDone))) <= 0;
        if (fd >= 0) {
            // Written out now, so that the next round's statvfs counts these blocks.
            fsync(fd);
            syncfs(fd);
            close(fd);
        }
        if (isFull) return;  // it shows room that cannot be written: as full as it gets
    }
    ADD_FAILURE() << "the free room of " << szPath << " does not come down to " << lFree;
}

void BindMount(const std::string& szFile, const std::string& szMountPoint) {
    ASSERT_TRUE(PrivateMounts() &&
                mount(szFile.c_str(), szMountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0)
        << szMountPoint;
}

std::string MountImage(const std::string& szImage, long long lBytes, const std::string& szType,
                       const std::string& szPath) {
    const std::string szMkfs = "/usr/sbin/mkfs." + szType;
    if (access(szMkfs.c_str(), X_OK) != 0) return szMkfs + " is not installed";
    if (!PrivateMounts()) return "cannot make a mount namespace here (needs CAP_SYS_ADMIN)";
    int fdImage = open(szImage.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fdImage < 0 || ftruncate(fdImage, lBytes) != 0) {
        if (fdImage >= 0) close(fdImage);
        return "cannot make " + szImage;
    }
    // mke2fs needs -F to work on a plain file without asking.
    const std::vector<std::string> args =
        szType == "btrfs" ? std::vector<std::string>{"-q", "--mixed", szImage}
                          : std::vector<std::string>{"-q", "-F", "-m", "0", szImage};
    RunResult r = RunHostProgram(szMkfs, args);
    if (r.nStatus != 0) {
        close(fdImage);
        return szMkfs + " failed: " + r.err;
    }
    std::string szWhy;
    int fdControl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // Another test may take the same free device at the same moment: then another is asked for.
    std::string szDevice;
    int fdLoop = -1;
    for (int nTry = 0; fdControl >= 0 && fdLoop < 0 && nTry < 20; ++nTry) {
        int nDevice = ioctl(fdControl, LOOP_CTL_GET_FREE);
        if (nDevice < 0) break;
        szDevice = "/dev/loop" + std::to_string(nDevice);
        fdLoop = open(szDevice.c_str(), O_RDWR | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<__u32>(fdImage);
        // The kernel frees the device at its last close, so after a failed mount the closes below
        // are enough to release it.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (fdLoop >= 0 && ioctl(fdLoop, LOOP_CONFIGURE, &config) != 0) {
            close(fdLoop);
            fdLoop = -1;
            if (errno != EBUSY) break;
        }
    }
    if (fdLoop < 0)
        szWhy = "no loop device can be set up here";
    else if (mkdir(szPath.c_str(), 0755) != 0 ||
             mount(szDevice.c_str(), szPath.c_str(), szType.c_str(), 0, nullptr) != 0)
        szWhy = "cannot mount " + szType + " here";
    // Closing is right after success too: the mount itself keeps the loop device, and the device
    // keeps the image open.
    for (int fd : {fdLoop, fdControl, fdImage})
        if (fd >= 0) close(fd);
    return szWhy;
}
