// An output file, written whole or not at all. This is the one place that decides how an
// output is written; the text layer's output stream hands it bytes and then commits or
// abandons it.
//
// - A device, a FIFO or a descriptor's link such as /dev/stdout is written directly, as it
//   stands, and never removed.
// - A regular file, or a name not taken yet (on POSIX hosts symbolic links are followed, so
//   that a link stays a link and the file it leads to is the one replaced, except a link of
//   another user in a sticky folder that anyone may write, which fails the open; Windows
//   writes a link directly, as it stands), is written to a temporary file in the same folder:
//   "." + its name (cut to 200 bytes) + "." + six random characters, made exclusively and open
//   to the user alone, relative to the open folder so that any name that fits also fits its
//   temporary one. Once every byte is written it takes the old file's owner, group, extended
//   attributes and then permission bits (a file of another user becomes the user's own,
//   without set-ID bits; a new file what the folder gives any new file), and commit renames it
//   over the file. A late write error that the close reports fails the run.
// - Where no temporary file can be made (a read-only folder, a full inode table, ...), where it
//   runs out of room, where it cannot take the old file's owner, bits or access ACL, or where it
//   cannot be renamed over the file (a file of another user in a sticky folder, a file that is a
//   mount point of its own), a file that is there is written in place, but only at commit, with
//   the whole new content in hand (read back through the temporary file's own descriptor, never
//   by name); a new name fails instead. Under an advisory lock that other runs wait for, the
//   file-size limit is checked and the room made sure of first (OutSysReserve), so that neither
//   can stop the overwrite halfway and the old bytes stay when they fail. The bytes past the old
//   end go first, then the rest over the old ones from the start; then a longer old file is cut
//   to the new length, and set-ID bits that the writes cleared are given back where the user may.
//   A failed write cuts the file back to its old length.
// - While a temporary file exists, every signal that would end the run removes it and then
//   ends the run by the same signal; an exit() does too. The signals are held back while the
//   file is put in place, so a run stopped then ends just after, with the whole new file there
//   (POSIX hosts only: the Windows C runtime cannot hold a signal back). Signals the run was
//   started to ignore stay ignored, and those it was started with blocked stay blocked.
//
// Nothing is synced to the disk: the promise is the whole new file or the old one, not
// durability across a power cut. SIGKILL, which nothing can catch, can leave a temporary file,
// or mixed bytes in the middle of an in-place overwrite; so can an I/O error there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "outsys.h"

struct OutFile {
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    OutFile& operator=(OutFile&&) = default;  // a fresh, closed one, when an output is opened
    // An output that goes while still open is abandoned (OutFileAbandon), so that a stream can
    // be an ordinary local: what it made is removed, and no handler names it any more.
    ~OutFile();

    enum Mode { kClosed, kDirect, kReplace, kInPlace };
    Mode mode = kClosed;
    OutSysHandle h = kOutSysNone;  // the output, the temporary file, or the file written in place
    OutSysTarget target;
    OutSysFolder folder;
    std::string szTemp;               // the temporary file's name in the folder while it exists
    unsigned uNewMode = 0;            // the bits of a new file, set once it is whole
    bool hasFailed = false;           // a write has failed; commit then abandons
    std::size_t uTaken = 0;           // replacing: the bytes the temporary file has taken in
    std::vector<unsigned char> held;  // in place: the new content, written at commit
};

// Opens szName for writing as above; false, with nothing changed, when it cannot be.
bool OutFileOpen(OutFile& o, const char* szName);
bool OutFileIsOpen(const OutFile& o);
// Adds bytes to the output; false once any write has failed.
bool OutFileWrite(OutFile& o, const unsigned char* p, std::size_t n);
// Puts the new content in place; false, with the old file as it was, when any write, the close
// of the temporary file or the replacement fails, or a held-back signal is about to end the
// run. A file written in place is closed after its last byte: a late error that its close
// reports fails the run, but the new bytes are there.
bool OutFileCommit(OutFile& o);
// Drops the new content: what this run made is removed, the old file is left as it was.
void OutFileAbandon(OutFile& o);
