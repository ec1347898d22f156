// How an output file is put in place from its whole new content (outfile.h); the system calls
// are in the halves under system/.
#include "outfile.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "outsys.h"

namespace {

// What a step of the commit came to: an OutFileFault, or one of these two.
using Step = int;
constexpr Step kStepInPlace = kOutFilePlanted + 1;       // to be written in place instead
constexpr Step kStepAgainInPlace = kOutFilePlanted + 2;  // looked at afresh, then in place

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
// Lets the file looked at go, once; false where its close reports a late write error.
bool CloseTarget(Commit& c) {
    const bool isClosed = c.target.h == kOutSysNone || OutSysClose(c.target.h);
    c.target.h = kOutSysNone;
    return isClosed;
}

// Six characters that differ from run to run and call to call; the exclusive create, not the
// randomness, is what keeps two names apart.
std::string RandomSuffix() {
    static std::uint64_t uState =
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string szSuffix(6, ' ');
    for (char& c : szSuffix) {
        uState = uState * 6364136223846793005u + 1442695040888963407u;
        c = kChars[(uState >> 33) % (sizeof kChars - 1)];
    }
    return szSuffix;
}

// A temporary file beside the target, its name cut to fit in a folder entry.
OutSysResult MakeTemp(Commit& c, OutSysHandle& h) {
    const std::string szBase = c.folder.szBase.substr(0, 200);
    for (int nTry = 0; nTry < 100; ++nTry) {
        c.szTemp = "." + szBase + "." + RandomSuffix();
        const OutSysResult result = OutSysCreateTemp(c.folder, c.szTemp.c_str(), h);
        if (result != kOutSysExists) return result;
    }
    return kOutSysFailed;
}

// Removes the temporary file; one that stays is named for the message.
bool RemoveTemp(Commit& c) {
    if (OutSysRemove(c.folder, c.szTemp.c_str())) return true;
    c.szLeft = c.folder.szPath + c.szTemp;
    return false;
}

// The step a failed replacement leads to once its temporary file has gone: a file that is there
// is written in place where isInPlaceLeft, anything else fails.
Step GiveUpTemp(Commit& c, bool isInPlaceLeft) {
    if (!RemoveTemp(c)) return kOutFileLeft;
    return isInPlaceLeft && !IsNew(c) ? kStepInPlace : kOutFileFailed;
}

// The whole content into a temporary file that takes what the old file lets in, renamed over
// the name once it is seen to lead to the file opened still and no signal has come.
Step Replace(Commit& c) {
    OutSysHandle h = kOutSysNone;
    if (MakeTemp(c, h) != kOutSysOk) return IsNew(c) ? kOutFileFailed : kStepInPlace;
    const OutSysResult written = OutSysWrite(h, c.p, c.n);
    const bool isGiven = written == kOutSysOk && OutSysGiveOldFile(h, c.folder, c.target);
    // Set-ID bits that the system dropped without a word (root without CAP_FSETID) fail the run.
    long long lSize = 0;
    unsigned uMode = c.target.uMode;
    const bool isKept = IsNew(c) || (OutSysSize(h, lSize, uMode) && uMode == c.target.uMode);
    // A late write error that the close reports fails the run.
    const bool isClosed = OutSysClose(h);
    if (written != kOutSysOk || !isClosed) return GiveUpTemp(c, written == kOutSysNoRoom);
    if (!isGiven) return GiveUpTemp(c, true);
    if (!isKept) return GiveUpTemp(c, false);

    // The old file is let go first: Windows renames over no open file.
    CloseTarget(c);
    Step step = OutSysSignalWaiting() ? kOutFileFailed : kOutFileOk;
    if (step == kOutFileOk && !OutSysIsUnchanged(c.folder, c.target)) step = kOutFileChanged;
    const OutSysResult renamed =
        step == kOutFileOk ? OutSysRename(c.folder, c.szTemp.c_str(), IsNew(c)) : kOutSysOk;
    if (renamed == kOutSysExists) step = kOutFileChanged;
    if (renamed == kOutSysFailed) step = IsNew(c) ? kOutFileFailed : kStepAgainInPlace;
    return step == kOutFileOk || RemoveTemp(c) ? step : kOutFileLeft;
}

// Writes the content over the file at h: the limit and the room made sure of first, the bytes
// past the old end next, then the old ones; a write that fails cuts the file back.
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
    // A file that grew or kept its length is not cut: that could need room (copy-on-write).
    const bool isCut = lNew >= lOld || OutSysTruncate(h, lNew);
    // A write or a cut clears the set-ID bits; the user's own file gets them back.
    OutSysRestoreMode(h, uMode);
    return isCut;
}

