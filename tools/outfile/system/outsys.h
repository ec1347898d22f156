// The system primitives that output files are built from, private to the output owner:
// outsys_posix*.cpp for POSIX hosts, outsys_windows.cpp for Windows; the build compiles one
// half. Each primitive does one thing of the system and reports by its result how it went; none
// of them decides what the run does next. That is the policy's job (outfile.cpp).
#pragma once

#include <cstddef>
#include <string>

// An open file: a POSIX descriptor, or a C runtime descriptor on Windows; -1 for none.
using OutSysHandle = int;
constexpr OutSysHandle kOutSysNone = -1;

enum OutSysKind {
    kOutSysMissing,     // no file of that name yet
    kOutSysRegular,     // a plain file
    kOutSysDevice,      // a device or a FIFO, written as it stands
    kOutSysDescriptor,  // one of the run's own open descriptors, named through /proc or /dev/fd
    kOutSysChanged,     // the open found another file than the look did
    kOutSysPlanted,     // another user's file or FIFO in a sticky folder that anyone may write
    kOutSysRefused,     // anything else: a folder, a socket, a link that may not be followed, a
                        // file this run may not write, a name that cannot be looked at
};

// What an output name leads to, as OutSysResolve found it: the open file, and the fields that
// fstat gave of it, which the checks before the rename compare the name with.
struct OutSysTarget {
    OutSysKind kind = kOutSysRefused;
    OutSysHandle h =
        kOutSysNone;     // the file, open for writing; for kOutSysDescriptor the run's own
    unsigned uMode = 0;  // the file's permission bits, owner and group (POSIX only)
    long long lUid = -1;
    long long lGid = -1;
    unsigned long long uDevice = 0;  // which file it is (POSIX only)
    unsigned long long uInode = 0;
};

// The folder that holds a target, open so that names in it are made, opened, renamed and
// removed relative to it: a name that fits as a whole also fits with a longer last part.
struct OutSysFolder {
    OutSysHandle h = kOutSysNone;  // the open folder where the host has such a thing
    std::string szPath;            // its name with a closing separator, "" for the working folder
    std::string szBase;            // the target's name in it
};

enum OutSysResult {
    kOutSysOk,
    kOutSysExists,  // the name is taken; for a lock: another program holds one
    kOutSysNoRoom,  // the file system is full: no free block, inode or quota
    kOutSysFailed,  // anything else
};

// The look: follows the name's links to the folder it ends in, which every later make, rename
// and removal is relative to, looks at the last part there without following a link, and opens
// a regular file or a device for writing, never through a link and without waiting (a FIFO
// waits for its reader), taking the target's fields from the open file. A link on /proc is the
// kernel's own and is followed by the kernel; a link of another user in a sticky folder that
// anyone may write is followed only when it is the folder owner's.
void OutSysResolve(const char* szName, OutSysTarget& target, OutSysFolder& folder);
void OutSysCloseFolder(OutSysFolder& folder);
// What stands under the target's name now, without following a link.
OutSysKind OutSysKindNow(const OutSysFolder& folder);
// Whether the name in the folder still leads, without a link, to the file opened, or is still
// free for a new name.
bool OutSysIsUnchanged(const OutSysFolder& folder, const OutSysTarget& target);
// Whether a new file of the run's can be given the target's owner and group without another
// user having a hold on it before it is in place (POSIX: the run's own file, of one of the run's
// groups; for root, any file but another user's in a sticky folder, where that user could
// rename the temporary file once it is theirs).
bool OutSysMayGiveOwner(const OutSysFolder& folder, const OutSysTarget& target);
// Whether files can be made in the folder but not renamed or removed (append-only), where the
// host can tell.
bool OutSysIsAppendOnly(const OutSysFolder& folder);

// Makes szTemp in the folder, exclusively, open for writing, and on POSIX hosts open to the
// run's user alone (0600) until OutSysGiveOldFile; on Windows it has what the folder gives a
// new file, and a console event removes it while it exists.
OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h);
// Gives the new file at h, once every byte of it is written (a write clears set-ID bits), what
// the old file at hOld lets in: its owner, group, extended attributes, its access ACL or none,
// and its bits (POSIX only). False where any of these cannot be given, or the old file's
// attribute list cannot be read whole: the file would let in others than the old one did. An
// attribute other than the access ACL that the file system or the run's rights refuse (a
// trusted.* one for a user) is left out, as a copy by hand would leave it. A new name (hOld
// kOutSysNone) gets uNewMode where the file system lets it (FAT has bits of its own).
bool OutSysGiveOldFile(OutSysHandle h, OutSysHandle hOld, const OutSysTarget& target,
                       unsigned uNewMode);
// The bits that a file made in the folder with 0666 would get: 0666 under the run's umask, or,
// where the folder has a default ACL, under that ACL instead, read through the open folder.
unsigned OutSysNewFileMode(const OutSysFolder& folder);
// Renames szTemp over the target's name in the same folder; for a new name (isNew) never over a
// file made there since, which gives kOutSysExists.
OutSysResult OutSysRename(const OutSysFolder& folder, const char* szTemp, bool isNew);
// Removes szName from the folder; false when it is still there.
bool OutSysRemove(const OutSysFolder& folder, const char* szName);

// Writes all n bytes at p: at the file's position, or from byte lAt on when lAt is given.
constexpr long long kOutSysHere = -1;
OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n,
                         long long lAt = kOutSysHere);
// The file's size and its permission bits (POSIX; 0 on Windows).
bool OutSysSize(OutSysHandle h, long long& lSize, unsigned& uMode);
// Gives the file the permission bits uMode again where a write cleared some (the set-ID bits)
// and the run may set them; nothing where it may not.
void OutSysRestoreMode(OutSysHandle h, unsigned uMode);
// Makes sure, without changing the file's size or a byte of it, that lNew bytes may be written
// over its lOld ones from the start without running out of room or past the file-size limit:
// the room for all lNew bytes is reserved where the file system can, and where writing over old
// bytes needs new room (a copy-on-write file system, blocks shared with another file) or
// nothing could be reserved for a file with holes, the file system must have room for the
// whole new content. False when that cannot be made sure of.
bool OutSysReserve(OutSysHandle h, long long lOld, long long lNew);
// Tries once to take an advisory lock on the whole file for writing (POSIX), which holds until
// the descriptor is closed: kOutSysExists while another run or program holds a lock on it,
// kOutSysOk once taken or where there are no such locks (a file system without them, and
// Windows, where a lock would hold back every other program's writes).
OutSysResult OutSysTryLock(OutSysHandle h);
bool OutSysTruncate(OutSysHandle h, long long lSize);
bool OutSysClose(OutSysHandle h);
// Waits about nMilliseconds, using no processor meanwhile; a signal may end it early.
void OutSysPause(int nMilliseconds);

// A write to a pipe whose reader has gone fails instead of ending the run; for a run's start.
void OutSysIgnoreBrokenPipe();
// Holds back every signal that would end the run, until OutSysLetSignals lets through, and so
// delivers, those that came meanwhile (POSIX); Windows, whose C runtime cannot hold a signal
// back, removes the temporary file at a console event meanwhile instead.
void OutSysHoldSignals();
void OutSysLetSignals();
// A signal is held back now that will end the run once it is let through: not one that the run
// was started to ignore, nor one it was started with blocked.
bool OutSysSignalWaiting();
