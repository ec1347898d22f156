// The moment an output is put in place, for both tools: a close that fails after the last
// write, an in-place write over the old bytes that fails after the bytes past their end went
// in, a SIGKILL or SIGINT right after the room for an in-place write is reserved or its lock
// taken, a SIGINT before that commit, another user watching for the temporary file of a private
// output or swapping the name while the run is stopped, runs that write the same file in place
// at once, and another program's lock on the file. The failed calls, the signals and the stops
// come from tests/shim/faultshim.cpp, preloaded into the tool.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "filestate.h"
#include "hexgen.h"
#include "mounts.h"
#include "replace_tools.h"
#include "watch.h"

namespace {

// The fault shim, which a build for this machine makes; none where the tools run under an
// emulator.
#if defined(FAULTSHIM_PATH)
const char* const kBuiltShim = FAULTSHIM_PATH;
#else
const char* const kBuiltShim = "";
#endif
const std::string kShim = ToolsRunUnderAnEmulator() ? "" : kBuiltShim;
const char* const kNoShim =
    "no fault shim: a build for another machine runs its tools under an emulator, which would not "
    "load "
    "a library of this machine's";

const std::string kOld = "old image\r\n";

// Options that preload the shim (the build's, or a copy of it that another user can reach)
// into the tool with one fault set, its acts logged to szLog.
RunOptions WithFault(const std::string& szFault, const std::string& szLog,
                     const std::string& szShim = kShim) {
    RunOptions options;
    options.env = {"LD_PRELOAD=" + szShim, szFault, "HEXTEST_SHIM_LOG=" + szLog};
    return options;
}

// A small tmpfs at dir/full whose inodes run out with its root and full/out.hex, holding kOld:
// no temporary file can be made beside it, so the tools write it in place.
bool MountInPlaceScene(const TempDir& dir) {
    if (!MountSmallTmpfs(dir / "full", "size=1m,nr_inodes=2")) return false;
    dir.Write("full/out.hex", kOld);
    return true;
}

void ExpectOutputOnlyOnTheDevice(const TempDir& dir, const Tool& t) {
    std::vector<std::string> names = {"full", t.szInput};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FolderNames(dir.Path()), names);
    EXPECT_EQ(FolderNames(dir / "full"), std::vector<std::string>{"out.hex"});
}

TEST(ReplaceCommit, CloseOfTheTemporaryFileThatFailsKeepsTheOldFile) {
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir, logs;
        dir.Write(t.szInput, t.input);
        dir.Write("out.hex", kOld);
        const FileState before = StateOf(dir / "out.hex");
        RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, "out.hex"),
                            WithFault("HEXTEST_CLOSE_FAILS=out.hex", logs / "shim.log"));
        const std::string log = ReadFile(logs / "shim.log");
        EXPECT_EQ(log.rfind("close EIO .out.hex.", 0), 0u)
            << "the shim did not fail a close: " << log;
        EXPECT_EQ(r.nStatus, 1) << r.err;
        EXPECT_EQ(r.err, t.Message("out.hex"));
        EXPECT_EQ(r.out, t.outOnFailure);
        const FileState after = StateOf(dir / "out.hex");
        EXPECT_TRUE(after.bytes == kOld) << after.bytes.size() << " bytes";
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.uMode, before.uMode);
        ExpectInputAndOutputOnly(dir, t);
    }
}

// A run of t in dir's in-place scene (MountInPlaceScene) with one fault of the shim set: the
// old file's state before, what the run gave, and what the shim logged.
struct InPlaceRun {
    FileState before;
    RunResult r;
    std::string log;
};

InPlaceRun RunInPlaceWithFault(const TempDir& dir, const Tool& t, const std::string& szFault) {
    TempDir logs;
    dir.Write(t.szInput, t.input);
    InPlaceRun run;
    run.before = StateOf(dir / "full/out.hex");
    run.r = RunIn(dir, t.szProgram, t.Args(t.szInput, "full/out.hex"),
                  WithFault(szFault, logs / "shim.log"));
    run.log = ReadFile(logs / "shim.log");
    return run;
}

TEST(ReplaceCommit, InPlaceWriteOrCloseThatFailsFailsTheRun) {
    // In place, the bytes past the old end go first; when the write over the old ones from the
    // start then fails, the file is cut back to what it was. A late write error that the close
    // of the file reports after its last byte (a network file system, a full quota) fails the
    // run too, on the same file, which then holds the new bytes.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    const struct {
        const char* szFault;
        const char* szLog;
        bool isOldKept;
    } aRows[] = {
        {"HEXTEST_HEAD_WRITE_FAILS=out.hex", "pwrite EIO out.hex\n", true},
        {"HEXTEST_WRITTEN_CLOSE_FAILS=out.hex", "close EIO out.hex\n", false},
    };
    for (const Tool& t : Tools()) {
        for (const auto& row : aRows) {
            SCOPED_TRACE(std::string(t.szName) + ", " + row.szFault);
            TempDir dir;
            if (!MountInPlaceScene(dir)) GTEST_SKIP() << kNoSmallTmpfs;
            const InPlaceRun run = RunInPlaceWithFault(dir, t, row.szFault);
            EXPECT_EQ(run.log, row.szLog) << "the shim did not make the fault";
            EXPECT_EQ(run.r.nStatus, 1) << run.r.err;
            EXPECT_EQ(run.r.err, t.Message("full/out.hex"));
            EXPECT_EQ(run.r.out, t.outOnFailure);
            const FileState after = StateOf(dir / "full/out.hex");
            if (row.isOldKept) {
                EXPECT_TRUE(after.bytes == kOld)
                    << after.bytes.size() << " bytes, " << kOld.size() << " wanted";
            }
            EXPECT_EQ(after.ino, run.before.ino);
            ExpectOutputOnlyOnTheDevice(dir, t);
            umount2((dir / "full").c_str(), MNT_DETACH);
        }
    }
}

