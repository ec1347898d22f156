// How an output file is written: replaced whole through a temporary file, or written in place
// from the whole new content, and whatever this run made removed on a failure, a signal or an
// exit. The system calls are in outsys_posix.cpp and outsys_windows.cpp.
#include "outfile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// ---- what a signal or an exit removes -------------------------------------------------------

// One output is open at a time. Its temporary file is named here while it exists, through one
// atomic pointer, which the handler reads from a signal or, on Windows, from a thread of its
// own: it sees the whole of a change or none of it, and whoever takes the pointer first (the
// run or the handler) is the one that removes the file. It is set and cleared with the signals
// held back where the host can hold them.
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

void SetPending(const OutSysFolder& folder, const char* szName) {
    OutSysHoldSignals();
    pendingFile = PendingFile{&folder, szName};
    apPending.store(&pendingFile);
    OutSysLetSignals();
}

// Removes the pending file now, with the signals held back, so that a signal cannot remove it
// a second time (or a file of the same name made by another run since).
void RemovePendingNow() {
    OutSysHoldSignals();
    RemovePending();
    OutSysLetSignals();
}

// Once a run. The handlers stay for the rest of it: with nothing pending, a signal ends it just
// as it would without them, and a run pays for setting some sixty of them once.
void StartCatching() {
    static const bool isCatching =
        (OutSysCatchSignals(RemovePending), std::atexit(RemovePending) == 0);
    (void)isCatching;
}

// ---- the three ways of writing --------------------------------------------------------------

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

// A temporary file beside the target, known to the signal handler from its first moment, and
// open to this run's user alone until it is whole. A long name is cut, so that the temporary
// name still fits in a folder entry.
bool MakeTemp(OutFile& o) {
    if (o.target.kind == kOutSysMissing) o.uNewMode = OutSysNewFileMode(o.folder);
    const std::string szBase = o.folder.szBase.substr(0, 200);
    for (int nTry = 0; nTry < 100; ++nTry) {
        o.szTemp = "." + szBase + "." + RandomSuffix();
        OutSysHoldSignals();
        OutSysResult result = OutSysCreateTemp(o.folder, o.szTemp.c_str(), o.h);
        if (result == kOutSysOk) SetPending(o.folder, o.szTemp.c_str());
        OutSysLetSignals();
        if (result == kOutSysExists) continue;
        if (result == kOutSysOk) return true;
        break;
    }
    o.h = kOutSysNone;
    o.szTemp.clear();
    return false;
}

// The target itself, opened without a byte of it changed. Only a file that is there is
// written in place: a new name gains nothing by it, and a file made for it would stand under
// the output's name, empty or cut, if the run were killed.
bool OpenInPlace(OutFile& o) {
    if (o.target.kind != kOutSysRegular) return false;
    o.h = OutSysOpenInPlace(o.target.szPath);
    if (o.h == kOutSysNone) return false;
    o.mode = OutFile::kInPlace;
    return true;
}

