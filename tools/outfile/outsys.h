// The system primitives that output files are built from: outsys_posix.cpp for POSIX hosts,
// outsys_windows.cpp for Windows; the build compiles one of them. Each primitive does one
// thing of the system and reports by its result how it went; none of them decides what the
// run does next. That is the policy's job (outfile.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An open file: a POSIX descriptor, or a C runtime descriptor on Windows; -1 for none.
using OutSysHandle = int;
constexpr OutSysHandle kOutSysNone = -1;

enum OutSysKind {
    kOutSysMissing,  // no file of that name yet
    kOutSysRegular,  // a plain file
    kOutSysOther,    // a device, a FIFO, a folder, a descriptor's link, or a name that cannot be
                     // looked at
    kOutSysRefused,  // a link that this run may not follow (one of another user in a sticky folder)
};

// What an output name leads to, symbolic links followed where the host has them. A link in a
// sticky folder that anyone may write (such as /tmp) is followed only when it is the run's own
// or the folder owner's, whatever the host's own rule for such links is set to, so that a link
// planted by another user cannot aim the run at a file of its choosing.
struct OutSysTarget {
    OutSysKind kind = kOutSysOther;
    std::string szPath;       // the file, or the free name, that the links end at
    bool isWritable = false;  // a regular file that this run may write
    unsigned uMode = 0;       // the file's permission bits, owner and group (POSIX only)
    long long lUid = -1;
    long long lGid = -1;
    unsigned long long uDevice = 0;  // which file it is, to copy its attributes from (POSIX only)
    unsigned long long uInode = 0;
};

// The folder that holds a target, open so that names in it are made, renamed and removed
// relative to it: a name that fits as a whole also fits with a longer last part.
struct OutSysFolder {
    OutSysHandle h = kOutSysNone;  // the open folder where the host has such a thing
    std::string szPath;            // its name with a closing separator, "" for the working folder
    std::string szBase;            // the target's name in it
};

enum OutSysResult {
    kOutSysOk,
    kOutSysExists,  // the name is taken
    kOutSysNoRoom,  // the file system is full: no free block, inode or quota
    kOutSysFailed,  // anything else
};

void OutSysResolve(const char* szName, OutSysTarget& target);

bool OutSysOpenFolder(const std::string& szTarget, OutSysFolder& folder);
void OutSysCloseFolder(OutSysFolder& folder);

// Makes szTemp in the folder, exclusively, open for reading and writing, and on POSIX hosts
// open to the run's user alone (0600) until OutSysTakeOwnerAndMode; on Windows it has what the
// folder gives a new file.
OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h);
// Gives the new file, once every byte of it is written (a write clears set-ID bits), the
// owner, group, extended attributes (ACLs among them, where the host has them) and bits of
// target (POSIX only); where the run may not give it the owner, it stays the user's own and
// loses its set-user-ID bit, and where it may not give the group, its set-group-ID bit;
// attributes that the file system or the run's rights refuse are left out. False where the
// bits or the access ACL cannot be given: the file would be open to others in another way. A
// new name gets uNewMode where the file system lets it (FAT has bits of its own).
bool OutSysTakeOwnerAndMode(OutSysHandle h, const OutSysTarget& target, unsigned uNewMode);
// The bits that a file made in the folder with 0666 would get: 0666 under the run's umask, or,
// where the folder has a default ACL, under that ACL instead, as the kernel would do it.
unsigned OutSysNewFileMode(const OutSysFolder& folder);
// Renames szTemp over the target's name in the same folder.
bool OutSysRename(const OutSysFolder& folder, const char* szTemp);
// Removes szName from the folder (a whole path when the folder is not open). On POSIX safe to
// call from a signal handler.
void OutSysRemove(const OutSysFolder& folder, const char* szName);

// Opens a name that is not a regular file (a device, a FIFO) for writing, as it stands.
OutSysHandle OutSysOpenDirect(const char* szName);
// Opens a regular file that is there for writing, without changing a byte of it.
OutSysHandle OutSysOpenInPlace(const std::string& szPath);
// A second descriptor of the same open file.
OutSysHandle OutSysDuplicate(OutSysHandle h);

// Writes all n bytes at p: at the file's position, or from byte lAt on when lAt is given.
constexpr long long kOutSysHere = -1;
OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n,
                         long long lAt = kOutSysHere);
// Reads the first n bytes of the file back through its descriptor, which must be open for
// reading: nothing is read again by name.
bool OutSysReadBack(OutSysHandle h, std::size_t n, std::vector<unsigned char>& bytes);
// The file's size and its permission bits (POSIX; 0 on Windows).
bool OutSysSize(OutSysHandle h, long long& lSize, unsigned& uMode);
// Gives the file the permission bits uMode again where a write cleared some (the set-ID bits)
// and the run may set them; nothing where it may not.
void OutSysRestoreMode(OutSysHandle h, unsigned uMode);
// Makes sure, without changing the file's size or a byte of it, that lNew bytes may be written
// over its lOld ones from the start without running out of room or past the file-size limit:
// the room is reserved where the file system can, and where writing over old bytes needs new
// room (a copy-on-write file system, blocks shared with another file) or nothing could be
// reserved for a file with holes, the file system must have room for the whole new content.
// False when that cannot be made sure of.
bool OutSysReserve(OutSysHandle h, long long lOld, long long lNew);
// Takes an advisory lock on the whole file for writing (POSIX), waiting for another run's, or
// another program's POSIX lock on the file; it holds until the descriptor is closed. Programs
// that take no lock are not held back. False only where waiting failed; a file system without
// locks, and Windows, where a lock would hold back every other program's writes, go without.
bool OutSysLock(OutSysHandle h);
bool OutSysTruncate(OutSysHandle h, long long lSize);
bool OutSysClose(OutSysHandle h);

// Called once a run: from then on, every signal that would end the run by default (those that
// the run was started to ignore stay ignored, and those it was started with blocked stay
// blocked) calls pfnCleanup first and then ends the run by itself, as it would have.
void OutSysCatchSignals(void (*pfnCleanup)());
// Holds those signals back until the matching OutSysLetSignals; nested pairs are counted.
void OutSysHoldSignals();
void OutSysLetSignals();
// A signal is held back now that will end the run once it is let through; one that was
// blocked when the run started never will.
bool OutSysSignalWaiting();