TEST(ReplaceCommit, FileSystemWithoutLocksIsWrittenInPlaceAllTheSame) {
    // A network file system without its lock service refuses every lock with ENOLCK: there is
    // no other program's lock to wait for, and the file is written in place as anywhere else.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        if (!MountInPlaceScene(dir))
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
        const InPlaceRun run = RunInPlaceWithFault(dir, t, "HEXTEST_LOCKS_FAIL=1");
        EXPECT_EQ(run.log.rfind("fcntl ENOLCK\n", 0), 0u) << "no lock was refused: " << run.log;
        EXPECT_EQ(run.r.nStatus, 0) << run.r.err;
        EXPECT_EQ(run.r.err, "");
        const FileState after = StateOf(dir / "full/out.hex");
        EXPECT_TRUE(after.bytes == t.expected) << after.bytes.size() << " bytes";
        EXPECT_EQ(after.ino, run.before.ino);
        ExpectOutputOnlyOnTheDevice(dir, t);
        umount2((dir / "full").c_str(), MNT_DETACH);
    }
}

// Runs each tool in place over the old file with the shim sending nSignal right after szCall
// (szVariable of the shim names the signal), and checks that the run dies by it, with the
// file's inode and the folders as they were and the bytes that isWhole names: the whole new
// output, or the old file unchanged.
void SignalDuringInPlaceCommit(const char* szVariable, const char* szCall, const char* szSignal,
                               int nSignal, bool isWhole) {
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        if (!MountInPlaceScene(dir)) GTEST_SKIP() << kNoSmallTmpfs;
        const InPlaceRun run =
            RunInPlaceWithFault(dir, t, std::string(szVariable) + "=" + szSignal);
        const FileState& before = run.before;
        // A line such as "fallocate KILL" for each call the shim followed with the signal.
        EXPECT_TRUE(run.log.find(szCall) != std::string::npos &&
                    run.log.find(std::string(" ") + szSignal + "\n") != std::string::npos)
            << "the shim sent no signal after " << szCall << ": " << run.log;
        EXPECT_EQ(run.r.nStatus, 128 + nSignal) << run.r.err;
        EXPECT_EQ(run.r.err, "");
        const FileState after = StateOf(dir / "full/out.hex");
        const std::string& want = isWhole ? t.expected : kOld;
        EXPECT_TRUE(after.bytes == want)
            << after.bytes.size() << " bytes, " << want.size() << " wanted";
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.uMode, before.uMode);
        ExpectOutputOnlyOnTheDevice(dir, t);
        umount2((dir / "full").c_str(), MNT_DETACH);
    }
}

TEST(ReplaceCommit, SignalDuringAnInPlaceCommitLeavesTheOldFileOrTheWholeNewOne) {
    // KILL cannot be held: right after the reservation it leaves the old bytes and length. The
    // others are held through the commit: one sent after the reservation ends the run just
    // after, with the whole new file; one sent right after the lock is taken is seen waiting
    // before a byte changes, and ends the run with the old file.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    struct Row {
        const char* szVariable;
        const char* szCall;
        const char* szSignal;
        int nSignal;
        bool isWhole;
    };
    const Row kaRows[] = {
        {"HEXTEST_AFTER_RESERVE", "fallocate", "KILL", SIGKILL, false},
        {"HEXTEST_AFTER_RESERVE", "fallocate", "INT", SIGINT, true},
        {"HEXTEST_AFTER_RESERVE", "fallocate", "TERM", SIGTERM, true},
        {"HEXTEST_AFTER_WRITE_LOCK", "fcntl", "INT", SIGINT, false},
        {"HEXTEST_AFTER_WRITE_LOCK", "fcntl", "TERM", SIGTERM, false},
    };
    for (const Row& row : kaRows) {
        SCOPED_TRACE(std::string(row.szSignal) + " after " + row.szCall);
        SignalDuringInPlaceCommit(row.szVariable, row.szCall, row.szSignal, row.nSignal,
                                  row.isWhole);
    }
}

TEST(ReplaceCommit, InterruptBeforeAnInPlaceCommitLeavesTheExistingFile) {
    // Stopped as it opens the old file to write it in place, the run holds the new content and
    // has changed nothing yet: SIGINT then ends it, and the old file, which this run did not
    // create, stays as it was. A run stopped only once its commit had begun ends by SIGINT with
    // the whole new file, and one stopped too late ends as usual: those are tried again.
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        if (!MountInPlaceScene(dir)) GTEST_SKIP() << kNoSmallTmpfs;
        dir.Write(t.szInput, t.input);
        const FileState before = StateOf(dir / "full/out.hex");
        RunOptions options;
        options.szCwd = dir.Path();
        int nWait = 0;
        FileState after;
        bool isSignalled = false;
        for (int nTry = 0; nTry < 20; ++nTry) {
            dir.Write("full/out.hex", kOld);
            isSignalled = false;
            nWait = RunStoppingAt(
                t.szProgram, t.Args(t.szInput, "full/out.hex"), options, dir / "full",
                [&](const std::string& szName) { return !isSignalled && szName == "out.hex"; },
                [&](int pid, const std::string&) { isSignalled = kill(pid, SIGINT) == 0; });
            after = StateOf(dir / "full/out.hex");
            if (isSignalled && after.bytes != t.expected) break;
        }
        ASSERT_TRUE(isSignalled && after.bytes != t.expected)
            << "no run was stopped before its commit";
        EXPECT_TRUE(WIFSIGNALED(nWait) && WTERMSIG(nWait) == SIGINT) << "wait status " << nWait;
        EXPECT_TRUE(after.bytes == kOld)
            << (after.isThere ? std::to_string(after.bytes.size()) + " bytes" : "no file");
        EXPECT_EQ(after.ino, before.ino);
        ExpectOutputOnlyOnTheDevice(dir, t);
        umount2((dir / "full").c_str(), MNT_DETACH);
    }
}

// ---- another user watching --------------------------------------------------------------------

enum OpenResult { kOpened, kRefused, kGone };

