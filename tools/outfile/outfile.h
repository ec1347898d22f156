// An output file, put in place whole or not at all, from the whole new content in hand. This is
// the one place that decides how an output is written: the text layer holds a stream's bytes
// and, when the stream is closed, hands them over in one call.
//
// The name is looked at first: on POSIX hosts its symbolic links are followed (at most 40, in
// its folders too), so that a link stays a link and the file it leads to is the one written,
// except a link of another user in a sticky folder that anyone may write (such as /tmp), which
// is never followed, whatever the host's own rule for such links is set to. Every open after
// the look is of the file looked at: made relative to its open folder, never through a link,
// and checked against the device and inode that the look found. A name that leads elsewhere by
// then fails the run with the old file and whatever took its place as they were.
//
// - A name for one of the run's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N) is written through that descriptor, after what the run wrote on it, and is
//   never reopened, truncated or removed. A device or a FIFO is written as it stands, never
//   created, truncated or removed.
// - A regular file, or a name not taken yet, is replaced: the bytes go to a temporary file in
//   the same folder, "." + the name (cut to 200 bytes) + "." + six random characters, made
//   exclusively and open to the user alone. Once whole, it takes the old file's owner, group,
//   extended attributes, access ACL (or none, where the old file had none, whatever the folder
//   would give a new file) and then permission bits, or what the folder gives any new file for a
//   new name, and is renamed over the name (a new name is never renamed over a file made since).
// - A file that is there is written in place instead, from the same bytes, where a replacement
//   could not let in exactly whom the old file let in (a file of another user, a group the user
//   is not in, an access ACL or an attribute list that cannot be copied whole), or cannot be made
//   or renamed over it (a read-only or append-only folder, no free inode or room, a file of
//   another user in a sticky folder, a file that is a mount point of its own). A new name fails
//   there instead: nothing is made that could not be removed again. In place, the file is locked
//   for writing (an advisory lock, tried without waiting: while another program holds one, the
//   run says so once and tries again, for at most kOutFileLockSeconds), then the file-size limit
//   is checked and the room reserved (OutSysReserve), so that neither can stop the overwrite
//   halfway; the bytes past the old end go first, then the rest over the old ones from the
//   start; a longer old file is cut to the new length, and set-ID bits that the writes cleared
//   are given back where the user may. A write that fails cuts the file back to its old length.
// - While a temporary file exists, every signal that would end the run removes it and then ends
//   the run by the same signal. The signals are held back while the file is put in place, so a
//   run stopped then ends just after, with the whole new file there, and a signal that came
//   before the first old byte changed ends the run with the old file (POSIX hosts only: the
//   Windows C runtime cannot hold a signal back). The handlers are there only while a commit
//   runs. Signals the run was started to ignore stay ignored, and those it was started with
//   blocked stay blocked.
//
// Nothing is synced to the disk: the promise is the whole new file or the old one, not
// durability across a power cut. SIGKILL, which nothing can catch, can leave a temporary file,
// or mixed bytes in the middle of an in-place overwrite; so can an I/O error there.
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
};

struct OutFileOutcome {
    OutFileFault fault = kOutFileOk;
    std::string szLeft;  // the temporary file left behind, for kOutFileLeft
};

// Called once, with the output's name, when the commit has to wait for another program's lock.
using OutFileOnWait = void (*)(const char* szName);

// Puts the n bytes at p in place as the file szName, as above; every fault but kOutFileLeft
// leaves the old file as it was and nothing else behind.
OutFileOutcome OutFilePut(const char* szName, const unsigned char* p, std::size_t n,
                          OutFileOnWait onWait);

// Sets the signal dispositions a run starts with: a write to a pipe whose reader has gone
// fails like any other write, instead of ending the run.
void OutFileStartRun();
