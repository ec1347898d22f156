// What the text-stream layer needs to know of an open stream from the system, so that it makes
// no system call of its own: the kind of file it is, from the system's fstat (to refuse a
// directory as input and to read a plain file to its size), and binary mode, so that the host
// converts no line end. filekind_posix.cpp and filekind_windows.cpp hold the two halves.
#pragma once

#include <cstdio>

enum FileKind {
    kFileMissing,  // no such name (or it cannot be looked at)
    kFileRegular,  // a plain file
    kFileDirectory,
    kFileOther,  // a device, a FIFO, a socket
};

// The kind of the file an open stream reads or writes; for a plain file also its size in bytes
// when plSize is given.
FileKind KindOfFile(std::FILE* file, long long* plSize = nullptr);

// Puts an open stream into binary mode where the host has a text mode (Windows); elsewhere
// every stream is binary already.
void MakeStreamBinary(std::FILE* file);
