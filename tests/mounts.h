// File systems for the output-file tests, mounted in a mount namespace of the test process
// alone, so that nothing stays mounted on the machine whatever happens (Linux). As root, or
// for an ordinary user where the machine allows user namespaces (as `unshare -r -m` needs):
// the test process then makes a user namespace of its own, in which its user and group are
// mapped to themselves, so that it may mount a tmpfs while it, and the tools it starts, stay
// that ordinary user. Image file systems on loop devices need root.
#pragma once

#include <sys/types.h>

#include <string>

// Why a test that needs a small tmpfs skips where MountSmallTmpfs cannot make one.
extern const char* const kNoSmallTmpfs;

// The test process's own mount namespace (in a user namespace of its own where it is not
// root); false where the test may not make one.
bool PrivateMounts();
// A small tmpfs at szPath, made for it; false where the test may not mount.
bool MountSmallTmpfs(const std::string& szPath, const char* szOptions = "size=64k");
// Fills the file system that holds szPath, with a file of that name, up to its last block or
// to lLeave bytes below it.
void FillDevice(const std::string& szPath, off_t lLeave = 0);
// FillDevice, and then more files beside szPath while the file system still shows more than
// about lFree bytes free and takes them: a copy-on-write file system shows more free room than
// the spare file gave back.
void FillDeviceLeaving(const std::string& szPath, off_t lFree);
// szFile bind-mounted over szMountPoint.
void BindMount(const std::string& szFile, const std::string& szMountPoint);
// A file system of szType (btrfs, mixed as a small one is; ext2, without blocks kept for
// root) made by its mkfs program in a sparse image of lBytes in szImage, and mounted at szPath
// through a loop device that goes with the mount; "" when it is mounted, else why it could
// not be.
std::string MountImage(const std::string& szImage, long long lBytes, const std::string& szType,
                       const std::string& szPath);
