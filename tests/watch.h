// Watching a folder for a run's files with inotify (Linux), for the tests that stop a tool at a
// change it makes there.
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
// wake-up mostly takes over before the tool's next step, so it stops right after the change.
// Returns the run's wait status.
int RunStoppingAt(const std::string& szProgram, const std::vector<std::string>& args,
                  const RunOptions& options, const std::string& szFolder,
                  const std::function<bool(const std::string&)>& IsStop,
                  const std::function<void(int, const std::string&)>& AtStop);