// What open() for reading of szPath gives a child that has become the other user.
OpenResult OtherUserOpens(const std::string& szPath) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        const int fd = open(szPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        _exit(fd >= 0 ? kOpened : errno == EACCES ? kRefused : kGone);
    }
    int nWait = 0;
    waitpid(pid, &nWait, 0);
    EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) <= kGone)
        << "the other user's child: wait status " << nWait;
    return static_cast<OpenResult>(WEXITSTATUS(nWait));
}

TEST(ReplaceCommit, AnotherUserNeverOpensTheTemporaryFileOfAPrivateOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to try the files as another user";
    for (const Tool& t : Tools()) {
        for (mode_t uFolderMode : {mode_t{0755}, mode_t{01777}}) {
            SCOPED_TRACE(std::string(t.szName) +
                         (uFolderMode == 0755 ? ", a plain folder" : ", a sticky folder"));
            TempDir dir;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
            dir.Write(t.szInput, t.input);
            ASSERT_EQ(mkdir((dir / "f").c_str(), 0755), 0);
            ASSERT_EQ(chmod((dir / "f").c_str(), uFolderMode), 0);
            // The other user can reach the folder: a hidden file it may read, it opens.
            dir.Write("f/.probe", "");
            if (OtherUserOpens(dir / "f/.probe") != kOpened)
                GTEST_SKIP() << "user " << kNobody << " cannot reach " << dir.Path();
            unlink((dir / "f/.probe").c_str());
            RunOptions options;
            options.szCwd = dir.Path();
            // Stopped at each change to a hidden file, the tool waits while the other user
            // tries to open that file. Under umask 022 a temporary file made with the default
            // bits could be read by others.
            int nLooks = 0, nOpened = 0, nRunsOpened = 0;
            const auto IsHidden = [](const std::string& szName) {
                return !szName.empty() && szName[0] == '.';
            };
            const auto TryIt = [&](int, const std::string& szName) {
                const OpenResult result = OtherUserOpens(dir / ("f/" + szName));
                nLooks += result != kGone;
                nOpened += result == kOpened;
            };
            const int kRuns = 10;
            for (int nRun = 0; nRun < kRuns; ++nRun) {
                dir.Write("f/out.hex", kOld);
                ASSERT_EQ(chmod((dir / "f/out.hex").c_str(), 0600), 0);
                const int nOpenedBefore = nOpened;
                const mode_t uMask = umask(022);
                const int nWait = RunStoppingAt(t.szProgram, t.Args(t.szInput, "f/out.hex"),
                                                options, dir / "f", IsHidden, TryIt);
                umask(uMask);
                nRunsOpened += nOpened > nOpenedBefore;
                EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 0) << "wait status " << nWait;
                const FileState after = StateOf(dir / "f/out.hex");
                EXPECT_TRUE(after.bytes == t.expected) << after.bytes.size() << " bytes";
                EXPECT_EQ(after.uMode, S_IFREG | 0600);
                EXPECT_EQ(FolderNames(dir / "f"), std::vector<std::string>{"out.hex"});
            }
            EXPECT_GT(nLooks, 0) << "the tool was never stopped with its temporary file there";
            EXPECT_EQ(nOpened, 0) << "the other user opened the temporary file at " << nOpened
                                  << " of " << nLooks << " stops, in " << nRunsOpened << " of "
                                  << kRuns << " runs";
        }
    }
}

// ---- another user swapping the name -----------------------------------------------------------

// The other user of a shared build host: it owns the file the run writes, and swaps the name
// while the run is stopped.
constexpr int kOther = 65533;

// Lets a run that the shim stopped go on, through any later stops of the shim, until it ends
// (at most 10 stops).
WatchedEnd LetGoOn(WatchedRun& run) {
    WatchedEnd end = kWatchedStopped;
    for (int nStops = 0; end == kWatchedStopped && nStops < 10; ++nStops) {
        kill(run.Pid(), SIGCONT);
        end = run.Wait(30);
    }
    return end;
}

// The file szPath with bytes, bits uMode and the user uUid as owner and group.
void GiveFile(const std::string& szPath, const std::string& bytes, mode_t uMode, uid_t uUid) {
    FILE* file = std::fopen(szPath.c_str(), "wb");
    ASSERT_TRUE(file) << szPath;
    const bool isWritten = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ASSERT_TRUE(std::fclose(file) == 0 && isWritten) << szPath;
    ASSERT_EQ(chown(szPath.c_str(), uUid, uUid), 0) << szPath;
    ASSERT_EQ(chmod(szPath.c_str(), uMode), 0) << szPath;
}

// What the name is before the run, and what the other user moves over it: a link to the
// runner's own file, or a FIFO of its own that anyone may write, which the open of a plain file
// does not wait for.
enum SwapOutput { kSwapFile, kSwapFifo, kSwapNewName };
enum SwapWith { kSwapLink, kSwapWithFifo };

struct SwapRow {
    const char* szWhat;
    int nUid;            // the run's user, -1 for root
    mode_t uFolderMode;  // the folder both users may write
    SwapOutput output;
    const char* szStop;  // where the shim stops the run, as HEXTEST_STOP_BEFORE takes it
    SwapWith with;
};

