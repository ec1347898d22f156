// Every signal disposition of a run, on POSIX hosts: SIGPIPE ignored from the start, and while
// a commit runs every signal held back, so that one that came can end the run once the
// temporary file has gone. No handler is set: a signal let through does what it would have.
#include "outsys.h"

#include <csignal>

namespace {

sigset_t setBeforeHold;  // the mask the commit found, which OutSysLetSignals puts back
bool isHeld;

// The signals whose default is to be ignored or to stop the run, which stay free meanwhile:
// every other one that can be held ends the run at its default action.
const int kaFree[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU};

}  // namespace

void OutSysIgnoreBrokenPipe() {
    // Where it cannot be ignored, a broken pipe ends the run as it would anyway.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void OutSysHoldSignals() {
    if (isHeld) return;
    sigset_t set;
    sigfillset(&set);
    for (int nSignal : kaFree) sigdelset(&set, nSignal);
    isHeld = sigprocmask(SIG_BLOCK, &set, &setBeforeHold) == 0;
}

void OutSysLetSignals() {
    if (isHeld) sigprocmask(SIG_SETMASK, &setBeforeHold, nullptr);
    isHeld = false;
}

bool OutSysSignalWaiting() {
    sigset_t set;
    if (!isHeld || sigpending(&set) != 0) return false;
    // Only a held signal waits (a free one is delivered at once): one blocked at the start stays
    // blocked, one ignored is dropped when let through; the action is asked for only of these.
    for (int nSignal = 1; nSignal < 128; ++nSignal) {
        if (sigismember(&set, nSignal) != 1 || sigismember(&setBeforeHold, nSignal) == 1) continue;
        struct sigaction action {};
        if (sigaction(nSignal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) return true;
    }
    return false;
}
