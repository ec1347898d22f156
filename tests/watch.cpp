/*
 * Runs a tool as a child process and lets a test step in while it runs. One way watches a folder
 * through inotify and halts the tool with SIGSTOP at events the caller picks, so a callback can
 * act before SIGCONT. The other keeps the child in an object that gathers its standard error
 * through a non-blocking pipe and reports whether it stopped, ended or ran out of time. Both reap
 * the child with waitpid and keep its raw wait status.
 */
#include "watch.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

// Reads until the queue is empty, so the descriptor must be non-blocking: on a blocking one the
// last read would wait for another event.
std::vector<std::string> WaitingEventNames(int fdWatch) {
    std::vector<std::string> names;
    alignas(inotify_event) char ab[8192];
    for (ssize_t n; (n = read(fdWatch, ab, sizeof ab)) > 0;) {
        for (char* p = ab; p < ab + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Records vary in length: len counts the name with its padding NULs, and is 0 for an
            // event on the watched folder itself, which is listed as "".
            p += sizeof(inotify_event) + e->len;
            names.emplace_back(e->len == 0 ? "" : e->name);
        }
    }
    return names;
}

namespace {

// This process and what it starts from now on, on the CPU it is on, until the object goes;
// where the system refuses, wherever they were. Meanwhile this process runs, where the system
// lets it, under a real-time policy that what it starts does not inherit: the wake-up of an
// event then takes the CPU from the tool at once, where a busy machine's scheduler would let the
// tool run out its time slice first, past the change.
class PinnedToThisCpu {
public:
    PinnedToThisCpu() {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(sched_getcpu(), &cpus);
        CPU_ZERO(&cpusBefore);
        isPinned = sched_getaffinity(0, sizeof cpusBefore, &cpusBefore) == 0 &&
                   sched_setaffinity(0, sizeof cpus, &cpus) == 0;
        nPolicyBefore = sched_getscheduler(0);
        const sched_param first{sched_get_priority_min(SCHED_FIFO)};
        // The old policy and parameters are read before the switch; if any step fails, isFirst
        // stays false and the destructor leaves the policy alone.
        isFirst = nPolicyBefore >= 0 && sched_getparam(0, &paramBefore) == 0 &&
                  sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &first) == 0;
    }
    ~PinnedToThisCpu() {
        if (isFirst) sched_setscheduler(0, nPolicyBefore, &paramBefore);
        if (isPinned) sched_setaffinity(0, sizeof cpusBefore, &cpusBefore);
    }
    PinnedToThisCpu(const PinnedToThisCpu&) = delete;
    PinnedToThisCpu& operator=(const PinnedToThisCpu&) = delete;

private:
    cpu_set_t cpusBefore;
    bool isPinned = false;
    int nPolicyBefore = -1;
    sched_param paramBefore{};
    bool isFirst = false;
};

}  // namespace

// Returns the wait status of the ended tool. The watch and the pinning both come before the start,
// so that the first events are queued and the child inherits the CPU.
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
        // The wait ends after 5 ms even without an event, so that the end of a tool that touches
        // nothing more is still noticed.
        poll(&pfd, 1, 5);
        for (const std::string& szName : WaitingEventNames(fdWatch)) {
            if (!IsStop(szName)) continue;
            kill(pid, SIGSTOP);
            // Waits until the stop has taken effect. A tool that ended before the signal came is
            // reaped here instead, and must not be waited for again below.
            waitpid(pid, &nWait, WUNTRACED);
            isDone = !WIFSTOPPED(nWait);
            if (isDone) break;
            AtStop(pid, szName);
            // Drops what queued up until now, including events from AtStop's own changes, which
            // could otherwise cause another stop.
            WaitingEventNames(fdWatch);
            kill(pid, SIGCONT);
            break;
        }
        if (!isDone) isDone = waitpid(pid, &nWait, WNOHANG) == pid;
    }
    close(fdWatch);
    return nWait;
}

