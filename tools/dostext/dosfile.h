// What kind of file a name or an open stream is, from the system's own calls: fstat on POSIX,
// the file attributes and the C runtime's fstat on Windows. The text-stream layer
// uses it to refuse a directory as input and to tell which outputs are plain files.
#pragma once

#include <cstdio>

enum DosFileKind {
    kDosMissing,    // no such name (or it cannot be looked at)
    kDosRegular,    // a plain file
    kDosDirectory,
    kDosLink,       // a symbolic link (only from DosKindOfName, which does not follow it)
    kDosOther,      // a device, a FIFO, a socket
};

#if defined(_WIN32)
// The kind of the name itself; a symbolic link is reported as a link, not followed. (POSIX
// code follows links with lstat itself, one step at a time.)
DosFileKind DosKindOfName(const char* szName);
#endif
// The kind of the file an open stream reads or writes; for a plain file also its size in bytes
// when plSize is given.
DosFileKind DosKindOfFile(std::FILE* file, long long* plSize = nullptr);
