// How an output file is put in place from its whole new content: replaced through a temporary
// file, written in place, or written through a descriptor or to a device as it stands, and
// whatever this run made removed on a failure or a signal. The system calls are in the halves
// under system/.
#include "outfile.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "outsys.h"

namespace {

// ---- what a signal removes ------------------------------------------------------------------

// The temporary file is named here while it exists, through one atomic pointer, which the
// handler reads from a signal or, on Windows, from a thread of its own: it sees the whole of a
// change or none of it, and whoever takes the pointer first (the run or the handler) is the one
// that removes the file. It is set and taken with the signals held back where the host can.
struct PendingFile {
    const OutSysFolder* pFolder;
    const char* szName;
};
PendingFile pendingFile;
std::atomic<const PendingFile*> apPending{nullptr};
static_assert(std::atomic<const PendingFile*>::is_always_lock_free, "a signal handler reads it");

void RemovePending() {
    if (const PendingFile* p = apPending.exchange(nullptr)) OutSysRemove(*p->pFolder, p->szName);
}

// ---- one commit -----------------------------------------------------------------------------

// What a step of the commit came to; kStepInPlace: the file is to be written in place instead.
enum Step { kStepOk, kStepFailed, kStepChanged, kStepLocked, kStepLeft, kStepInPlace };

struct Commit {
    const char* szName;
    const unsigned char* p;
    std::size_t n;
    OutFileOnWait onWait;
    OutSysTarget target;
    OutSysFolder folder;
    std::string szTemp;  // the temporary file's name in the folder while it exists
    std::string szLeft;  // a temporary file that could not be removed
    bool* pisWaitSaid;   // the waiting line has been printed, in this try or an earlier one
};

bool IsNew(const Commit& c) { return c.target.kind == kOutSysMissing; }

// Six characters that differ from run to run and call to call; the exclusive create, not the
// randomness, is what keeps two names apart.
std::string RandomSuffix() {
    static std::uint64_t uState = [] {
        int nLocal = 0;  // its address differs from run to run where the stack is placed at random
        auto uTime =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        auto uTick =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return reinterpret_cast<std::uintptr_t>(&nLocal) * 0x9E3779B97F4A7C15u ^ uTime ^
               (uTick << 17);
    }();
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string szSuffix;
    for (int i = 0; i < 6; ++i) {
        uState += 0x9E3779B97F4A7C15u;
        std::uint64_t z = uState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        szSuffix.push_back(kChars[z % (sizeof kChars - 1)]);
    }
    return szSuffix;
}

// A temporary file beside the target, known to the signal handler from its first moment. A long
// name is cut, so that the temporary name still fits in a folder entry.
OutSysResult MakeTemp(Commit& c, OutSysHandle& h) {
    const std::string szBase = c.folder.szBase.substr(0, 200);
    for (int nTry = 0; nTry < 100; ++nTry) {
        c.szTemp = "." + szBase + "." + RandomSuffix();
        OutSysHoldSignals();
        const OutSysResult result = OutSysCreateTemp(c.folder, c.szTemp.c_str(), h);
        if (result == kOutSysOk) {
            pendingFile = PendingFile{&c.folder, c.szTemp.c_str()};
            apPending.store(&pendingFile);
        }
        OutSysLetSignals();
        if (result != kOutSysExists) return result;
    }
    return kOutSysFailed;
}

// Removes the temporary file with the signals held back, so that a signal cannot remove it a
// second time (or a file of the same name made by another run since); a file that stays is
// named for the message.
bool RemoveTemp(Commit& c) {
    OutSysHoldSignals();
    const bool isMine = apPending.exchange(nullptr) != nullptr;
    const bool isRemoved = !isMine || OutSysRemove(c.folder, c.szTemp.c_str());
    OutSysLetSignals();
    if (!isRemoved) c.szLeft = c.folder.szPath + c.szTemp;
    return isRemoved;
}

// The step a failed replacement leads to once its temporary file has gone: a file that is there
// is written in place where isInPlaceLeft, anything else fails.
Step GiveUpTemp(Commit& c, bool isInPlaceLeft) {
    if (!RemoveTemp(c)) return kStepLeft;
    return isInPlaceLeft && !IsNew(c) ? kStepInPlace : kStepFailed;
}

// Whether a plain file, not a link, stands under the name now.
bool IsMadeFile(const Commit& c) {
    OutSysTarget now;  // looked at afresh, as no file in particular
    OutSysLook(c.folder, now);
    return now.kind == kOutSysRegular;
}

// The whole content into a temporary file that takes the old file's owner, group, attributes
// and bits, renamed over the name once the name is seen to lead to the file looked at still.
Step Replace(Commit& c) {
    OutSysHandle hOld = kOutSysNone;
    if (!IsNew(c)) {
        const OutSysResult result = OutSysOpenLookedAt(c.folder, c.target, hOld);
        if (result == kOutSysChanged) return kStepChanged;
        if (result != kOutSysOk) return kStepInPlace;
    }
    const unsigned uNewMode = IsNew(c) ? OutSysNewFileMode(c.folder) : 0;
    OutSysHandle h = kOutSysNone;
    if (MakeTemp(c, h) != kOutSysOk) {
        if (hOld != kOutSysNone) OutSysClose(hOld);
        return IsNew(c) ? kStepFailed : kStepInPlace;
    }
    const OutSysResult written = OutSysWrite(h, c.p, c.n);
    const bool isGiven = written == kOutSysOk && OutSysGiveOldFile(h, hOld, c.target, uNewMode);
    if (hOld != kOutSysNone) OutSysClose(hOld);
    // A late write error that the close reports fails the run.
    const bool isClosed = OutSysClose(h);
    if (written != kOutSysOk || !isClosed) return GiveUpTemp(c, written == kOutSysNoRoom);
    if (!isGiven) return GiveUpTemp(c, true);

    OutSysHoldSignals();
    Step step = kStepOk;
    if (OutSysSignalWaiting()) {
        step = kStepFailed;
    } else if (!OutSysIsUnchanged(c.folder, c.target) && !IsMadeFile(c)) {
        step = kStepChanged;
    } else {
        // A plain file put under the name meanwhile (another run's output) is replaced as the
        // last run's; a link or anything else put there stays, and the run fails.
        OutSysResult renamed = OutSysRename(c.folder, c.szTemp.c_str(), IsNew(c));
        if (renamed == kOutSysExists && IsMadeFile(c))
            renamed = OutSysRename(c.folder, c.szTemp.c_str(), false);
        if (renamed == kOutSysOk)
            apPending.store(nullptr);
        else
            step = renamed == kOutSysExists ? kStepChanged : IsNew(c) ? kStepFailed : kStepInPlace;
    }
    if (step != kStepOk && !RemoveTemp(c)) step = kStepLeft;
    OutSysLetSignals();
    return step;
}

// Writes the content over the file at h, with the signals held back: the limit and the room are
// made sure of before the first byte changes, the bytes past the old end go first, and the old
// ones are written over only when nothing foreseeable can stop that. A write that fails once
// the file has grown cuts it back to its old length.
bool Overwrite(const Commit& c, OutSysHandle h) {
    long long lOld = 0;
    unsigned uMode = 0;
    const auto lNew = static_cast<long long>(c.n);
    if (!OutSysSize(h, lOld, uMode) || !OutSysReserve(h, lOld, lNew)) return false;
    bool isOk = lNew <= lOld || OutSysWrite(h, c.p + lOld, static_cast<std::size_t>(lNew - lOld),
                                            lOld) == kOutSysOk;
    const long long lHead = lNew < lOld ? lNew : lOld;
    isOk = isOk && OutSysWrite(h, c.p, static_cast<std::size_t>(lHead), 0) == kOutSysOk;
    if (!isOk) {
        OutSysTruncate(h, lOld);
        return false;
    }
    // A write clears the set-ID bits; the user's own file gets them back.
    OutSysRestoreMode(h, uMode);
    // A file that grew, or kept its length, has its new length already; cutting it to that
    // would still need room on a file system that records every change anew.
    return lNew >= lOld || OutSysTruncate(h, lNew);
}

// The file itself, under the lock that other runs take too, so that it ends as one whole run's
// output. The lock is tried with the signals held back, so that one sent after it is taken
// stops the commit before a byte changes; between tries they end the run as they would.
Step InPlace(Commit& c) {
    OutSysHandle h = kOutSysNone;
    const OutSysResult opened = OutSysOpenLookedAt(c.folder, c.target, h);
    if (opened != kOutSysOk) return opened == kOutSysChanged ? kStepChanged : kStepFailed;
    const auto start = std::chrono::steady_clock::now();
    OutSysResult locked;
    for (;;) {
        OutSysHoldSignals();
        locked = OutSysTryLock(h);
        if (locked != kOutSysExists) break;
        OutSysLetSignals();
        if (!*c.pisWaitSaid && c.onWait) c.onWait(c.szName);
        *c.pisWaitSaid = true;
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(kOutFileLockSeconds)) {
            OutSysClose(h);
            return kStepLocked;
        }
        OutSysPause(20);
    }
    bool isOk = locked == kOutSysOk && !OutSysSignalWaiting() && Overwrite(c, h);
    if (!OutSysClose(h)) isOk = false;
    OutSysLetSignals();
    return isOk ? kStepOk : kStepFailed;
}

