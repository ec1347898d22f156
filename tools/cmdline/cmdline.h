// The command line both tools read, and the start and end of their runs: options come first,
// each one argument that starts with '-', and the first argument that does not start so ends
// them; what follows are file names. An option's value is written into the same argument
// (-s32k), never in the next one.
#pragma once

#include <cstdarg>

#include "dostext.h"

// Starts a run, the first thing main does: the arguments as the system gives them (in UTF-8 on
// Windows), the signal dispositions a run starts with, and the message that a failure of
// standard output gets when the run ends.
void StartRun(int& argc, char**& argv, const char* szStdoutFailed);

// Ends the run with nStatus, once standard output is flushed and closed: where that fails, the
// message given to StartRun goes to standard error and the status is 1.
[[noreturn]] void EndRun(int nStatus);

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

// Says once, on standard error, that the commit of the file szName waits for another program's
// lock: the onWait of DosCloseOut.
void SayWaiting(const char* szName);

// Tells, on a line of its own on standard error, a fault of the close of the file szName that
// the tool's own message would not tell (DosClosed), and lets the signals through once a
// temporary file left behind is named. Returns closed.isOk; when false, the caller gives the
// tool's own message that the file could not be written.
bool TellClosed(const char* szName, const DosClosed& closed);

// Calls onOption(szArg) for each leading option in turn and returns the index of the first
// argument that is not one (argc when every argument is). onOption may end the run.
template <typename OnOption>
int ForEachOption(int argc, char** argv, OnOption onOption) {
    int nArg = 1;
    while (nArg < argc && argv[nArg][0] == '-') onOption(argv[nArg++]);
    return nArg;
}
