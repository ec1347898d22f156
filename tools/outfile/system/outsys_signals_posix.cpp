// Every signal disposition of a run, on POSIX hosts: SIGPIPE ignored from the start, so that a
// write to a pipe whose reader has gone fails like any other; and, only while a commit runs,
// the handlers that remove its temporary file before the signal ends the run, and the holding
// back of signals while a file is put in place.
#include "outsys.h"

#include <csignal>

namespace {

// Every signal whose default action ends the process, but KILL and STOP, which cannot be
// caught; the real-time signals are added at run time.
const int kaSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(__linux__)
    SIGSTKFLT, SIGPOLL, SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};

constexpr int kMaxSignal = 128;
bool isCaught[kMaxSignal];     // the handler is set and the signal would end the run
bool isInstalled[kMaxSignal];  // the handler is set; aOld holds what it replaced
struct sigaction aOld[kMaxSignal];
sigset_t setBeforeHold;
int nHolds;
void (*volatile pfnCleanupNow)();

template <typename Fn>
void EachSignal(Fn fn) {
    for (int nSignal : kaSignals)
        if (nSignal > 0 && nSignal < kMaxSignal) fn(nSignal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int nSignal = SIGRTMIN; nSignal <= SIGRTMAX && nSignal < kMaxSignal; ++nSignal)
        fn(nSignal);
#endif
}

const sigset_t& HandledSet() {
    static const sigset_t set = [] {
        sigset_t setAll;
        sigemptyset(&setAll);
        EachSignal([&setAll](int nSignal) { sigaddset(&setAll, nSignal); });
        return setAll;
    }();
    return set;
}

// Cleans up, then lets the signal end the run as it would have, with a core dump where it
// makes one.
void CleanUpAndDie(int nSignal) {
    if (void (*pfn)() = pfnCleanupNow) pfn();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Nothing is left to do if one of these fails: the run ends by the signal or goes on.
    static_cast<void>(sigaction(nSignal, &action, nullptr));
    // raise() returns: the signal is held back while its handler runs, and ends the run
    // when it is let through.
    static_cast<void>(raise(nSignal));
    sigset_t set;  // cppcheck-suppress unreachableCode
    sigemptyset(&set);
    sigaddset(&set, nSignal);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

}  // namespace

void OutSysIgnoreBrokenPipe() {
    // Where it cannot be ignored, a broken pipe ends the run as it would anyway.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void OutSysCatchSignals(void (*pfnCleanup)()) {
    pfnCleanupNow = pfnCleanup;
    // A signal that the run was started with blocked stays blocked for the whole run, so it can
    // never end it, and it is not counted among those that stop a commit: the mask is read
    // before the signals are held back here.
    sigset_t setAtStart;
    sigemptyset(&setAtStart);
    sigprocmask(SIG_BLOCK, nullptr, &setAtStart);
    // One call a signal sets the handler and reads what was there; a signal that was ignored
    // gets its old action back. They are held back meanwhile, so that one the run was started
    // to ignore cannot reach the handler in between (it is dropped when ignored again).
    struct sigaction action {};
    action.sa_handler = CleanUpAndDie;
    action.sa_mask = HandledSet();
    OutSysHoldSignals();
    EachSignal([&action, &setAtStart](int nSignal) {
        isInstalled[nSignal] = sigaction(nSignal, &action, &aOld[nSignal]) == 0;
        isCaught[nSignal] = isInstalled[nSignal];
        if (isInstalled[nSignal] && aOld[nSignal].sa_handler == SIG_IGN) {
            sigaction(nSignal, &aOld[nSignal], nullptr);
            isInstalled[nSignal] = isCaught[nSignal] = false;
        }
        if (sigismember(&setAtStart, nSignal) == 1) isCaught[nSignal] = false;
    });
    OutSysLetSignals();
}

void OutSysReleaseSignals() {
    OutSysHoldSignals();
    EachSignal([](int nSignal) {
        if (isInstalled[nSignal]) sigaction(nSignal, &aOld[nSignal], nullptr);
        isInstalled[nSignal] = isCaught[nSignal] = false;
    });
    pfnCleanupNow = nullptr;
    OutSysLetSignals();
}

void OutSysHoldSignals() {
    if (nHolds++ > 0) return;
    sigprocmask(SIG_BLOCK, &HandledSet(), &setBeforeHold);
}

void OutSysLetSignals() {
    if (nHolds > 0 && --nHolds == 0) sigprocmask(SIG_SETMASK, &setBeforeHold, nullptr);
}

bool OutSysSignalWaiting() {
    sigset_t set;
    if (sigpending(&set) != 0) return false;
    bool isWaiting = false;
    EachSignal([&](int nSignal) {
        if (isCaught[nSignal] && sigismember(&set, nSignal) == 1) isWaiting = true;
    });
    return isWaiting;
}
