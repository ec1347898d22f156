// An output file, put in place whole or not at all, from the whole new content in hand. This is
// the one place that decides how an output is written: the text layer holds a stream's bytes
// and, when the stream is closed, hands them over in one call.
//
// The name is looked at first: on POSIX hosts its symbolic links are followed (at most 40, in
// its folders too), so that a link stays a link and the file it leads to is the one written;
// a link on /proc is followed by the kernel, its text not being always where it leads. In a
// sticky folder that anyone may write (such as /tmp) another user's link is never followed and
// another user's file or FIFO never written, unless the folder is theirs. The file is opened
// relative to its open folder, never through a link, and the open file tells its kind, owner,
// group and bits; a name that leads elsewhere by the open or the rename fails the run with the
// old file and whatever took its place as they were, but a plain file (another run's output)
// is looked at afresh, so that the last run wins.
//
// - A name for one of the run's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
//   written through that descriptor, after what the run wrote on it; another process's is
//   refused. A device or a FIFO (once its reader comes) is written as it stands.
// - A regular file, or a name not taken yet, is replaced: the bytes go to a temporary file in
//   the same folder, "." + the name (cut to 200 bytes) + "." + six random characters, made
//   exclusively and open to the user alone. Once whole, it takes the old file's owner, group,
//   extended attributes, access ACL (or none, where the old file had none, whatever the folder
//   would give a new file) and then permission bits (set-ID bits that the system drops without
//   an error fail the run), or what the folder gives any new file for a new name, and is
//   renamed over the name (a new name is never renamed over a file made since).
// - A file that is there is written in place instead, from the same bytes, where a replacement
//   could not let in exactly whom the old file let in (a file of another user, a group the user
//   is not in, an access ACL or an attribute list that cannot be copied whole), or cannot be made
//   or renamed over it (a read-only or append-only folder, no free inode or room, a file of
//   another user in a sticky folder, a file that is a mount point of its own). A new name fails
//   there instead. In place, the file is locked for writing (an advisory lock, tried without
//   waiting: while another program holds one, the run says so once and tries again, for at most
//   kOutFileLockSeconds), then the file-size limit is checked and the room reserved, so that
//   neither can stop the overwrite halfway; the bytes past the old end go first, then the rest
//   from the start; a longer old file is cut to the new length, and set-ID bits that the writes
//   cleared are given back where the user may. A write that fails cuts the file back.
// - Every signal that would end the run is held back while a file is replaced or written in
//   place, except during a lock wait; one that came meanwhile ends the run just before the
//   rename or the first byte in place, the temporary file removed, or just after, with the
//   whole new file (POSIX hosts; on Windows a console event removes the temporary file).
//   Signals ignored or blocked when the run started stay so.
//
// Nothing is synced to the disk: the promise is the whole new file or the old one, not
// durability across a power cut. SIGKILL can leave a temporary file, or mixed bytes in the
// middle of an in-place overwrite; so can an I/O error there.
#pragma once

#include <cstddef>
#include <string>

// How long an in-place commit tries for a lock that another program holds.
constexpr int kOutFileLockSeconds = 5;

enum OutFileFault {
    kOutFileOk,
    kOutFileFailed,   // the file cannot be written: it is as it was
    kOutFileChanged,  // another file took the name's place since it was looked at
    kOutFileLocked,   // another program held its lock on the file for kOutFileLockSeconds
    kOutFileLeft,     // a temporary file could not be removed again (szLeft names it)
    kOutFilePlanted,  // another user's file or FIFO in a sticky folder that anyone may write
};

struct OutFileOutcome {
    OutFileFault fault = kOutFileOk;
    std::string szLeft;  // the temporary file left behind, for kOutFileLeft
};

// Called once, with the output's name, when the commit has to wait for another program's lock.
using OutFileOnWait = void (*)(const char* szName);
// Puts the n bytes at p in place as the file szName, as above; every fault but kOutFileLeft
// leaves the old file as it was and nothing else behind. After kOutFileLeft the signals are
// still held, until OutFileLetSignals, so that the file can be named before one ends the run.
OutFileOutcome OutFilePut(const char* szName, const unsigned char* p, std::size_t n,
                          OutFileOnWait onWait);
// The signal dispositions a run starts with: a write to a pipe whose reader went just fails.
void OutFileStartRun();
void OutFileLetSignals();
