// The moment an output is put in place, for both tools: a close that fails after the last
// write, and a SIGKILL or SIGINT right after the room for an in-place write is reserved. The
// faults come from tests/shim/faultshim.cpp, preloaded into the tool.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"
#include "filestate.h"
#include "mounts.h"
#include "replace_tools.h"

namespace {

#if defined(FAULTSHIM_PATH)
const char* const kShim = FAULTSHIM_PATH;
#else
const char* const kShim = "";  // a build for another machine, whose tools run under an emulator
#endif
const char* const kNoShim =
    "no fault shim: a build for another machine runs its tools under an emulator, which would not load "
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
        EXPECT_EQ(log.rfind("close EIO .out.hex.", 0), 0u) << "the shim did not fail a close: " << log;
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

// Runs each tool in place over the old file with the shim sending nSignal right after the
// reservation, and checks that the run dies by it, with the file's inode and the folders as they
// were and the bytes that isWhole names: the whole new output, or the old file unchanged.
void SignalAfterReservation(const char* szSignal, int nSignal, bool isWhole) {
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir, logs;
        if (!MountInPlaceScene(dir)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
        dir.Write(t.szInput, t.input);
        const FileState before = StateOf(dir / "full/out.hex");
        RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, "full/out.hex"),
                            WithFault(std::string("HEXTEST_AFTER_RESERVE=") + szSignal, logs / "shim.log"));
        // A line such as "posix_fallocate KILL" for each reservation the shim followed with it.
        const std::string log = ReadFile(logs / "shim.log");
        EXPECT_TRUE(log.find("fallocate") != std::string::npos &&
                    log.find(std::string(" ") + szSignal + "\n") != std::string::npos)
            << "the shim sent no signal after a reservation: " << log;
        EXPECT_EQ(r.nStatus, 128 + nSignal) << r.err;
        EXPECT_EQ(r.err, "");
        const FileState after = StateOf(dir / "full/out.hex");
        const std::string& want = isWhole ? t.expected : kOld;
        EXPECT_TRUE(after.bytes == want) << after.bytes.size() << " bytes, " << want.size() << " wanted";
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

}  // namespace
