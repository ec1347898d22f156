// Runs the built tools as a user's shell would and captures what they print; the folders and
// files the tests use are in files.h.
#pragma once

#include <string>
#include <vector>

#include "files.h"

struct RunResult {
    int nStatus = -1;    // exit status, or 128 + signal number
    std::string out;     // standard output
    std::string err;     // standard error
    long lMaxRssKb = 0;  // peak resident size of the child, in KB
};

struct RunOptions {
    std::string szCwd;             // working folder; empty keeps the test's own
    std::string szStdinFile;       // file fed to standard input; empty gives /dev/null
    long lFileSizeLimit = -1;      // RLIMIT_FSIZE for the child (SIGXFSZ ignored), -1 for none
    long lOpenFileLimit = -1;      // RLIMIT_NOFILE for the child, -1 for none
    long lAddressSpaceLimit = -1;  // RLIMIT_AS for the child, in bytes, -1 for none
    int nUid = -1;  // user and group the child runs as (a root test only), -1 keeps the test's
    std::string szStdoutFile;  // file standard output goes to; empty gives a pipe, read into out
    bool isErrToOut = false;   // standard error into the same pipe as standard output (2>&1)
    bool hasNoReader = false;  // standard output is a pipe whose reader has gone (POSIX only)
    // Signals (POSIX): the child starts with every signal at its default and none blocked, but
    // nIgnoredSignal, SIGXFSZ under a file-size limit unless hasLimitSignal lets it end the run,
    // and pendingSignals, each blocked and already sent when the program starts.
    int nIgnoredSignal = 0;
    bool hasLimitSignal = false;
    std::vector<int>
        pendingSignals;            // blocked in the child and sent to it before it starts (POSIX)
    std::vector<std::string> env;  // "NAME=value" added to the child's environment (POSIX)
};

// The full names of the two tools the tests run: the programs of this build, or, where
// HEX_TOOLS_DIR is set, the programs of the same names in that folder. A tree whose tools are
// built for another CPU or with other flags sets it, with HEX_TOOL_EMULATOR, to run the test
// programs of a build for this machine on its tools.
std::string HexjoinPath();
std::string HexscribePath();

// Whether the tools run under an emulator (ToolCommand), which would not load a library of this
// machine's into them.
bool ToolsRunUnderAnEmulator();

// The command line that starts a built tool: the program and its arguments, or, where the tools
// are built for another CPU, the same under its emulator, since a program under qemu-user cannot
// start another foreign program by itself. The emulator is the build's own, or HEX_TOOL_EMULATOR
// where that is set (its words apart by '|'; empty for none). RunTool and StartTool use it; a
// test that starts a tool through a program of this machine (a shell, setpriv) gives it these
// words.
std::vector<std::string> ToolCommand(const std::string& szProgram,
                                     const std::vector<std::string>& args = {});

RunResult RunTool(const std::string& szProgram, const std::vector<std::string>& args,
                  const RunOptions& options = RunOptions());
#if !defined(_WIN32)
// Starts a tool as RunTool does, but with its standard streams on /dev/null, and returns at
// once with its process id, for a test that stops, signals and waits for it itself.
int StartTool(const std::string& szProgram, const std::vector<std::string>& args,
              const RunOptions& options);
// The same for a program of this machine: never under the emulator.
int StartHostProgram(const std::string& szProgram, const std::vector<std::string>& args,
                     const RunOptions& options);
#endif

// The same for a program of this machine, such as a peer tool: never under the emulator.
RunResult RunHostProgram(const std::string& szProgram, const std::vector<std::string>& args,
                         const RunOptions& options = RunOptions());

// RunTool with the folder dir as the working folder.
RunResult RunIn(const TempDir& dir, const std::string& szProgram,
                const std::vector<std::string>& args, RunOptions options = RunOptions());
