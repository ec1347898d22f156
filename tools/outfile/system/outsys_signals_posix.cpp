// Every signal disposition of a run, on POSIX hosts: SIGPIPE ignored from the start, so that a
// write to a pipe whose reader has gone fails like any other; and, while a commit runs, every
// signal held back, so that the policy can ask whether one came before its last step and let it
// end the run once the temporary file has gone. No handler is ever set: a signal that is let
// through does what it would have done, a core dump included.
#include "outsys.h"

#include <algorithm>
#include <csignal>
#include <iterator>

namespace {

sigset_t setBeforeHold;  // the mask the commit found, which OutSysLetSignals puts back
bool isHeld;

// Whether a signal ends the run at its default action: every one but those whose default is
// to be ignored or to stop the run, which stay free meanwhile.
bool EndsTheRun(int nSignal) {
    const int kaFree[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU};
    return std::find(std::begin(kaFree), std::end(kaFree), nSignal) == std::end(kaFree);
}

}  // namespace

void OutSysIgnoreBrokenPipe() {
    // Where it cannot be ignored, a broken pipe ends the run as it would anyway.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void OutSysHoldSignals() {
    if (isHeld) return;
    sigset_t set;
    sigfillset(&set);
    for (int nSignal = 1; nSignal < 128; ++nSignal)
        if (!EndsTheRun(nSignal)) sigdelset(&set, nSignal);
    isHeld = sigprocmask(SIG_BLOCK, &set, &setBeforeHold) == 0;
}

void OutSysLetSignals() {
    if (isHeld) sigprocmask(SIG_SETMASK, &setBeforeHold, nullptr);
    isHeld = false;
}

bool OutSysSignalWaiting() {
    sigset_t set;
    if (!isHeld || sigpending(&set) != 0) return false;
    // A signal that the run was started with blocked stays blocked, and one it was started to
    // ignore is dropped when let through: neither ends the run. The action is asked for only
    // of a signal that is there.
    for (int nSignal = 1; nSignal < 128; ++nSignal) {
        if (sigismember(&set, nSignal) != 1 || sigismember(&setBeforeHold, nSignal) == 1 ||
            !EndsTheRun(nSignal))
            continue;
        struct sigaction action {};
        if (sigaction(nSignal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) return true;
    }
    return false;
}