// A device or a FIFO, as it stands.
Step Direct(const Commit& c) {
    OutSysHandle h = kOutSysNone;
    const OutSysResult opened = OutSysOpenLookedAt(c.folder, c.target, h);
    if (opened != kOutSysOk) return opened == kOutSysChanged ? kStepChanged : kStepFailed;
    const bool isWritten = OutSysWrite(h, c.p, c.n) == kOutSysOk;
    const bool isClosed = OutSysClose(h);
    return isWritten && isClosed ? kStepOk : kStepFailed;
}

// A regular file or a new name: replaced, or written in place where a replacement could not be
// given what the old file lets in or be put there. The handlers are there only meanwhile.
Step Put(Commit& c) {
    const bool isAppendOnly = OutSysIsAppendOnly(c.folder);
    if (IsNew(c) && isAppendOnly) return kStepFailed;
    if (!IsNew(c) && !c.target.isWritable) return kStepFailed;
    OutSysCatchSignals(RemovePending);
    const bool isInPlaceFirst =
        !IsNew(c) && (isAppendOnly || !OutSysMayGiveOwner(c.folder, c.target));
    Step step = isInPlaceFirst ? kStepInPlace : Replace(c);
    if (step == kStepInPlace) step = InPlace(c);
    OutSysReleaseSignals();
    return step;
}

