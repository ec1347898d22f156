// What the files of the POSIX half share among themselves; the policy sees outsys.h alone.
#pragma once

#include "outsys.h"

// Whether nError means that the file system is full: no free block, inode or quota.
bool OutSysIsNoRoom(int nError);
// Whether nError means that the file system or the kernel has no such call or attribute.
bool OutSysIsUnsupported(int nError);

// The permission bits that the folder's default ACL gives a file made with 0666; false where
// the folder has none (the umask then counts) or the host has no such ACLs.
bool OutSysDefaultAclMode(const OutSysFolder& folder, unsigned& uMode);
