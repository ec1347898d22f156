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

void EndRun(int nStatus) {
    // The stream's error is sticky: a write to standard output that failed earlier in the run
    // fails its close too.
    if (!DosCloseOut(DosStdout())) {
        DosPrintf(DosStderr(), "%s", szStdoutFailedNow);
        nStatus = 1;
    }
    std::exit(nStatus);
}
