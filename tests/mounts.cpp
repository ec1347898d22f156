#include "mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

bool PrivateMounts() {
    static const bool isPrivate = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return isPrivate;
}

bool MountSmallTmpfs(const std::string& szPath, const char* szOptions) {
    return PrivateMounts() && mkdir(szPath.c_str(), 0755) == 0 && mount("tmpfs", szPath.c_str(), "tmpfs", 0, szOptions) == 0;
}

void FillDevice(const std::string& szPath, off_t lLeave) {
    int fd = open(szPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << szPath;
    static const char ab[4096] = {};
    while (write(fd, ab, sizeof ab) > 0) {
    }
    while (write(fd, ab, 1) > 0) {
    }
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    ASSERT_GT(st.st_size, lLeave);
    ASSERT_EQ(ftruncate(fd, st.st_size - lLeave), 0);
    close(fd);
}

void BindMount(const std::string& szFile, const std::string& szMountPoint) {
    ASSERT_TRUE(PrivateMounts() && mount(szFile.c_str(), szMountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0)
        << szMountPoint;
}