TEST(ReplaceCommit, NameSwappedByAnotherUserWhileTheRunIsStoppedFailsItAndIsNeverWritten) {
    // The other user owns the output, or may write its folder, and swaps the name in the moment
    // the shim holds the run: before the open of the file looked at, before the close of a
    // whole temporary file (the last step before the check that precedes the rename), and right
    // before the rename of a new name, which the check cannot see and the rename itself refuses.
    // The run fails as "changed" and writes nothing through what was put there: the runner's
    // own file keeps its bytes and is not even opened through a link, and what the other user
    // put there stays.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool and the swap as other users";
    const SwapRow kaRows[] = {
        // Another user's file in a sticky folder is refused once it is open; a link swapped in
        // before is seen at the open itself.
        {"another user's file in a sticky folder, swapped before its open", kNobody, 01777,
         kSwapFile, "openat:rom.hex", kSwapLink},
        {"root and another user's file in a sticky folder, swapped before its open", -1, 01777,
         kSwapFile, "openat:rom.hex", kSwapLink},
        {"root replaces another user's file in a folder both may write, swapped before the rename",
         -1, 0777, kSwapFile, "close:.rom.hex.", kSwapLink},
        {"another user's FIFO in a folder both may write", kNobody, 0777, kSwapFifo,
         "openat:rom.hex", kSwapLink},
        {"a new name in a sticky folder, taken right before the rename", kNobody, 01777,
         kSwapNewName, "renameat2:rom.hex", kSwapLink},
        {"another user's file in a folder both may write, a link swapped in", kNobody, 0777,
         kSwapFile, "openat:rom.hex", kSwapLink},
        {"another user's file in a sticky folder, a FIFO swapped in", kNobody, 01777, kSwapFile,
         "openat:rom.hex", kSwapWithFifo},
    };
    // The tools and the shim where nobody can run them; root's rows run the same.
    ToolsForAnyUser forNobody;
    const std::string szShim = forNobody.Add(kShim);
    const std::string szWhy = forNobody.WhyNot(kNobody);
    if (!szWhy.empty()) GTEST_SKIP() << szWhy;
    const std::string own = "the runner's own file\n";
    for (const Tool& t : forNobody.Tools()) {
        for (const SwapRow& row : kaRows) {
            SCOPED_TRACE(std::string(t.szName) + ", " + row.szWhat);
            TempDir dir, logs;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
            ASSERT_EQ(chmod(logs.Path().c_str(), 0777), 0);
            dir.Write(t.szInput, t.input);
            const std::string szFolder = (row.uFolderMode & S_ISVTX) ? "tmp" : "shared";
            for (const std::string& szMade : {szFolder, std::string("home")}) {
                ASSERT_EQ(mkdir((dir / szMade).c_str(), 0755), 0);
                ASSERT_EQ(chmod((dir / szMade).c_str(), szMade == "home" ? 0755 : row.uFolderMode),
                          0);
            }
            const std::string szOut = szFolder + "/rom.hex";
            const std::string szOwn = dir / "home/own.bin";
            GiveFile(szOwn, own, 0600, static_cast<uid_t>(row.nUid < 0 ? 0 : row.nUid));
            if (row.output == kSwapFile) GiveFile(dir / szOut, kOld, 0666, kOther);
            if (row.output == kSwapFifo) {
                ASSERT_EQ(mkfifo((dir / szOut).c_str(), 0666), 0);
                ASSERT_EQ(chown((dir / szOut).c_str(), kOther, kOther), 0);
                ASSERT_EQ(chmod((dir / szOut).c_str(), 0666), 0);
            }
            const FileState ownBefore = StateOf(szOwn);
            // Every open of a file in home/ shows here: one through the link would.
            const int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(fdWatch, 0);
            ASSERT_GE(
                inotify_add_watch(fdWatch, (dir / "home").c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB),
                0);
            RunOptions options = WithFault(std::string("HEXTEST_STOP_BEFORE=") + row.szStop,
                                           logs / "shim.log", szShim);
            options.szCwd = dir.Path();
            options.nUid = row.nUid;
            WatchedRun run(t.szProgram, t.Args(t.szInput, szOut), options);
            const WatchedEnd stop = run.Wait(30);
            if (stop != kWatchedStopped) close(fdWatch);
            ASSERT_EQ(stop, kWatchedStopped)
                << "the shim did not stop the run; wait status " << run.WaitStatus() << ", "
                << run.Err() << ReadFile(logs / "shim.log");
            const std::string szStop = row.szStop;
            const std::string szCall = szStop.substr(0, szStop.find(':'));
            EXPECT_EQ(ReadFile(logs / "shim.log").rfind("stop before " + szCall + " ", 0), 0u)
                << ReadFile(logs / "shim.log");
            const bool isSwapped = AsUser(kOther, [&] {
                const std::string szSwap = dir / (szFolder + "/.swap");
                const bool isMade =
                    row.with == kSwapLink
                        ? symlink(szOwn.c_str(), szSwap.c_str()) == 0
                        : mkfifo(szSwap.c_str(), 0666) == 0 && chmod(szSwap.c_str(), 0666) == 0;
                return isMade && rename(szSwap.c_str(), (dir / szOut).c_str()) == 0;
            });
            const WatchedEnd end = LetGoOn(run);
            EXPECT_TRUE(isSwapped) << "user " << kOther << " could not swap the name";
            EXPECT_EQ(end, kWatchedEnded) << "the run did not end";
            EXPECT_TRUE(WIFEXITED(run.WaitStatus()) && WEXITSTATUS(run.WaitStatus()) == 1)
                << "wait status " << run.WaitStatus() << ", " << run.Err();
            EXPECT_EQ(run.Err(), szOut + ": another file took its place while it was written\r\n" +
                                     t.Message(szOut));
            const std::vector<std::string> opened = WaitingEventNames(fdWatch);
            close(fdWatch);
            EXPECT_EQ(std::count(opened.begin(), opened.end(), "own.bin"), 0)
                << "the run reached the runner's own file";
            const FileState ownAfter = StateOf(szOwn);
            EXPECT_TRUE(ownAfter.bytes == ownBefore.bytes)
                << "the runner's own file holds " << ownAfter.bytes.size() << " bytes";
            EXPECT_EQ(ownAfter.ino, ownBefore.ino);
            EXPECT_EQ(ownAfter.uMode, ownBefore.uMode);
            EXPECT_EQ(ownAfter.uid, ownBefore.uid);
            // Looked at, not read: a FIFO's open would wait for a writer.
            struct stat stSwapped {};
            EXPECT_EQ(lstat((dir / szOut).c_str(), &stSwapped), 0);
            EXPECT_EQ(stSwapped.st_uid, static_cast<uid_t>(kOther)) << "not the other user's now";
            if (row.with == kSwapWithFifo) {
                EXPECT_TRUE(S_ISFIFO(stSwapped.st_mode))
                    << "mode " << std::oct << stSwapped.st_mode;
            } else {
                char szText[4096] = {};
                const ssize_t n = readlink((dir / szOut).c_str(), szText, sizeof szText - 1);
                EXPECT_EQ(std::string(szText, n > 0 ? static_cast<std::size_t>(n) : 0), szOwn)
                    << "the other user's link is not there as it was put";
            }
            EXPECT_EQ(FolderNames(dir / szFolder), std::vector<std::string>{"rom.hex"});
        }
    }
}

