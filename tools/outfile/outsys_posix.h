// What the files of the POSIX half share among themselves; the rest of the code sees outsys.h.
#pragma once

#include "outsys.h"

// Copies the extended attributes of target (its ACL among them) to the file at h, where the
// host has them; each one that the file system or the run's rights refuse is left out, but for
// the access ACL: false when that cannot be given, since the bits alone would open the file
// to its group.
bool OutSysCopyAttributes(OutSysHandle h, const OutSysTarget& target);

// The permission bits that the folder's default ACL gives a file made with 0666; false where
// the folder has none (the umask then counts) or the host has no such ACLs.
bool OutSysDefaultAclMode(const OutSysFolder& folder, unsigned& uMode);
