// The start and end of a run, for both drivers.
#include "cmdline.h"

#include <cstdlib>

#include "dostext.h"
#include "names.h"
#include "outfile.h"

namespace {

const char* szStdoutFailedNow = "";

}  // namespace

void StartRun(int& argc, char**& argv, const char* szStdoutFailed) {
    TakeSystemArguments(argc, argv);
    OutFileStartRun();
    szStdoutFailedNow = szStdoutFailed;
}

void SayWaiting(const char* szName) {
    DosPrintf(DosStderr(), "%s: waiting for another program to release the file\n", szName);
}

bool TellClosed(const char* szName, const DosClosed& closed) {
    DosOut& err = DosStderr();
    switch (closed.commit.fault) {
    case kOutFileOk:
    case kOutFileFailed: break;
    case kOutFileChanged:
        DosPrintf(err, "%s: another file took its place while it was written\n", szName);
        break;
    case kOutFileLocked:
        DosPrintf(err, "%s: still held by another program after %d seconds\n", szName,
                  kOutFileLockSeconds);
        break;
    case kOutFileLeft:
        DosPrintf(err, "%s: cannot remove the temporary file %s\n", szName,
                  closed.commit.szLeft.c_str());
        OutFileLetSignals();
        break;
    case kOutFilePlanted:
        DosPrintf(err, "%s: another user's file in a folder that anyone may write\n", szName);
        break;
    }
    return closed.isOk;
}

void EndRun(int nStatus) {
    // The stream's error is sticky: a write to standard output that failed earlier in the run
    // fails its close too.
    if (!DosCloseOut(DosStdout()).isOk) {
        DosPrintf(DosStderr(), "%s", szStdoutFailedNow);
        nStatus = 1;
    }
    std::exit(nStatus);
}