TEST(ReplaceCommit, AnotherUsersFifoPlantedInASharedStickyFolderIsNeverWritten) {
    // The other user makes a FIFO that anyone may write under the name in a sticky folder that
    // anyone may write, and holds it open to read what comes. The run, as nobody or as root,
    // fails naming why, whatever fs.protected_fifos is set to, and the reader gets nothing.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool and make files as other users";
    ToolsForAnyUser forNobody;
    const std::string szWhy = forNobody.WhyNot(kNobody);
    if (!szWhy.empty()) GTEST_SKIP() << szWhy;
    for (const Tool& t : forNobody.Tools()) {
        for (int nUid : {static_cast<int>(kNobody), -1}) {
            SCOPED_TRACE(std::string(t.szName) + (nUid < 0 ? ", as root" : ", as nobody"));
            TempDir dir;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
            dir.Write(t.szInput, t.input);
            ASSERT_EQ(mkdir((dir / "tmp").c_str(), 01777), 0);
            ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
            ASSERT_EQ(mkfifo((dir / "tmp/out.hex").c_str(), 0666), 0);
            ASSERT_EQ(chown((dir / "tmp/out.hex").c_str(), kOther, kOther), 0);
            ASSERT_EQ(chmod((dir / "tmp/out.hex").c_str(), 0666), 0);
            const int fdReader = open((dir / "tmp/out.hex").c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fdReader, 0);
            RunOptions options;
            options.nUid = nUid;
            // The other user reads all along, so that a run that wrote would not stall on it.
            std::atomic<bool> isDone{false};
            std::size_t uRead = 0;
            std::thread reader([&] {
                char ab[4096];
                while (!isDone) {
                    const ssize_t n = read(fdReader, ab, sizeof ab);
                    if (n > 0) uRead += static_cast<std::size_t>(n);
                    if (n <= 0) usleep(1000);
                }
            });
            const mode_t uMask = umask(077);
            const RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, "tmp/out.hex"), options);
            umask(uMask);
            isDone = true;
            reader.join();
            close(fdReader);
            EXPECT_EQ(r.nStatus, 1);
            EXPECT_EQ(r.err,
                      "tmp/out.hex: another user's file in a folder that anyone may write\r\n" +
                          t.Message("tmp/out.hex"));
            EXPECT_EQ(uRead, 0u) << "the other user read " << uRead << " bytes";
            struct stat st {};
            EXPECT_EQ(lstat((dir / "tmp/out.hex").c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_EQ(FolderNames(dir / "tmp"), std::vector<std::string>{"out.hex"});
        }
    }
}

TEST(ReplaceCommit, FolderOnTheWaySwappedLeadsTheRunNowhere) {
    // The other user's folder in a sticky folder holds the name the run writes; stopped as the
    // run opens that folder on its way, the other user swaps in a link to the runner's private
    // folder, which holds a file of the same name, or another folder of its own, which does
    // too. The run fails, and the file in what was swapped in is not even opened.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool and the swap as other users";
    ToolsForAnyUser forNobody;
    const std::string szShim = forNobody.Add(kShim);
    const std::string szWhy = forNobody.WhyNot(kNobody);
    if (!szWhy.empty()) GTEST_SKIP() << szWhy;
    const std::string own = "the runner's own file\n";
    for (const Tool& t : forNobody.Tools()) {
        for (const bool isFolder : {false, true}) {
            SCOPED_TRACE(std::string(t.szName) + (isFolder ? ", a folder" : ", a link"));
            TempDir dir, logs;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
            ASSERT_EQ(chmod(logs.Path().c_str(), 0777), 0);
            dir.Write(t.szInput, t.input);
            ASSERT_EQ(mkdir((dir / "tmp").c_str(), 01777), 0);
            ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
            ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
            ASSERT_EQ(chown((dir / "home").c_str(), kNobody, kNobody), 0);
            GiveFile(dir / "home/rom.hex", own, 0600, kNobody);
            ASSERT_TRUE(AsUser(kOther, [&] {
                return mkdir((dir / "tmp/swapme").c_str(), 0777) == 0 &&
                       chmod((dir / "tmp/swapme").c_str(), 0777) == 0 &&
                       mkdir((dir / "tmp/other").c_str(), 0777) == 0 &&
                       chmod((dir / "tmp/other").c_str(), 0777) == 0 &&
                       symlink((dir / "home").c_str(), (dir / "tmp/link").c_str()) == 0;
            }));
            GiveFile(dir / "tmp/swapme/rom.hex", kOld, 0666, kOther);
            GiveFile(dir / "tmp/other/rom.hex", kOld, 0666, kOther);
            // What is swapped in, and where the file of the same name in it lies afterwards.
            const std::string szSwapped = isFolder ? "tmp/other" : "tmp/link";
            const std::string szReached = isFolder ? dir / "tmp/swapme" : dir / "home";
            const FileState reachedBefore =
                StateOf(isFolder ? dir / "tmp/other/rom.hex" : dir / "home/rom.hex");
            const int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(fdWatch, 0);
            ASSERT_GE(
                inotify_add_watch(fdWatch, (isFolder ? dir / "tmp/other" : dir / "home").c_str(),
                                  IN_OPEN | IN_MODIFY),
                0);
            RunOptions options =
                WithFault("HEXTEST_STOP_BEFORE=openat:swapme", logs / "shim.log", szShim);
            options.szCwd = dir.Path();
            options.nUid = kNobody;
            WatchedRun run(t.szProgram, t.Args(t.szInput, "tmp/swapme/rom.hex"), options);
            const WatchedEnd stop = run.Wait(30);
            if (stop != kWatchedStopped) close(fdWatch);
            ASSERT_EQ(stop, kWatchedStopped) << "the shim did not stop the run; wait status "
                                             << run.WaitStatus() << ", " << run.Err();
            const bool isSwapped = AsUser(kOther, [&] {
                return rename((dir / "tmp/swapme").c_str(), (dir / "tmp/gone").c_str()) == 0 &&
                       rename((dir / szSwapped).c_str(), (dir / "tmp/swapme").c_str()) == 0;
            });
            const WatchedEnd end = LetGoOn(run);
            EXPECT_TRUE(isSwapped) << "user " << kOther << " could not swap the folder";
            EXPECT_EQ(end, kWatchedEnded) << "the run did not end";
            EXPECT_TRUE(WIFEXITED(run.WaitStatus()) && WEXITSTATUS(run.WaitStatus()) == 1)
                << "wait status " << run.WaitStatus() << ", " << run.Err();
            EXPECT_EQ(run.Err(), t.Message("tmp/swapme/rom.hex"));
            const std::vector<std::string> opened = WaitingEventNames(fdWatch);
            close(fdWatch);
            EXPECT_EQ(std::count(opened.begin(), opened.end(), "rom.hex"), 0)
                << "the run reached the file in what was swapped in";
            const FileState reachedAfter = StateOf(szReached + "/rom.hex");
            EXPECT_TRUE(reachedAfter.bytes == reachedBefore.bytes);
            EXPECT_EQ(reachedAfter.ino, reachedBefore.ino);
            EXPECT_EQ(ReadFile(dir / "tmp/gone/rom.hex"), kOld);
            EXPECT_EQ(FolderNames(dir / "tmp/gone"), std::vector<std::string>{"rom.hex"});
            EXPECT_EQ(FolderNames(szReached), std::vector<std::string>{"rom.hex"});
        }
    }
}

