// The system primitives that output files are built from, private to the output owner, in a
// POSIX half and a Windows half. Each does one thing of the system and reports how it went;
// what the run does next is the policy's job (outfile.cpp).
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
    kOutSysRefused,     // anything else: a folder, a socket, a link not to follow, a file the
                        // run may not write
};

// What an output name leads to, as OutSysResolve found it: the open file and what fstat gave.
struct OutSysTarget {
    OutSysKind kind = kOutSysRefused;
    OutSysHandle h = kOutSysNone;  // the file, open to write; for kOutSysDescriptor the run's own
    unsigned uMode = 0;            // the file's permission bits, owner and group (POSIX only)
    long long lUid = -1;
    long long lGid = -1;
    unsigned long long uDevice = 0;  // which file it is (POSIX only)
    unsigned long long uInode = 0;
};

// The folder that holds a target, open so that names in it are made, renamed and removed
// relative to it: a name that fits as a whole also fits with a longer last part.
struct OutSysFolder {
    OutSysHandle h = kOutSysNone;  // the open folder where the host has one, closed by the policy
    std::string szPath;            // its name with a closing separator, "" for the working folder
    std::string szBase;            // the target's name in it
};

enum OutSysResult {
    kOutSysOk,
    kOutSysExists,  // the name is taken; for a lock: another program holds one
    kOutSysNoRoom,  // the file system is full: no free block, inode or quota
    kOutSysFailed,  // anything else
};

// The look: follows the name's links to the folder it ends in, looks at the last part there
// without following a link, and opens a regular file or a device for writing, never through a
// link and without waiting (a FIFO waits for its reader); the open file fills the target. A
// link on /proc is followed by the kernel; one of another user in a sticky folder that anyone
// may write is followed only when it is the folder owner's.
void OutSysResolve(const char* szName, OutSysTarget& target, OutSysFolder& folder);
// Whether the name still leads, with no link, to the file opened, or is free still for a new one;
// pKindNow gets what stands there.
bool OutSysIsUnchanged(const OutSysFolder& folder, const OutSysTarget& target,
                       OutSysKind* pKindNow = nullptr);
// Whether a new file can be given the target's owner and group with no other user's hold on it
// first (POSIX: the run's own file, of one of its groups; for root, any file but another
// user's in a sticky folder).
bool OutSysMayGiveOwner(const OutSysFolder& folder, const OutSysTarget& target);
// Whether files can be made in the folder but not renamed or removed, where the host can tell.
bool OutSysIsAppendOnly(const OutSysFolder& folder);

// Makes szTemp in the folder, exclusively, open for writing: on POSIX hosts open to the run's
// user alone (0600) until OutSysGiveOldFile; on Windows as the folder gives it.
OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h);
// Gives the new file at h, once it is whole, what the old file (target.h) lets in: its owner,
// group, extended attributes, access ACL or none, and bits (POSIX only); false where any cannot
// be given or the attribute list cannot be read whole (an attribute the system or the run's
// rights refuse, but the ACL, is left out, as a copy by hand would). A new name gets the bits a
// file made there with 0666 would get, under the umask or the default ACL of the open folder.
bool OutSysGiveOldFile(OutSysHandle h, const OutSysFolder& folder, const OutSysTarget& target);
// Renames szTemp over the target's name; for a new name never over one made since (kOutSysExists).
OutSysResult OutSysRename(const OutSysFolder& folder, const char* szTemp, bool isNew);
// Removes szName from the folder; false when it is still there.
bool OutSysRemove(const OutSysFolder& folder, const char* szName);

// Writes all n bytes at p: at the file's position, or from byte lAt on when lAt is given.
constexpr long long kOutSysHere = -1;
OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n,
                         long long lAt = kOutSysHere);
// The file's size and its permission bits (POSIX; 0 on Windows).
bool OutSysSize(OutSysHandle h, long long& lSize, unsigned& uMode);
// Gives the file the bits uMode again where a write cleared some and the run may set them.
void OutSysRestoreMode(OutSysHandle h, unsigned uMode);
// Makes sure, changing no byte and not the size, that lNew bytes may be written over the lOld
// ones without running out of room or past the file-size limit (outsys_room_posix.cpp).
bool OutSysReserve(OutSysHandle h, long long lOld, long long lNew);
// Tries once to lock the whole file for writing (POSIX), until it is closed: kOutSysExists while
// another program holds a lock, kOutSysOk once taken or where there are none (and on Windows).
OutSysResult OutSysTryLock(OutSysHandle h);
bool OutSysTruncate(OutSysHandle h, long long lSize);
bool OutSysClose(OutSysHandle h);
// Waits about nMilliseconds, using no processor meanwhile; a signal may end it early.
void OutSysPause(int nMilliseconds);

// A write to a pipe whose reader has gone fails instead of ending the run; for a run's start.
void OutSysIgnoreBrokenPipe();
// Holds back every signal that would end the run until OutSysLetSignals delivers those that
// came meanwhile (POSIX); Windows, which cannot hold one back, removes the temporary file at a
// console event meanwhile instead.
void OutSysHoldSignals();
void OutSysLetSignals();
// A signal is held back now that will end the run once let through (not one ignored or blocked
// when the run started).
bool OutSysSignalWaiting();

// Shared by the POSIX half: whether an error means a full file system (block, inode or quota)
// or no such call there; the bits the folder's default ACL gives a file made with 0666.
bool OutSysIsNoRoom(int nError);
bool OutSysIsUnsupported(int nError);
bool OutSysDefaultAclMode(const OutSysFolder& folder, unsigned& uMode);