Step PutThere(Commit& c) {
    // The look: the name walked to its open folder, and what stands under it there.
    OutSysResolve(c.szName, c.target, c.folder);
    if (c.target.kind == kOutSysRefused) return kStepFailed;
    if (c.target.kind == kOutSysDescriptor)
        return OutSysWrite(c.target.nDescriptor, c.p, c.n) == kOutSysOk ? kStepOk : kStepFailed;
    return c.target.kind == kOutSysDevice ? Direct(c) : Put(c);
}

}  // namespace

OutFileOutcome OutFilePut(const char* szName, const unsigned char* p, std::size_t n,
                          OutFileOnWait onWait) {
    // Where another run has replaced the file meanwhile, the name holds a plain file that is not
    // the one looked at: it is looked at afresh, a few times, so that runs at once each end with a
    // whole file and the last one's stays. Anything else under the name fails the run.
    Step step = kStepFailed;
    std::string szLeft;
    bool isWaitSaid = false;
    for (int nTry = 0; nTry < 10; ++nTry) {
        Commit c{szName, p, n, onWait, {}, {}, {}, {}, &isWaitSaid};
        step = PutThere(c);
        szLeft = c.szLeft;
        const bool isAgain = step == kStepChanged && IsMadeFile(c);
        OutSysCloseFolder(c.folder);
        if (!isAgain) break;
    }
    OutFileOutcome outcome;
    switch (step) {
    case kStepOk: outcome.fault = kOutFileOk; break;
    case kStepChanged: outcome.fault = kOutFileChanged; break;
    case kStepLocked: outcome.fault = kOutFileLocked; break;
    case kStepLeft:
        outcome.fault = kOutFileLeft;
        outcome.szLeft = szLeft;
        break;
    default: outcome.fault = kOutFileFailed; break;
    }
    return outcome;
}

void OutFileStartRun() { OutSysIgnoreBrokenPipe(); }
