// The moment an output is put in place, for both tools: a close that fails after the last
// write, an in-place write over the old bytes that fails after the bytes past their end went
// in, a SIGKILL or SIGINT right after the room for an in-place write is reserved, a SIGINT
// before that commit, another user watching for the temporary file of a private output, and
// runs that write the same file in place at once. The close and the signals after the
// reservation come from tests/shim/faultshim.cpp, preloaded into the tool.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "cli.h"
#include "filestate.h"
#include "hexgen.h"
#include "mounts.h"
#include "replace_tools.h"
#include "watch.h"

namespace {

#if defined(FAULTSHIM_PATH)
const char* const kShim = FAULTSHIM_PATH;
#else
const char* const kShim = "";  // a build for another machine, whose tools run under an emulator
#endif
const char* const kNoShim =
    "no fault shim: a build for another machine runs its tools under an emulator, which would not "
    "load "
    "a library of this machine's";

const std::string kOld = "old image\r\n";

// Options that preload the shim into the tool with one fault set, its acts logged to szLog.
RunOptions WithFault(const std::string& szFault, const std::string& szLog) {
    RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + kShim, szFault, "HEXTEST_SHIM_LOG=" + szLog};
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
    if (!*kShim) GTEST_SKIP() << kNoShim;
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

TEST(ReplaceCommit, InPlaceWriteOverTheOldBytesThatFailsCutsTheFileBackToItsOldLength) {
    // In place, the bytes past the old end go first; when the write over the old ones from the
    // start then fails, the file is cut back to what it was.
    if (!*kShim) GTEST_SKIP() << kNoShim;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        if (!MountInPlaceScene(dir))
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
        const InPlaceRun run = RunInPlaceWithFault(dir, t, "HEXTEST_HEAD_WRITE_FAILS=out.hex");
        EXPECT_EQ(run.log, "pwrite EIO out.hex\n")
            << "the shim did not fail the write from the start";
        EXPECT_EQ(run.r.nStatus, 1) << run.r.err;
        EXPECT_EQ(run.r.err, t.Message("full/out.hex"));
        EXPECT_EQ(run.r.out, t.outOnFailure);
        const FileState after = StateOf(dir / "full/out.hex");
        EXPECT_TRUE(after.bytes == kOld)
            << after.bytes.size() << " bytes, " << kOld.size() << " wanted";
        EXPECT_EQ(after.ino, run.before.ino);
        ExpectOutputOnlyOnTheDevice(dir, t);
        umount2((dir / "full").c_str(), MNT_DETACH);
    }
}

// Runs each tool in place over the old file with the shim sending nSignal right after the
// reservation, and checks that the run dies by it, with the file's inode and the folders as they
// were and the bytes that isWhole names: the whole new output, or the old file unchanged.
void SignalAfterReservation(const char* szSignal, int nSignal, bool isWhole) {
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        if (!MountInPlaceScene(dir))
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
        const InPlaceRun run =
            RunInPlaceWithFault(dir, t, std::string("HEXTEST_AFTER_RESERVE=") + szSignal);
        const FileState& before = run.before;
        // A line such as "fallocate KILL" for each reservation the shim followed with it.
        EXPECT_TRUE(run.log.find("fallocate") != std::string::npos &&
                    run.log.find(std::string(" ") + szSignal + "\n") != std::string::npos)
            << "the shim sent no signal after a reservation: " << run.log;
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

TEST(ReplaceCommit, KillRightAfterTheInPlaceReservationLeavesTheOldBytesAndLength) {
    if (!*kShim) GTEST_SKIP() << kNoShim;
    SignalAfterReservation("KILL", SIGKILL, false);
}

TEST(ReplaceCommit, InterruptDuringAnInPlaceCommitEndsTheRunJustAfterWithTheWholeNewFile) {
    if (!*kShim) GTEST_SKIP() << kNoShim;
    SignalAfterReservation("INT", SIGINT, true);
}

TEST(ReplaceCommit, InterruptBeforeAnInPlaceCommitLeavesTheExistingFile) {
    // Stopped as it opens the old file to write it in place, the run holds the new content and
    // has changed nothing yet: SIGINT then ends it, and the old file, which this run did not
    // create, stays as it was. A run stopped only once its commit had begun ends by SIGINT with
    // the whole new file, and one stopped too late ends as usual: those are tried again.
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        if (!MountInPlaceScene(dir))
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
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
    if (!*kShim) GTEST_SKIP() << kNoShim;
    // hexjoin's -s sets the output's length: each run of a round writes another one.
    const Tool t = Tools()[0];
    TempDir dir, logs;
    if (!MountInPlaceScene(dir))
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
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
    if (!*kShim) GTEST_SKIP() << kNoShim;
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
    if (!*kShim) GTEST_SKIP() << kNoShim;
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
    for (const Tool& t : Tools()) {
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
                if (!MountInPlaceScene(dir))
                    GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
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
            const pid_t pid = StartTool(t.szProgram, t.Args(t.szInput, szOut), options);
            // Asleep for 200 ms on end: by then a run has long read its input and waits.
            int nAsleep = 0;
            for (int nTry = 0; nTry < 5000 && nAsleep < 200; ++nTry) {
                nAsleep = IsSleeping(pid) ? nAsleep + 1 : 0;
                usleep(1000);
            }
            kill(pid, SIGTERM);
            int nWait = 0;
            bool isEnded = false;
            for (int nTry = 0; nTry < 2000 && !isEnded; ++nTry) {
                isEnded = waitpid(pid, &nWait, WNOHANG) == pid;
                if (!isEnded) usleep(1000);
            }
            close(fdLock);  // lets a run that did not end go on
            if (!isEnded) waitpid(pid, &nWait, 0);
            EXPECT_TRUE(isEnded) << "the run did not end while it waited for the lock";
            EXPECT_TRUE(WIFSIGNALED(nWait) && WTERMSIG(nWait) == SIGTERM)
                << "wait status " << nWait;
            EXPECT_EQ(ReadFile(dir / szOut), kOld);
            EXPECT_EQ(FolderNames(dir / szFolder), namesBefore);
            if (!isSticky) umount2((dir / "full").c_str(), MNT_DETACH);
        }
    }
}

}  // namespace
