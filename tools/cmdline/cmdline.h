// The command line both tools read: options come first, each one argument that starts with
// '-', and the first argument that does not start so ends them; what follows are file names.
// An option's value is written into the same argument (-s32k), never in the next one.
#pragma once

#include <cstdarg>
#include <cstdlib>

#include "dostext.h"

// Each tool's own end of a run, in its driver: EndRunWith with its own message.
[[noreturn]] void EndRun(int nStatus);

// Flushes standard output, which can fail too: then szFailed goes to standard error, unless
// the failure was reported already, and the status is 1. Ends the run.
[[noreturn]] inline void EndRunWith(int nStatus, const char* szFailed, bool isReported = false) {
    if (!DosCloseOut(DosStdout()) && !isReported) {
        DosPrintf(DosStderr(), "%s", szFailed);
        nStatus = 1;
    }
    std::exit(nStatus);
}

// Prints a message on standard error and ends the run with status 1. Every message is a
// literal format at its call, checked against its arguments; outside input (an argument, a
// file name) is only ever an argument.
[[noreturn]] inline void Fail(const char* szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// NOLINTNEXTLINE(cert-dcl50-cpp): a printf-style message function
inline void Fail(const char* szFormat, ...) {
    std::va_list args;
    va_start(args, szFormat);
    DosVPrintf(DosStderr(), szFormat, args);
    va_end(args);
    EndRun(1);
}

// Calls onOption(szArg) for each leading option in turn and returns the index of the first
// argument that is not one (argc when every argument is). onOption may end the run.
template <typename OnOption>
int ForEachOption(int argc, char** argv, OnOption onOption) {
    int nArg = 1;
    while (nArg < argc && argv[nArg][0] == '-') onOption(argv[nArg++]);
    return nArg;
}