WatchedRun::WatchedRun(const std::string& szProgram, const std::vector<std::string>& args,
                       const RunOptions& options) {
    // Everything the child needs is made before the fork: it only makes system calls then.
    std::vector<std::string> words = ToolCommand(szProgram, args);
    // These pointers lead into the strings of words and added, which must stay unchanged until
    // execve.
    std::vector<char*> argv;
    for (std::string& szWord : words) argv.push_back(&szWord[0]);
    argv.push_back(nullptr);
    std::vector<std::string> added = options.env;
    std::vector<char*> envp;
    for (char** ppsz = environ; *ppsz; ++ppsz) envp.push_back(*ppsz);
    for (std::string& szVariable : added) envp.push_back(&szVariable[0]);
    envp.push_back(nullptr);
    int afd[2];
    if (pipe2(afd, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the run's standard error";
        isEnded = true;
        return;
    }
    pid = fork();
    if (pid == 0) {
        if (!options.szCwd.empty() && chdir(options.szCwd.c_str()) != 0) _exit(126);
        const int fdNull = open("/dev/null", O_RDWR);
        if (fdNull < 0 || dup2(fdNull, 0) < 0 || dup2(fdNull, 1) < 0 || dup2(afd[1], 2) < 0)
            _exit(126);
        for (int fd = 3; fd < 64; ++fd) close(fd);
        // Ignored signals and the signal mask outlast execve, so both are reset for the tool to
        // start with the defaults.
        for (int nSignal = 1; nSignal < NSIG; ++nSignal) signal(nSignal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Groups go first and the user last: after setuid the process would no longer have the
        // right to change its groups.
        if (options.nUid >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.nUid)) != 0 ||
             setuid(static_cast<uid_t>(options.nUid)) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // With this copy of the write end left open, the reader would never see the end of the stream.
    close(afd[1]);
    fdErr = afd[0];
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        // Keeps the destructor from calling kill with pid -1, which would signal every process
        // this one may reach.
        isEnded = true;
    }
    fcntl(fdErr, F_SETFL, O_NONBLOCK);
}

WatchedRun::~WatchedRun() {
    if (!isEnded) {
        kill(pid, SIGKILL);
        waitpid(pid, &nWait, 0);
    }
    if (fdErr >= 0) close(fdErr);
}

void WatchedRun::ReadWaiting() {
    char ab[4096];
    ssize_t n = 0;
    while (fdErr >= 0 && (n = read(fdErr, ab, sizeof ab)) > 0)
        err.append(ab, static_cast<std::size_t>(n));
    // A read of 0 means that every write end is closed; -1, as when nothing is waiting yet, leaves
    // the pipe open for later calls.
    if (fdErr >= 0 && n == 0) {
        close(fdErr);
        fdErr = -1;
    }
}

void WatchedRun::ReadToTheEnd() {
    // The run has ended: its end of the pipe has closed, unless something it started holds it.
    for (int nTry = 0; nTry < 1000 && fdErr >= 0; ++nTry) {
        pollfd pfd{fdErr, POLLIN, 0};
        poll(&pfd, 1, 5);
        ReadWaiting();
    }
}

// A stopped run is not ended: after a SIGCONT, Wait can be called again. Once the run has ended,
// further calls return kWatchedEnded at once, even after a timeout.
WatchedEnd WatchedRun::Wait(int nSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (!isEnded) {
        ReadWaiting();
        if (waitpid(pid, &nWait, WUNTRACED | WNOHANG) == pid) {
            if (WIFSTOPPED(nWait)) return kWatchedStopped;
            isEnded = true;
            ReadToTheEnd();
            return kWatchedEnded;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &nWait, 0);
            isEnded = true;
            ReadToTheEnd();
            return kWatchedTimedOut;
        }
        // Once standard error has closed, fdErr is -1, which poll ignores, so this is then just a
        // pause of 2 ms.
        pollfd pfd{fdErr, POLLIN, 0};
        poll(&pfd, 1, 2);
    }
    return kWatchedEnded;
}

// Searches all the text gathered so far, so a match from before the call counts. The search comes
// before the check for a closed pipe, so that last words are still found.
bool WatchedRun::WaitForErr(const std::string& szText, int nSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (ReadWaiting(); err.find(szText) == std::string::npos; ReadWaiting()) {
        if (fdErr < 0 || std::chrono::steady_clock::now() > end) return false;
        pollfd pfd{fdErr, POLLIN, 0};
        poll(&pfd, 1, 10);
    }
    return true;
}