// Room for the largest output of either tool (about 184 KB), set aside once: growing step by
// step would hold the old and the new copy at once. Pages not yet written to cost no memory.
bool MakeRoomToHold(OutFile& o) {
    try {
        if (o.held.capacity() == 0) o.held.reserve(std::size_t{256} * 1024);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Hold(OutFile& o, const unsigned char* p, std::size_t n) {
    try {
        if (MakeRoomToHold(o)) {
            o.held.insert(o.held.end(), p, p + n);
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    o.hasFailed = true;
}

// The temporary file has run out of room: what it holds is read back through its descriptor,
// it is removed, and the output goes on in place, where the old file's own room may suffice.
void MoveInPlace(OutFile& o, const unsigned char* p, std::size_t n) {
    bool isOk = MakeRoomToHold(o) && OutSysReadBack(o.h, o.uTaken, o.held);
    OutSysClose(o.h);
    o.h = kOutSysNone;
    RemovePendingNow();
    o.szTemp.clear();
    if (!isOk || !OpenInPlace(o)) {
        o.hasFailed = true;
        return;
    }
    Hold(o, p, n);
}

// Writes o.held over the file at o.h, with the signals held back: the limit and the room are
// made sure of before the first byte changes, the bytes past the old end go first, and the old
// ones are written over only when nothing foreseeable can stop that. A write that fails once
// the file has grown cuts it back to its old length.
bool OverwriteInPlace(OutFile& o) {
    long long lOld = 0;
    unsigned uMode = 0;
    const auto lNew = static_cast<long long>(o.held.size());
    const unsigned char* const p = o.held.data();
    if (!OutSysSize(o.h, lOld, uMode) || !OutSysReserve(o.h, lOld, lNew)) return false;
    bool isOk = lNew <= lOld || OutSysWrite(o.h, p + lOld, static_cast<std::size_t>(lNew - lOld),
                                            lOld) == kOutSysOk;
    const long long lHead = lNew < lOld ? lNew : lOld;
    isOk = isOk && OutSysWrite(o.h, p, static_cast<std::size_t>(lHead), 0) == kOutSysOk;
    if (!isOk) {
        OutSysTruncate(o.h, lOld);
        return false;
    }
    // A write clears the set-ID bits; the user's own file gets them back.
    OutSysRestoreMode(o.h, uMode);
    // A file that grew, or kept its length, has its new length already; cutting it to that
    // would still need room on a file system that records every change anew.
    return lNew >= lOld || OutSysTruncate(o.h, lNew);
}

// Other runs of these tools that write the same file in place wait for the lock, so that the
// file ends as one whole run's output; signals still end a run while it waits.
bool CommitInPlace(OutFile& o) {
    bool isOk = OutSysLock(o.h);
    OutSysHoldSignals();
    isOk = isOk && !OutSysSignalWaiting() && OverwriteInPlace(o);
    if (!OutSysClose(o.h)) isOk = false;
    o.h = kOutSysNone;
    OutSysLetSignals();
    return isOk;
}

// The owner, the attributes and the bits go on once every byte is written, and a second
// descriptor is kept, so that a close that reports a late write error still fails the run and
// the bytes can be read back if the rename fails.
bool CommitReplace(OutFile& o) {
    const bool hasOwnerAndMode = OutSysTakeOwnerAndMode(o.h, o.target, o.uNewMode);
    const OutSysHandle hKept = OutSysDuplicate(o.h);
    bool isOk = OutSysClose(o.h) && hKept != kOutSysNone;
    o.h = kOutSysNone;
    OutSysHoldSignals();
    isOk = isOk && !OutSysSignalWaiting();
    const bool isRenamed = isOk && hasOwnerAndMode && OutSysRename(o.folder, o.szTemp.c_str());
    if (!isRenamed) {
        // Not renamed over the file (or it could not take the old one's owner and bits): the
        // finished bytes go into the file itself.
        isOk = isOk && MakeRoomToHold(o) && OutSysReadBack(hKept, o.uTaken, o.held);
        RemovePending();
    }
    apPending.store(nullptr);
    // Nothing is left to remove: a signal may end the run again while it waits for the lock.
    OutSysLetSignals();
    if (hKept != kOutSysNone) OutSysClose(hKept);
    return isRenamed || (isOk && OpenInPlace(o) && CommitInPlace(o));
}

void Close(OutFile& o) {
    OutSysCloseFolder(o.folder);
    o.mode = OutFile::kClosed;
    o.szTemp.clear();
    std::vector<unsigned char>().swap(o.held);
}

}  // namespace

bool OutFileOpen(OutFile& o, const char* szName) {
    o = OutFile{};
    OutSysResolve(szName, o.target);
    if (o.target.kind == kOutSysRefused) return false;
    if (o.target.kind == kOutSysOther) {
        o.h = OutSysOpenDirect(szName);
        if (o.h == kOutSysNone) return false;
        o.mode = OutFile::kDirect;
        return true;
    }
    // A file that this run may not write fails to open, rather than being replaced.
    if (o.target.kind == kOutSysRegular && !o.target.isWritable) return false;
    o.mode = OutFile::kReplace;
    StartCatching();
    if (OutSysOpenFolder(o.target.szPath, o.folder) && MakeTemp(o)) return true;
    if (OpenInPlace(o)) return true;
    Close(o);
    return false;
}

bool OutFileIsOpen(const OutFile& o) { return o.mode != OutFile::kClosed; }

bool OutFileWrite(OutFile& o, const unsigned char* p, std::size_t n) {
    if (o.hasFailed || n == 0) return !o.hasFailed;
    if (o.mode == OutFile::kDirect || o.mode == OutFile::kReplace) {
        OutSysResult result = OutSysWrite(o.h, p, n);
        if (result == kOutSysNoRoom && o.mode == OutFile::kReplace)
            MoveInPlace(o, p, n);
        else if (result != kOutSysOk)
            o.hasFailed = true;
        else
            o.uTaken += n;
    } else if (o.mode == OutFile::kInPlace) {
        Hold(o, p, n);
    }
    return !o.hasFailed;
}

bool OutFileCommit(OutFile& o) {
    if (o.hasFailed || o.mode == OutFile::kClosed) {
        OutFileAbandon(o);
        return false;
    }
    bool isOk = true;
    if (o.mode == OutFile::kDirect) {
        isOk = OutSysClose(o.h);
        o.h = kOutSysNone;
    } else if (o.mode == OutFile::kReplace) {
        isOk = CommitReplace(o);
    } else {
        isOk = CommitInPlace(o);
    }
    Close(o);
    return isOk;
}

void OutFileAbandon(OutFile& o) {
    if (o.mode == OutFile::kClosed) return;
    if (o.h != kOutSysNone) OutSysClose(o.h);
    o.h = kOutSysNone;
    if (o.mode == OutFile::kDirect) {
        o.mode = OutFile::kClosed;
        return;
    }
    RemovePendingNow();
    Close(o);
}

OutFile::~OutFile() { OutFileAbandon(*this); }
