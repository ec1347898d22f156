#include "watch.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

std::vector<std::string> WaitingEventNames(int fdWatch) {
    std::vector<std::string> names;
    alignas(inotify_event) char ab[8192];
    for (ssize_t n; (n = read(fdWatch, ab, sizeof ab)) > 0;) {
        for (char* p = ab; p < ab + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            names.emplace_back(e->len == 0 ? "" : e->name);
        }
    }
    return names;
}

namespace {

// This process and what it starts from now on, on the CPU it is on, until the object goes;
// where the system refuses, wherever they were.
class PinnedToThisCpu {
public:
    PinnedToThisCpu() {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(sched_getcpu(), &cpus);
        CPU_ZERO(&cpusBefore);
        isPinned = sched_getaffinity(0, sizeof cpusBefore, &cpusBefore) == 0 &&
                   sched_setaffinity(0, sizeof cpus, &cpus) == 0;
    }
    ~PinnedToThisCpu() {
        if (isPinned) sched_setaffinity(0, sizeof cpusBefore, &cpusBefore);
    }
    PinnedToThisCpu(const PinnedToThisCpu&) = delete;
    PinnedToThisCpu& operator=(const PinnedToThisCpu&) = delete;

private:
    cpu_set_t cpusBefore;
    bool isPinned = false;
};

}  // namespace

int RunStoppingAt(const std::string& szProgram, const std::vector<std::string>& args,
                  const RunOptions& options, const std::string& szFolder,
                  const std::function<bool(const std::string&)>& IsStop,
                  const std::function<void(int, const std::string&)>& AtStop) {
    const int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fdWatch, 0);
    EXPECT_GE(inotify_add_watch(fdWatch, szFolder.c_str(), IN_CREATE | IN_MODIFY | IN_OPEN), 0)
        << szFolder;
    PinnedToThisCpu pinned;
    const pid_t pid = StartTool(szProgram, args, options);
    int nWait = 0;
    for (bool isDone = false; !isDone;) {
        pollfd pfd{fdWatch, POLLIN, 0};
        poll(&pfd, 1, 5);
        for (const std::string& szName : WaitingEventNames(fdWatch)) {
            if (!IsStop(szName)) continue;
            kill(pid, SIGSTOP);
            waitpid(pid, &nWait, WUNTRACED);
            isDone = !WIFSTOPPED(nWait);
            if (isDone) break;
            AtStop(pid, szName);
            WaitingEventNames(fdWatch);
            kill(pid, SIGCONT);
            break;
        }
        if (!isDone) isDone = waitpid(pid, &nWait, WNOHANG) == pid;
    }
    close(fdWatch);
    return nWait;
}
