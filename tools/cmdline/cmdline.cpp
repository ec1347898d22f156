// The start and end of a run, for both drivers.
#include "cmdline.h"

#include <cstdarg>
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

// NOLINTNEXTLINE(cert-dcl50-cpp): a printf-style message function
void Fail(const char* szFormat, ...) {
    std::va_list args;
    va_start(args, szFormat);
    DosVPrintf(DosStderr(), szFormat, args);
    va_end(args);
    EndRun(1);
}
