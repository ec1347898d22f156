// What kind of file an open stream is, from the system's own fstat. The text-stream layer
// uses it to refuse a directory as input and to read a plain file to its size.
#pragma once

#include <cstdio>

enum FileKind {
    kFileMissing,    // no such name (or it cannot be looked at)
    kFileRegular,    // a plain file
    kFileDirectory,
    kFileOther,      // a device, a FIFO, a socket
};

// The kind of the file an open stream reads or writes; for a plain file also its size in bytes
// when plSize is given.
FileKind KindOfFile(std::FILE* file, long long* plSize = nullptr);
