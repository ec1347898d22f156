// Watching a folder for a run's files with inotify (Linux), for the tests that stop a tool at a
// change it makes there, and a run whose standard error is read as it goes, for the tests that
// act on what it says or where the fault shim stops it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli.h"

// The names of the events waiting on fdWatch, which is open with IN_NONBLOCK, in their order;
// an event on the watched folder itself gives "". Returns at once when none is waiting.
std::vector<std::string> WaitingEventNames(int fdWatch);

// Starts a tool as StartTool does while szFolder is watched for IN_CREATE, IN_MODIFY and
// IN_OPEN. At each event whose name IsStop accepts, the tool is stopped by SIGSTOP and
// AtStop(pid, name) is called; then the events waiting (those of AtStop's own doing among them)
// are dropped and the tool goes on. The tool runs on this process's CPU, which the event's
// wake-up takes over before the tool's next step (this process goes first there under a
// real-time policy, where the system lets it), so it stops right after the change.
// Returns the run's wait status.
int RunStoppingAt(const std::string& szProgram, const std::vector<std::string>& args,
                  const RunOptions& options, const std::string& szFolder,
                  const std::function<bool(const std::string&)>& IsStop,
                  const std::function<void(int, const std::string&)>& AtStop);

// How a wait for a watched run came to its end: the run stopped, ended, or did neither in time.
enum WatchedEnd { kWatchedStopped, kWatchedEnded, kWatchedTimedOut };

// A tool started as StartTool starts it, but with its standard error on a pipe that is read while
// the run goes on. The options' szCwd, nUid and env are taken; the run's signals are all at
// their default and none blocked, its standard input and output are /dev/null. A run still
// going when the object goes is killed and waited for.
class WatchedRun {
public:
    WatchedRun(const std::string& szProgram, const std::vector<std::string>& args,
               const RunOptions& options);
    ~WatchedRun();
    WatchedRun(const WatchedRun&) = delete;
    WatchedRun& operator=(const WatchedRun&) = delete;
    int Pid() const { return pid; }
    // What the run has written on its standard error so far.
    const std::string& Err() const { return err; }
    // The wait status of its last stop, or of its end.
    int WaitStatus() const { return nWait; }
    // Reads standard error until the run stops (SIGSTOP), ends, or has done neither for
    // nSeconds. A run that timed out is killed and waited for, so that no test hangs on it;
    // once it has ended, all it wrote has been read.
    WatchedEnd Wait(int nSeconds);
    // Reads standard error until it holds szText; false when the run has closed it, or nSeconds
    // have gone, without it.
    bool WaitForErr(const std::string& szText, int nSeconds);

private:
    void ReadWaiting();
    void ReadToTheEnd();
    int pid = -1;
    int fdErr = -1;  // the pipe's end that is read, not waiting; -1 once the run closed it
    std::string err;
    int nWait = 0;
    bool isEnded = false;
};