// The file itself, under the lock that other runs take too. Between tries at the lock the
// signals end the run as they would; one that came stops the commit before a byte changes.
Step InPlace(Commit& c) {
    const auto start = std::chrono::steady_clock::now();
    OutSysResult locked;
    while ((locked = OutSysTryLock(c.target.h)) == kOutSysExists) {
        OutSysLetSignals();  // the line, too, is said with the signals free
        if (!*c.pisWaitSaid && c.onWait) c.onWait(c.szName);
        *c.pisWaitSaid = true;
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(kOutFileLockSeconds))
            return kOutFileLocked;
        OutSysPause(20);
        OutSysHoldSignals();
    }
    if (locked != kOutSysOk || OutSysSignalWaiting()) return kOutFileFailed;
    if (!OutSysIsUnchanged(c.folder, c.target)) return kOutFileChanged;
    const bool isWritten = Overwrite(c, c.target.h);
    return CloseTarget(c) && isWritten ? kOutFileOk : kOutFileFailed;
}

// A regular file or a new name, replaced or written in place, the signals held back throughout.
Step Put(Commit& c, bool isInPlaceOnly) {
    const bool isAppendOnly = OutSysIsAppendOnly(c.folder);
    if (IsNew(c) && isAppendOnly) return kOutFileFailed;
    OutSysHoldSignals();
    const bool isInPlaceFirst =
        !IsNew(c) && (isInPlaceOnly || isAppendOnly || !OutSysMayGiveOwner(c.folder, c.target));
    Step step = isInPlaceFirst ? kStepInPlace : Replace(c);
    if (step == kStepInPlace) step = InPlace(c);
    // A signal that came meanwhile ends the run here, the temporary file gone; one that stays
    // is named first (OutFileLetSignals).
    if (step != kOutFileLeft) OutSysLetSignals();
    return step;
}

// The look, which opens the file, and what is done with what it found.
Step PutThere(Commit& c, bool isInPlaceOnly) {
    OutSysResolve(c.szName, c.target, c.folder);
    const OutSysKind kind = c.target.kind;
    if (kind == kOutSysMissing || kind == kOutSysRegular) return Put(c, isInPlaceOnly);
    if (kind == kOutSysDescriptor || kind == kOutSysDevice) {
        // The run's own descriptor stays open; a device or FIFO is closed, its close checked.
        const bool isWritten = OutSysWrite(c.target.h, c.p, c.n) == kOutSysOk;
        return (kind == kOutSysDescriptor || CloseTarget(c)) && isWritten ? kOutFileOk
                                                                          : kOutFileFailed;
    }
    return kind == kOutSysChanged   ? kOutFileChanged
           : kind == kOutSysPlanted ? kOutFilePlanted
                                    : kOutFileFailed;
}

}  // namespace

OutFileOutcome OutFilePut(const char* szName, const unsigned char* p, std::size_t n,
                          OutFileOnWait onWait) {
    // A plain file that another run put under the name meanwhile is looked at afresh, a few
    // times, so that runs at once each end with a whole file and the last one's stays.
    Step step = kOutFileFailed;
    OutFileOutcome outcome;
    bool isWaitSaid = false, isInPlaceOnly = false;
    for (int nTry = 0; nTry < 10; ++nTry) {
        Commit c{szName, p, n, onWait, {}, {}, {}, {}, &isWaitSaid};
        step = PutThere(c, isInPlaceOnly);
        if (c.target.kind != kOutSysDescriptor) CloseTarget(c);
        outcome.szLeft = c.szLeft;  // set for kOutFileLeft alone, which ends the tries
        isInPlaceOnly = isInPlaceOnly || step == kStepAgainInPlace;
        OutSysKind kindNow = kOutSysRefused;
        if (step == kOutFileChanged) OutSysIsUnchanged(c.folder, c.target, &kindNow);
        const bool isAgain = step == kStepAgainInPlace || kindNow == kOutSysRegular;
        if (c.folder.h != kOutSysNone) OutSysClose(c.folder.h);
        if (!isAgain) break;
    }
    outcome.fault = step >= kStepInPlace ? kOutFileFailed : static_cast<OutFileFault>(step);
    return outcome;
}

void OutFileStartRun() { OutSysIgnoreBrokenPipe(); }
void OutFileLetSignals() { OutSysLetSignals(); }
