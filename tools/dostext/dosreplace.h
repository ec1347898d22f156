// Replacing an output file whole, or not at all.
//
// DosReplaceOpen looks at the output's name. When it is a regular file that this run may
// write, or a name that does not exist yet (symbolic links followed, so that a link stays a
// link and the file it leads to is the one replaced), it creates a temporary file in the
// folder of that file and returns it open for binary writing. The temporary file is made
// exclusively under a name no user's file or other run can hold ("." + the file's name + "."
// + six random characters) and takes the owner, group and permission bits of the file it
// replaces; a new file gets 0666 under the umask. DosReplaceCommit renames it over the file
// once every write and the close have succeeded; DosReplaceAbandon removes it. While it
// exists, SIGINT, SIGTERM, SIGHUP and SIGXFSZ (on Windows SIGINT, SIGTERM and SIGBREAK)
// remove it and then end the run by the same signal. Nothing is synced to the disk: the
// promise is the whole new file or the old one, not durability across a power cut.
//
// It returns no stream when the output is not a regular file (standard output, a device, a
// FIFO, a directory, /dev/stdout), when the file may not be written by this run, or when no
// temporary file can be made in its folder; the caller then writes in place.
#pragma once

#include <cstdio>
#include <string>

struct DosReplace {
    std::string szTarget;  // the regular file or free name written, links followed; empty
                           // when the output is anything else
    std::string szTemp;    // the temporary file while it exists, else empty
};

std::FILE* DosReplaceOpen(DosReplace& r, const char* szName);
// Renames the temporary file over the target; false, with the temporary file removed, when
// that fails or a handled signal has arrived and is about to end the run.
bool DosReplaceCommit(DosReplace& r);
// Removes the temporary file; the target is left as it was.
void DosReplaceAbandon(DosReplace& r);
