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
    kOutSysOther,    // a device, a FIFO, a folder, a descriptor's link, or a name that cannot be looked at
};

// What an output name leads to, symbolic links followed where the host has them.
struct OutSysTarget {
    OutSysKind kind = kOutSysOther;
    std::string szPath;       // the file, or the free name, that the links end at
    bool isWritable = false;  // a regular file that this run may write
    unsigned uMode = 0;       // the file's permission bits, owner and group (POSIX only)
    long long lUid = -1;
    long long lGid = -1;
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

// Makes szTemp in the folder, exclusively, open for writing.
OutSysResult OutSysCreateTemp(const OutSysFolder& folder, const char* szTemp, OutSysHandle& h);
// Gives the new file the owner, group and bits of target; where the run may not give it the
// owner, it stays the user's own and loses its set-ID bits.
bool OutSysTakeOwnerAndMode(OutSysHandle h, const OutSysTarget& target);
// Renames szTemp over the target's name in the same folder.
bool OutSysRename(const OutSysFolder& folder, const char* szTemp);
// Removes szName from the folder (a whole path when the folder is not open). On POSIX safe to
// call from a signal handler.
void OutSysRemove(const OutSysFolder& folder, const char* szName);

// Opens a name that is not a regular file (a device, a FIFO) for writing, as it stands.
OutSysHandle OutSysOpenDirect(const char* szName);
// Opens a regular file for writing without changing a byte of it, or creates it when it is
// missing; isCreated tells which.
OutSysHandle OutSysOpenInPlace(const std::string& szPath, bool& isCreated);

// Writes all n bytes at p: at the file's position, or from byte lAt on when lAt is given.
constexpr long long kOutSysHere = -1;
OutSysResult OutSysWrite(OutSysHandle h, const unsigned char* p, std::size_t n, long long lAt = kOutSysHere);
// Reads the whole of szName in the folder.
bool OutSysReadFile(const OutSysFolder& folder, const char* szName, std::vector<unsigned char>& bytes);
bool OutSysSize(OutSysHandle h, long long& lSize);
// Makes sure that the file may grow to lNew bytes and that the room for them is there,
// without changing a byte of the first lOld: false, with the file left at lOld bytes, when
// the file-size limit or the file system does not allow it. True without a reservation
// where the file system cannot make one.
bool OutSysReserve(OutSysHandle h, long long lOld, long long lNew);
bool OutSysTruncate(OutSysHandle h, long long lSize);
bool OutSysClose(OutSysHandle h);

// Called once a run: from then on, every signal that would end the run by default (those that
// the run was started to ignore stay ignored) calls pfnCleanup first and then ends the run by
// itself, as it would have.
void OutSysCatchSignals(void (*pfnCleanup)());
// Holds those signals back until the matching OutSysLetSignals; nested pairs are counted.
void OutSysHoldSignals();
void OutSysLetSignals();
// A signal is held back now that will end the run once it is let through.
bool OutSysSignalWaiting();