TEST(ReplaceCommit, PlainFileSwappedInByAnotherRunIsLookedAtAfresh) {
    // Another run's output, a plain file of another owner and other bits, is renamed over the
    // name while this run is stopped: before it opens the file it looked at, or once its
    // temporary file is whole, before the check that precedes the rename. The run looks at the
    // name afresh and replaces that file, with that file's owner and bits; the last run wins.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to other users";
    for (const Tool& t : Tools()) {
        for (const char* szStop : {"openat:rom.hex", "close:.rom.hex."}) {
            SCOPED_TRACE(std::string(t.szName) + ", stopped before " + szStop);
            TempDir dir, logs;
            dir.Write(t.szInput, t.input);
            GiveFile(dir / "rom.hex", kOld, 0644, kOther);
            GiveFile(dir / "other.hex", "another run's output\n", 0640, kNobody);
            RunOptions options =
                WithFault(std::string("HEXTEST_STOP_BEFORE=") + szStop, logs / "shim.log");
            options.szCwd = dir.Path();
            WatchedRun run(t.szProgram, t.Args(t.szInput, "rom.hex"), options);
            const WatchedEnd stop = run.Wait(30);
            ASSERT_EQ(stop, kWatchedStopped) << "the shim did not stop the run; wait status "
                                             << run.WaitStatus() << ", " << run.Err();
            EXPECT_EQ(rename((dir / "other.hex").c_str(), (dir / "rom.hex").c_str()), 0);
            EXPECT_EQ(LetGoOn(run), kWatchedEnded) << "the run did not end";
            EXPECT_TRUE(WIFEXITED(run.WaitStatus()) && WEXITSTATUS(run.WaitStatus()) == 0)
                << "wait status " << run.WaitStatus() << ", " << run.Err();
            EXPECT_EQ(run.Err(), "");
            const FileState after = StateOf(dir / "rom.hex");
            EXPECT_TRUE(after.bytes == t.expected) << after.bytes.size() << " bytes";
            EXPECT_EQ(after.uMode, S_IFREG | 0640);
            EXPECT_EQ(after.uid, static_cast<uid_t>(kNobody));
            std::vector<std::string> names = {"rom.hex", t.szInput};
            std::sort(names.begin(), names.end());
            EXPECT_EQ(FolderNames(dir.Path()), names);
        }
    }
}

// ---- runs at once -----------------------------------------------------------------------------

// Whether the process is sleeping in the kernel, as a run that waits for another's lock does.
bool IsSleeping(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t uEnd = stat.rfind(')');
    return uEnd != std::string::npos && uEnd + 2 < stat.size() && stat[uEnd + 2] == 'S';
}

// Waits for the runs, which stop themselves after each reservation (the shim's STOP), and lets
// the stopped ones go on together once every run still going has stopped or sleeps, or 100 ms
// after the last release: their writes then overlap, whatever each one's start took. Returns
// the number of runs that did not exit with status 0.
int RunTogether(std::vector<pid_t> pids) {
    int nFailed = 0;
    std::vector<pid_t> stopped;
    auto release = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!pids.empty()) {
        for (std::size_t i = 0; i < pids.size();) {
            int nWait = 0;
            const pid_t pid = pids[i];
            if (waitpid(pid, &nWait, WUNTRACED | WNOHANG) != pid) {
                ++i;
            } else if (WIFSTOPPED(nWait)) {
                stopped.push_back(pid);
                ++i;
            } else {
                nFailed += !WIFEXITED(nWait) || WEXITSTATUS(nWait) != 0;
                pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        const bool isAllHeld = std::all_of(pids.begin(), pids.end(), [&](pid_t pid) {
            return std::find(stopped.begin(), stopped.end(), pid) != stopped.end() ||
                   IsSleeping(pid);
        });
        if (!stopped.empty() && (isAllHeld || std::chrono::steady_clock::now() > release)) {
            for (pid_t pid : stopped) kill(pid, SIGCONT);
            stopped.clear();
            release = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        } else {
            usleep(200);
        }
    }
    return nFailed;
}

TEST(ReplaceCommit, ConcurrentRunsInPlaceLeaveOneWholeOutput) {
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    // hexjoin's -s sets the output's length: each run of a round writes another one.
    const Tool t = Tools()[0];
    TempDir dir, logs;
    if (!MountInPlaceScene(dir)) GTEST_SKIP() << kNoSmallTmpfs;
    dir.Write(t.szInput, t.input);
    const FileState before = StateOf(dir / "full/out.hex");
    const unsigned kaSizes[] = {16384, 32768, 49152, 65536};
    std::vector<std::string> expected;
    for (unsigned uSize : kaSizes) {
        std::string image(uSize, '\xFF');
        image[0x10] = 0x12;
        expected.push_back(HexImage(image, 0));
    }
    ASSERT_TRUE(expected.back() == t.expected);
    RunOptions options = WithFault("HEXTEST_AFTER_RESERVE=STOP", logs / "shim.log");
    options.szCwd = dir.Path();
    const int kRounds = 100;
    int nMixed = 0, nFailedRuns = 0, nRuns = 0;
    std::size_t uMixedSize = 0;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        std::vector<pid_t> pids;
        for (int i = 0; i < 2 + nRound % 3; ++i) {
            const std::string szSize = "-s" + std::to_string(kaSizes[(nRound + i) % 4]);
            pids.push_back(StartTool(t.szProgram, {szSize, "full/out.hex", t.szInput}, options));
        }
        nRuns += static_cast<int>(pids.size());
        nFailedRuns += RunTogether(pids);
        const std::string bytes = ReadFile(dir / "full/out.hex");
        bool isOneRun = false;
        for (std::size_t i = 0; i < pids.size(); ++i)
            isOneRun = isOneRun || bytes == expected[(nRound + i) % 4];
        if (!isOneRun && nMixed++ == 0) uMixedSize = bytes.size();
    }
    const std::string log = ReadFile(logs / "shim.log");
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), nRuns)
        << "runs that the shim did not stop: " << log;
    EXPECT_EQ(nFailedRuns, 0) << "runs did not exit with status 0";
    EXPECT_EQ(nMixed, 0) << "of " << kRounds
                         << " rounds left a file that no one run wrote (the first of " << uMixedSize
                         << " bytes)";
    EXPECT_EQ(StateOf(dir / "full/out.hex").ino, before.ino);
    ExpectOutputOnlyOnTheDevice(dir, t);
    umount2((dir / "full").c_str(), MNT_DETACH);
}

// ---- what the file system refuses ------------------------------------------------------------

// The old file in dir holds the whole new output, written over in place: the same inode, bits
// and attributes as before, and nothing else in the folder.
void ExpectWholeOutputInPlace(const TempDir& dir, const Tool& t, const FileState& before) {
    const FileState after = StateOf(dir / "out.hex");
    EXPECT_TRUE(after.bytes == t.expected) << after.bytes.size() << " bytes";
    EXPECT_EQ(after.ino, before.ino) << "replaced, not written in place";
    EXPECT_EQ(after.uMode, before.uMode);
    EXPECT_EQ(after.attributes, before.attributes);
    ExpectInputAndOutputOnly(dir, t);
}

TEST(ReplaceCommit, AccessAclThatCannotBeGivenLeavesTheFileToBeWrittenInPlace) {
    // Without its ACL, the new file's bits alone would let the old file's group in: the old file
    // is written in place instead, and keeps its ACL and attributes.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir, logs;
        dir.Write(t.szInput, t.input);
        dir.Write("out.hex", kOld);
        AddAclAndAttribute(dir / "out.hex");
        const FileState before = StateOf(dir / "out.hex");
        RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, "out.hex"),
                            WithFault("HEXTEST_FSETXATTR_FAILS=1", logs / "shim.log"));
        EXPECT_NE(ReadFile(logs / "shim.log").find("fsetxattr ENOSPC system.posix_acl_access"),
                  std::string::npos)
            << "the shim did not refuse the ACL";
        EXPECT_EQ(r.nStatus, 0) << r.err;
        ExpectWholeOutputInPlace(dir, t, before);
    }
}

TEST(ReplaceCommit, FileSystemThatRefusesBitsStillTakesANewName) {
    // Where bits cannot be set (FAT, as the shim makes it), a new name is written all the same,
    // as before its temporary file got its bits last; an old file is written in place and keeps
    // its own.
    if (kShim.empty()) GTEST_SKIP() << kNoShim;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir, logs;
        dir.Write(t.szInput, t.input);
        RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, "out.hex"),
                            WithFault("HEXTEST_FCHMOD_FAILS=1", logs / "shim.log"));
        EXPECT_EQ(ReadFile(logs / "shim.log").rfind("fchmod EPERM", 0), 0u)
            << "the shim did not refuse the bits";
        EXPECT_EQ(r.nStatus, 0) << r.err;
        EXPECT_TRUE(ReadFile(dir / "out.hex") == t.expected);
        ExpectInputAndOutputOnly(dir, t);

        dir.Write("out.hex", kOld);
        ASSERT_EQ(chmod((dir / "out.hex").c_str(), 0640), 0);
        const FileState before = StateOf(dir / "out.hex");
        r = RunIn(dir, t.szProgram, t.Args(t.szInput, "out.hex"),
                  WithFault("HEXTEST_FCHMOD_FAILS=1", logs / "shim.log"));
        EXPECT_EQ(r.nStatus, 0) << r.err;
        ExpectWholeOutputInPlace(dir, t, before);
    }
}

// ---- a signal while a run waits for the lock ---------------------------------------------------

TEST(ReplaceCommit, SignalEndsARunThatWaitsForTheLockAndLeavesTheOldFile) {
    // Another program holds a lock on the file: a run that writes it in place waits, and a
    // signal still ends it then, with nothing changed. Both ways to an in-place write: no
    // temporary file (a device without a free inode), and a temporary file that cannot be
    // renamed over root's file in a sticky folder.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs and run the tools as another user";
    // The sticky folder's runs are nobody's; those on the device run the same copies.
    ToolsForAnyUser forNobody;
    const std::string szWhy = forNobody.WhyNot(kNobody);
    if (!szWhy.empty()) GTEST_SKIP() << szWhy;
    for (const Tool& t : forNobody.Tools()) {
        for (bool isSticky : {false, true}) {
            SCOPED_TRACE(std::string(t.szName) +
                         (isSticky ? ", a sticky folder" : ", no free inode"));
            TempDir dir;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
            dir.Write(t.szInput, t.input);
            std::string szFolder = "tmp";
            RunOptions options;
            options.szCwd = dir.Path();
            if (isSticky) {
                ASSERT_EQ(mkdir((dir / "tmp").c_str(), 01777), 0);
                ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
                options.nUid = kNobody;
            } else {
                if (!MountInPlaceScene(dir)) GTEST_SKIP() << kNoSmallTmpfs;
                szFolder = "full";
            }
            const std::string szOut = szFolder + "/out.hex";
            dir.Write(szOut, kOld);
            ASSERT_EQ(chmod((dir / szOut).c_str(), 0666), 0);
            const int fdLock = open((dir / szOut).c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(fdLock, F_OFD_SETLK, &lock), 0);
            const std::vector<std::string> namesBefore = FolderNames(dir / szFolder);
            // The run says that it waits once its first try for the lock has failed; the
            // signal comes then. It ends the run at once: the run gets nowhere near the 5 s after
            // which it would give up, nor says that it does.
            const std::string szWaiting =
                szOut + ": waiting for another program to release the file\r\n";
            WatchedRun run(t.szProgram, t.Args(t.szInput, szOut), options);
            const bool isSaid = run.WaitForErr(szWaiting, 30);
            kill(run.Pid(), SIGTERM);
            const WatchedEnd end = run.Wait(2);
            close(fdLock);
            EXPECT_TRUE(isSaid) << "the run did not say that it waits: " << run.Err();
            EXPECT_EQ(end, kWatchedEnded) << "the run did not end while it waited for the lock";
            EXPECT_TRUE(WIFSIGNALED(run.WaitStatus()) && WTERMSIG(run.WaitStatus()) == SIGTERM)
                << "wait status " << run.WaitStatus();
            EXPECT_EQ(run.Err(), szWaiting);
            EXPECT_EQ(ReadFile(dir / szOut), kOld);
            EXPECT_EQ(FolderNames(dir / szFolder), namesBefore);
            if (!isSticky) umount2((dir / "full").c_str(), MNT_DETACH);
        }
    }
}

// ---- another program's lock --------------------------------------------------------------------

struct LockRow {
    const char* szWhat;
    bool isReleased;  // the lock goes once the run has said that it waits
};

// The processor time that the process has used so far, user and system, from /proc.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string szField;
    long lTicks = 0;
    // After the name: the state (field 3) and on to utime and stime (fields 14 and 15).
    for (int nField = 3; nField <= 15 && fields >> szField; ++nField)
        if (nField >= 14) lTicks += std::stol(szField);
    return static_cast<double>(lTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(ReplaceCommit, AnotherProgramsReadLockHoldsARunBackForFiveSecondsAtMost) {
    // A reader's lock on a file to be written in place (the device has no free inode): the run
    // says once that it waits, and fails with the old file after 5 seconds; a lock that goes
    // meanwhile lets it write the whole file. Either way it ends: this test allows it 30 s.
    const int kBound = 30;
    const LockRow kaRows[] = {
        {"held all along", false},
        {"released once the run says it waits", true},
    };
    for (const Tool& t : Tools()) {
        for (const LockRow& row : kaRows) {
            SCOPED_TRACE(std::string(t.szName) + ", " + row.szWhat);
            TempDir dir;
            if (!MountInPlaceScene(dir)) GTEST_SKIP() << kNoSmallTmpfs;
            dir.Write(t.szInput, t.input);
            const std::string szOut = "full/out.hex";
            ASSERT_EQ(chmod((dir / szOut).c_str(), 0644), 0);
            const FileState before = StateOf(dir / szOut);
            const int fdLock = open((dir / szOut).c_str(), O_RDONLY | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(fdLock, F_OFD_SETLK, &lock), 0);
            RunOptions options;
            options.szCwd = dir.Path();
            const std::string szWaiting =
                szOut + ": waiting for another program to release the file\r\n";
            WatchedRun run(t.szProgram, t.Args(t.szInput, szOut), options);
            const bool isSaid = run.WaitForErr(szWaiting, kBound);
            // While it waits, the run pauses between its tries: 3 s of waiting take next to
            // no processor time.
            double dCpuSeconds = 0;
            if (!row.isReleased) {
                sleep(3);
                dCpuSeconds = CpuSeconds(run.Pid());
            }
            if (row.isReleased) close(fdLock);
            const WatchedEnd end = run.Wait(kBound);
            if (!row.isReleased) close(fdLock);
            EXPECT_TRUE(isSaid) << "the run did not say that it waits: " << run.Err();
            EXPECT_LT(dCpuSeconds, 0.5) << "processor time of a run that waits for a lock";
            EXPECT_EQ(end, kWatchedEnded) << "the run did not end within " << kBound << " s";
            const int nStatus = row.isReleased ? 0 : 1;
            EXPECT_TRUE(WIFEXITED(run.WaitStatus()) && WEXITSTATUS(run.WaitStatus()) == nStatus)
                << "wait status " << run.WaitStatus() << ", " << run.Err();
            const std::string err =
                row.isReleased ? szWaiting
                               : szWaiting + szOut + ": still held by another program after 5 " +
                                     "seconds\r\n" + t.Message(szOut);
            EXPECT_EQ(run.Err(), err);
            const FileState after = StateOf(dir / szOut);
            const std::string& want = row.isReleased ? t.expected : kOld;
            EXPECT_TRUE(after.bytes == want)
                << after.bytes.size() << " bytes, " << want.size() << " wanted";
            EXPECT_EQ(after.ino, before.ino);
            EXPECT_EQ(after.uMode, before.uMode);
            ExpectOutputOnlyOnTheDevice(dir, t);
            umount2((dir / "full").c_str(), MNT_DETACH);
        }
    }
}

}  // namespace
