// A failed run never loses a byte: for both tools, every way a write can fail leaves the old
// output, an input named as the output, or a link and its target exactly as they were, with
// no other file in the folder; a whole run replaces the file and keeps its bits and owner.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "filestate.h"
#include "hexgen.h"
#include "mounts.h"
#include "replace_tools.h"
#include "watch.h"

namespace {

// What a case sets up: the output's name as given to the tool, the file it names once links
// are followed, the folders whose contents are compared, and the links that must stay.
struct Scene {
    std::string szOutput;
    std::string szTarget;
    std::vector<std::string> folders;
    std::vector<std::string> links;
    std::string szInput;              // the input's name for the tool, when not the usual one
    std::vector<std::string> mounts;  // unmounted when the case ends

    Scene(std::string szOutputIn, std::string szTargetIn, std::vector<std::string> foldersIn,
          std::vector<std::string> linksIn, std::string szInputIn = "",
          std::vector<std::string> mountsIn = {})
        : szOutput(std::move(szOutputIn)),
          szTarget(std::move(szTargetIn)),
          folders(std::move(foldersIn)),
          links(std::move(linksIn)),
          szInput(std::move(szInputIn)),
          mounts(std::move(mountsIn)) {}
};

enum Needs { kAnyUser, kRoot, kMount, kImage };
// What becomes of the target: left as it was (the run fails), replaced by a new file that holds
// the whole new output, or written over in place with it, the same file with its owner and
// bits (both runs succeed).
enum Outcome { kKept, kReplaced, kInPlace };

// A row of the table: a scene, what must become of the target, and how the run is made. The
// setters name what a row changes, so that it reads as a sentence.
struct Case {
    const char* szName;
    Outcome outcome;
    std::function<Scene(const TempDir&, const Tool&)> Prepare;
    Needs needs = kAnyUser;
    long lFileSizeLimit = -1;
    int nUid = -1;                     // user and group the tool runs as
    const char* szTmpfs = nullptr;     // options of a tmpfs mounted at "full" for the case
    const char* szImage = nullptr;     // or the type of a file system mounted there from an image
    bool hasLimitSignal = false;       // SIGXFSZ at its default under the limit, not ignored
    std::vector<int> pendingSignals;   // blocked and already sent when the run starts
    std::vector<std::string> setpriv;  // or the run is made through setpriv with these options
    mode_t uLost = 0;  // set-ID bits that a write in place clears and the run may not give back
    std::vector<std::string> leftOut;        // attributes that the replacement cannot be given
    bool isWithoutTemporaryFile = false;     // nothing is made beside the target, not for a moment
    std::function<void(const Scene&)> Then;  // what else must hold after the run
    std::string said;  // a failed run's line before the tool's own message, after the name

    Case& Saying(std::string sz) {
        said = std::move(sz);
        return *this;
    }

    Case& Needing(Needs n) {
        needs = n;
        return *this;
    }
    Case& UnderLimit(long lLimit) {
        lFileSizeLimit = lLimit;
        return *this;
    }
    Case& AsUser(int n) {
        nUid = n;
        return *this;
    }
    Case& OnTmpfs(const char* sz) {
        szTmpfs = sz;
        return *this;
    }
    Case& OnImage(const char* sz) {
        needs = kImage;
        szImage = sz;
        return *this;
    }
    Case& WithLimitSignal() {
        hasLimitSignal = true;
        return *this;
    }
    Case& WithPending(std::vector<int> a) {
        pendingSignals = std::move(a);
        return *this;
    }
    Case& ThroughSetpriv(std::vector<std::string> options) {
        needs = kRoot;
        setpriv = std::move(options);
        return *this;
    }
    Case& Losing(mode_t u) {
        uLost = u;
        return *this;
    }
    Case& LeavingOut(std::vector<std::string> names) {
        leftOut = std::move(names);
        return *this;
    }
    Case& WithoutTemporaryFile() {
        isWithoutTemporaryFile = true;
        return *this;
    }
    Case& AndThen(std::function<void(const Scene&)> fn) {
        Then = std::move(fn);
        return *this;
    }
    // Whether the run is made as another user than the test's, by itself or through setpriv.
    bool IsAsAnotherUser() const {
        return nUid >= 0 || std::any_of(setpriv.begin(), setpriv.end(), [](const std::string& sz) {
                   return sz.rfind("--reuid=", 0) == 0;
               });
    }
};

Case Row(const char* szName, Outcome outcome,
         std::function<Scene(const TempDir&, const Tool&)> Prepare) {
    Case c{};
    c.szName = szName;
    c.outcome = outcome;
    c.Prepare = std::move(Prepare);
    return c;
}

const long kLimit = 100000;  // both outputs need more
// A user besides nobody, whose files nobody's runs meet.
constexpr int kOtherUser = 65533;
const char* const kPlanted = "another user's file in a folder that anyone may write";

void Own(const std::string& szPath, int nUid) {
    ASSERT_EQ(chown(szPath.c_str(), nUid, nUid), 0) << szPath;
}
void Mode(const std::string& szPath, mode_t uMode) {
    ASSERT_EQ(chmod(szPath.c_str(), uMode), 0) << szPath;
}

void Link(const std::string& szText, const std::string& szLink) {
    ASSERT_EQ(symlink(szText.c_str(), szLink.c_str()), 0) << szLink;
}

// Scenes that a failing and a succeeding case share.
Scene NewName(const TempDir& dir, const Tool&) {
    return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
}

Scene OutputIsInput(const TempDir& dir, const Tool& t) {
    return Scene{t.szInput, dir / t.szInput, {dir.Path()}, {}};
}

// An old output whose whole name, from the root, is 4090 bytes long: a temporary name made from
// the whole path would pass the system's limit.
Scene LongPath(const TempDir& dir, const Tool&) {
    std::string szFolder = dir.Path();
    const std::size_t uWhole = 4090 - std::string("/out.hex").size();
    while (szFolder.size() < uWhole) {
        std::size_t uPart = std::min<std::size_t>(200, uWhole - szFolder.size() - 1);
        szFolder += "/" + std::string(uPart, 'd');
        EXPECT_EQ(mkdir(szFolder.c_str(), 0755), 0) << szFolder.size();
    }
    const std::string szOut = szFolder + "/out.hex";
    std::ofstream(szOut, std::ios::binary) << "old image\r\n";
    return Scene{szOut, szOut, {szFolder}, {}};
}

// A writable file of root's in a sticky folder that anyone may write, like /tmp, for a run as
// another user: the file cannot be renamed over, but it may be written.
Scene StickyFolder(const TempDir& dir, const Tool&) {
    Mode(dir.Path(), 0755);
    mkdir((dir / "tmp").c_str(), 0755);
    Mode(dir / "tmp", 01777);
    dir.Write("tmp/out.hex", "old image\r\n");
    Mode(dir / "tmp/out.hex", 0666);
    return Scene{"tmp/out.hex", dir / "tmp/out.hex", {dir / "tmp"}, {}};
}

// StickyFolder with its file given to user nOwner, and the folder too where isFolderToo.
std::function<Scene(const TempDir&, const Tool&)> StickyFolderOf(int nOwner,
                                                                 bool isFolderToo = false) {
    return [nOwner, isFolderToo](const TempDir& dir, const Tool& t) {
        Scene scene = StickyFolder(dir, t);
        if (isFolderToo) Own(dir / "tmp", nOwner);
        Own(dir / "tmp/out.hex", nOwner);
        return scene;
    };
}

// A writable file in a folder where nothing may be made, holding szOld.
Scene WritableFileInReadOnlyFolder(const TempDir& dir, const std::string& szOld) {
    Mode(dir.Path(), 0755);
    mkdir((dir / "ro").c_str(), 0755);
    dir.Write("ro/out.hex", szOld);
    Own(dir / "ro", kNobody);
    Own(dir / "ro/out.hex", kNobody);
    Mode(dir / "ro/out.hex", 0640);
    Mode(dir / "ro", 0555);
    return Scene{"ro/out.hex", dir / "ro/out.hex", {dir / "ro"}, {}};
}

Scene WritableOldImageInReadOnlyFolder(const TempDir& dir, const Tool&) {
    return WritableFileInReadOnlyFolder(dir, "old image\r\n");
}

// An old file longer than either tool's output, which the new one must end up cut to.
Scene WritableLongerFileInReadOnlyFolder(const TempDir& dir, const Tool&) {
    return WritableFileInReadOnlyFolder(dir, std::string(300000, 'o'));
}

Scene OldFileOnDevice(const TempDir& dir, const Tool&) {
    dir.Write("full/out.hex", "old image\r\n");
    return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
}

Scene OddBitsAndOwner(const TempDir& dir, const Tool&) {
    dir.Write("out.hex", "old image\r\n");
    Own(dir / "out.hex", kNobody);
    Mode(dir / "out.hex", 04741);
    return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
}

std::string LinkText(const std::string& szPath);

// A file of root's of mode uMode in a folder of nobody's, for a run as nobody: another user's
// file, which the user may write where uMode lets anyone.
Scene OthersFile(const TempDir& dir, mode_t uMode) {
    Mode(dir.Path(), 0755);
    mkdir((dir / "mine").c_str(), 0755);
    Own(dir / "mine", kNobody);
    dir.Write("mine/out.hex", "old image\r\n");
    Mode(dir / "mine/out.hex", uMode);
    return Scene{"mine/out.hex", dir / "mine/out.hex", {dir / "mine"}, {}};
}

// A file of nobody's, of szOld and mode uMode, in a folder of nobody's, for a run as nobody:
// the user's own file.
Scene OwnFile(const TempDir& dir, const std::string& szOld, mode_t uMode) {
    Mode(dir.Path(), 0755);
    mkdir((dir / "mine").c_str(), 0755);
    Own(dir / "mine", kNobody);
    dir.Write("mine/out.hex", szOld);
    Own(dir / "mine/out.hex", kNobody);
    Mode(dir / "mine/out.hex", uMode);
    return Scene{"mine/out.hex", dir / "mine/out.hex", {dir / "mine"}, {}};
}

// In a folder of the file system at "full", a file of nobody's (szOld, or a sparse file of
// lSparse bytes when szOld is empty) that nothing may be made beside, for a run as nobody; the
// file system is then filled until it shows about lLeave bytes free, when lLeave is given.
Scene ReadOnlyFolderOnDevice(const TempDir& dir, const std::string& szOld, mode_t uMode,
                             off_t lLeave = -1, off_t lSparse = 200000) {
    Mode(dir.Path(), 0755);
    mkdir((dir / "full/ro").c_str(), 0755);
    if (szOld.empty()) {
        int fd = open((dir / "full/ro/out.hex").c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_TRUE(fd >= 0 && pwrite(fd, "x", 1, lSparse - 1) == 1);
        close(fd);
    } else {
        dir.Write("full/ro/out.hex", szOld);
    }
    Own(dir / "full/ro", kNobody);
    Own(dir / "full/ro/out.hex", kNobody);
    Mode(dir / "full/ro/out.hex", uMode);
    Mode(dir / "full/ro", 0555);
    if (lLeave >= 0) FillDeviceLeaving(dir / "full/filler", lLeave);
    return Scene{"full/ro/out.hex",
                 dir / "full/ro/out.hex",
                 {dir.Path(), dir / "full", dir / "full/ro"},
                 {}};
}

// A link under the output's name in a sticky folder of mode uFolderMode, owned by nLinkOwner
// and leading to real/rom.hex, a file of root's in a folder of root's.
Scene LinkInStickyFolder(const TempDir& dir, int nFolderOwner, int nLinkOwner,
                         mode_t uFolderMode = 01777) {
    mkdir((dir / "real").c_str(), 0755);
    dir.Write("real/rom.hex", "old image\r\n");
    mkdir((dir / "tmp").c_str(), 0755);
    Own(dir / "tmp", nFolderOwner);
    Mode(dir / "tmp", uFolderMode);
    Link(dir / "real/rom.hex", dir / "tmp/rom.hex");
    EXPECT_EQ(lchown((dir / "tmp/rom.hex").c_str(), nLinkOwner, nLinkOwner), 0);
    return Scene{"tmp/rom.hex",
                 dir / "real/rom.hex",
                 {dir.Path(), dir / "real", dir / "tmp"},
                 {dir / "tmp/rom.hex"}};
}

// Whether user and group nUid may open the file with nFlags, as a child process of theirs finds.
bool MayOpenAs(const std::string& szPath, int nUid, int nFlags) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(nUid)) != 0 ||
            setuid(static_cast<uid_t>(nUid)) != 0)
            _exit(2);
        _exit(open(szPath.c_str(), nFlags) >= 0 ? 0 : 1);
    }
    int nWait = 0;
    waitpid(pid, &nWait, 0);
    EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) <= 1) << "wait status " << nWait;
    return WIFEXITED(nWait) && WEXITSTATUS(nWait) == 0;
}

// Makes the folder append-only, or not any more: files may be made in it, but none renamed or
// removed. False where the file system has no such folders.
bool SetAppendOnly(const std::string& szFolder, bool isAppendOnly) {
    int fd = open(szFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int nFlags = 0;
    bool isSet = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
    nFlags = isAppendOnly ? nFlags | FS_APPEND_FL : nFlags & ~FS_APPEND_FL;
    isSet = isSet && ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
    if (fd >= 0) close(fd);
    return isSet;
}

// A folder of root's, "log", on the file system at "full", holding szOld as out.hex unless it is
// empty, then made append-only.
Scene AppendOnlyFolder(const TempDir& dir, const std::string& szOld) {
    mkdir((dir / "full/log").c_str(), 0755);
    if (!szOld.empty()) dir.Write("full/log/out.hex", szOld);
    EXPECT_TRUE(SetAppendOnly(dir / "full/log", true)) << "no append-only folder here";
    return Scene{"full/log/out.hex",
                 dir / "full/log/out.hex",
                 {dir.Path(), dir / "full", dir / "full/log"},
                 {}};
}

// A group of the run's besides its own, for the runs through setpriv as nobody.
constexpr int kOtherGroup = 100;
const std::vector<std::string> kAsNobodyInOtherGroup = {"--reuid=" + std::to_string(kNobody),
                                                        "--regid=" + std::to_string(kNobody),
                                                        "--groups=" + std::to_string(kOtherGroup)};

// The names of 300 attributes of the user's, each 240 bytes long: 72 KB of names, more than
// Linux lists (64 KB), each with a value of its own.
std::vector<std::pair<std::string, std::string>> LongAttributes() {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (int i = 0; i < 300; ++i) {
        std::string szName = "user." + std::to_string(1000 + i);
        szName.resize(240, 'a');
        attributes.emplace_back(szName, "value " + std::to_string(i));
    }
    return attributes;
}

// An ACL that lets user nobody read and the owning group nothing. Its bits show 0640 (the mask
// as the group's), which without the ACL would let the group read.
std::string GroupMayNotReadAcl() {
    return AclOf({{kAclOwner, 6},
                  {kAclUser, 4, 65534},
                  {kAclOwningGroup, 0},
                  {kAclMask, 4},
                  {kAclOthers, 0}});
}

// A link of exactly uLength bytes of text, "./" repeated before real/rom.hex.
Scene LinkOfLength(const TempDir& dir, std::size_t uLength) {
    mkdir((dir / "real").c_str(), 0755);
    dir.Write("real/rom.hex", "old image\r\n");
    std::string szText = "real/rom.hex";
    szText.insert(0, std::string(uLength - szText.size() - 1, '/'));
    szText.insert(0, ".");
    Link(szText, dir / "link.hex");
    EXPECT_EQ(LinkText(dir / "link.hex").size(), uLength);
    return Scene{"link.hex", dir / "real/rom.hex", {dir.Path(), dir / "real"}, {dir / "link.hex"}};
}

std::vector<Case> Cases() {
    return {
        Row("a new name under a file-size limit", kKept, NewName).UnderLimit(kLimit),
        Row("an old file under a file-size limit", kKept,
            [](const TempDir& dir, const Tool&) {
                dir.Write("out.hex", "old image\r\n");
                return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
            })
            .UnderLimit(kLimit),
        Row("the output is the input, under a file-size limit", kKept, OutputIsInput)
            .UnderLimit(kLimit),
        Row("the output is a link, under a file-size limit", kKept,
            [](const TempDir& dir, const Tool&) {
                mkdir((dir / "real").c_str(), 0755);
                dir.Write("real/rom.hex", "old image\r\n");
                Link("real/rom.hex", dir / "link.hex");
                return Scene{"link.hex",
                             dir / "real/rom.hex",
                             {dir.Path(), dir / "real"},
                             {dir / "link.hex"}};
            })
            .UnderLimit(kLimit),
        Row("a file of unusual bits and owner, under a file-size limit", kKept, OddBitsAndOwner)
            .Needing(kRoot)
            .UnderLimit(kLimit),
        Row("a full device", kKept, OldFileOnDevice).Needing(kMount).OnTmpfs("size=64k"),
        // The temporary file runs out of room and the name is taken to be written in place;
        // there is no room there either, and the file made for it goes again.
        Row("a new name on a full device", kKept,
            [](const TempDir& dir, const Tool&) {
                return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
            })
            .Needing(kMount)
            .OnTmpfs("size=64k"),
        // No inode left for a temporary file: to be written in place, where there is no room.
        Row("a full device without a free inode", kKept, OldFileOnDevice)
            .Needing(kMount)
            .OnTmpfs("size=64k,nr_inodes=2"),
        Row("a path of 4090 bytes, under a file-size limit", kKept, LongPath).UnderLimit(kLimit),
        Row("a writable file in a read-only folder, under a file-size limit", kKept,
            WritableOldImageInReadOnlyFolder)
            .Needing(kRoot)
            .UnderLimit(kLimit)
            .AsUser(kNobody),
        Row("a file of root's in a sticky folder, under a file-size limit", kKept, StickyFolder)
            .Needing(kRoot)
            .UnderLimit(kLimit)
            .AsUser(kNobody),
        // A file that is a mount point of its own, from a full device: it cannot be renamed
        // over, and there is no room to write it in place.
        Row("a file that is a mount point of its own, on a full device", kKept,
            [](const TempDir& dir, const Tool&) {
                dir.Write("full/host.hex", "old image\r\n");
                FillDevice(dir / "full/filler");
                dir.Write("bound.hex", "");
                BindMount(dir / "full/host.hex", dir / "bound.hex");
                return Scene{"bound.hex", dir / "bound.hex",  {dir.Path(), dir / "full"}, {},
                             "",          {dir / "bound.hex"}};
            })
            .Needing(kMount)
            .OnTmpfs("size=64k"),
        // A sparse old file longer than the new one, on a device with room for a part of it:
        // writing over its holes would need room that is not there.
        Row("a sparse old file on a nearly full device", kKept,
            [](const TempDir& dir, const Tool&) {
                int fd = open((dir / "full/out.hex").c_str(), O_WRONLY | O_CREAT, 0644);
                EXPECT_TRUE(fd >= 0 && pwrite(fd, "x", 1, 199999) == 1);
                close(fd);
                dir.Write("full/filler", std::string(40 * 1024, 'f'));
                return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
            })
            .Needing(kMount)
            .OnTmpfs("size=64k"),
        Row("a read-only folder", kKept,
            [](const TempDir& dir, const Tool&) {
                Mode(dir.Path(), 0755);
                mkdir((dir / "ro").c_str(), 0755);
                Own(dir / "ro", kNobody);
                Mode(dir / "ro", 0555);
                return Scene{"ro/out.hex", dir / "ro/out.hex", {dir / "ro"}, {}};
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        Row("a read-only file in a folder that may be written", kKept,
            [](const TempDir& dir, const Tool&) {
                Mode(dir.Path(), 0755);
                mkdir((dir / "rw").c_str(), 0755);
                Own(dir / "rw", kNobody);
                dir.Write("rw/out.hex", "old image\r\n");
                Own(dir / "rw/out.hex", kNobody);
                Mode(dir / "rw/out.hex", 0444);
                return Scene{"rw/out.hex", dir / "rw/out.hex", {dir / "rw"}, {}};
            })
            .Needing(kRoot)
            .AsUser(kNobody),

        Row("a file of another user that may be written, under a file-size limit", kKept,
            [](const TempDir& dir, const Tool&) { return OthersFile(dir, 04666); })
            .Needing(kRoot)
            .UnderLimit(kLimit)
            .AsUser(kNobody),
        // Written in place, an old file longer than the limit's remainder: the new length,
        // not the growth, is held to the limit before a byte changes.
        Row("an old file longer than the limit, in place, with the limit's signal", kKept,
            [](const TempDir& dir, const Tool&) {
                dir.Write("full/out.hex", std::string(150000, 'o'));
                return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
            })
            .Needing(kMount)
            .OnTmpfs("size=1m,nr_inodes=2")
            .UnderLimit(kLimit)
            .WithLimitSignal(),
        // Another user's link in a sticky folder that anyone may write is not followed, as the
        // kernel's rule for such links would have it, so it cannot aim a run at a file of root's.
        Row("another user's link in a sticky folder", kKept,
            [](const TempDir& dir, const Tool&) { return LinkInStickyFolder(dir, 0, kNobody); })
            .Needing(kRoot),
        // The same rule holds for a link to a folder on the output's way.
        Row("another user's link to a folder, in a sticky folder", kKept,
            [](const TempDir& dir, const Tool&) {
                mkdir((dir / "real").c_str(), 0755);
                dir.Write("real/rom.hex", "old image\r\n");
                mkdir((dir / "tmp").c_str(), 0755);
                Mode(dir / "tmp", 01777);
                Link("../real", dir / "tmp/evil");
                EXPECT_EQ(lchown((dir / "tmp/evil").c_str(), kNobody, kNobody), 0);
                return Scene{"tmp/evil/rom.hex",
                             dir / "real/rom.hex",
                             {dir.Path(), dir / "real", dir / "tmp"},
                             {dir / "tmp/evil"}};
            })
            .Needing(kRoot),
        // A copy-on-write file system writes over old bytes in new room: without room for the
        // whole output, nothing is written, in place or after the temporary file ran out.
        Row("a nearly full btrfs, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, std::string(300000, 'o'), 0644, 200000);
            })
            .OnImage("btrfs")
            .AsUser(kNobody),
        // Refused before any room is reserved, so no block is left taken past the old end.
        Row("a short old file on a nearly full btrfs, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, "old image\r\n", 0644, 2000000);
            })
            .OnImage("btrfs")
            .AsUser(kNobody),
        Row("a nearly full btrfs, where the temporary file runs out of room", kKept,
            [](const TempDir& dir, const Tool&) {
                dir.Write("full/out.hex", std::string(300000, 'o'));
                FillDevice(dir / "full/filler", 200000);
                return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
            })
            .OnImage("btrfs"),
        // ext2 reserves nothing itself: the holes of a sparse old file are filled by writing,
        // read back where the file may be read, or else the room for the whole output asked for.
        Row("a sparse old file on a nearly full ext2, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, "", 0644, 40 * 1024);
            })
            .OnImage("ext2")
            .AsUser(kNobody),
        Row("a sparse write-only file on a nearly full ext2, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, "", 0200, 40 * 1024);
            })
            .OnImage("ext2")
            .AsUser(kNobody),
        // The bytes past the old end go first, so that a disk that has no room for them fails
        // the run before an old byte is written over.
        Row("a short old file on a nearly full ext2, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, "old image\r\n", 0644, 40 * 1024);
            })
            .OnImage("ext2")
            .AsUser(kNobody),

        // On btrfs every byte written over goes to new room: the room asked for is that of the
        // whole new content, not of its growth past this old file's end, which would fit.
        Row("an old file shorter than the new one on a nearly full btrfs, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, std::string(150000, 'o'), 0644,
                                              (4L << 20) + 100 * 1024);
            })
            .OnImage("btrfs")
            .AsUser(kNobody),
        // ext4 reserves what it can before it runs out of room; what it took past the old end
        // is given back (the blocks compared).
        Row("a short old file on a nearly full ext4, where the reservation runs out of room", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, "old image\r\n", 0644, 40 * 1024);
            })
            .OnImage("ext4")
            .AsUser(kNobody),
        // The room for the growth past the old end is there, but not for the holes as well:
        // reserving the growth alone would leave the file half written over.
        Row("a sparse old file shorter than the new one on a nearly full device, in place", kKept,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, "", 0644, 100 * 1024, 120000);
            })
            .Needing(kMount)
            .OnTmpfs("size=1m")
            .AsUser(kNobody),
        // Nothing can be removed from an append-only folder, so nothing is made there.
        Row("a new name in an append-only folder", kKept,
            [](const TempDir& dir, const Tool&) { return AppendOnlyFolder(dir, ""); })
            .OnImage("ext2")
            .WithoutTemporaryFile(),

        Row("a new name", kReplaced, NewName),
        Row("a path of 4090 bytes", kReplaced, LongPath),
        // No inode for a temporary file, but room for the output: written in place.
        Row("a device without a free inode", kInPlace, OldFileOnDevice)
            .Needing(kMount)
            .OnTmpfs("size=1m,nr_inodes=2"),
        // The temporary file runs out of room partway through a block; the old output's own
        // room holds the new one.
        Row("a nearly full device holding an old output as long as the new one", kInPlace,
            [](const TempDir& dir, const Tool& t) {
                dir.Write("full/out.hex", std::string(t.expected.size(), 'o'));
                FillDevice(dir / "full/filler", 20 * 1024);
                return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
            })
            .Needing(kMount)
            .OnTmpfs("size=256k"),
        Row("a file of root's in a sticky folder", kInPlace, StickyFolder)
            .Needing(kRoot)
            .AsUser(kNobody),
        // A file that another user planted in a sticky folder that anyone may write is never
        // written, for root too, as the kernel's open that could create it would refuse it,
        // whatever fs.protected_regular is set to: that user could read what it is given.
        Row("another user's file in a sticky folder, for root", kKept, StickyFolderOf(kNobody))
            .Needing(kRoot)
            .Saying(kPlanted),
        Row("another user's file in a sticky folder", kKept, StickyFolderOf(kOtherUser))
            .Needing(kRoot)
            .AsUser(kNobody)
            .Saying(kPlanted),
        // The folder owner's file is written there, in place, since it cannot be renamed over.
        Row("the folder owner's file in a sticky folder", kInPlace, StickyFolder)
            .Needing(kRoot)
            .AsUser(kNobody)
            .WithoutTemporaryFile(),
        // Root gives no file of another user's in a sticky folder away to replace it: the
        // temporary file, once that user's, could be renamed by that user before it is in place.
        Row("another user's file in the user's own sticky folder, for root", kInPlace,
            StickyFolderOf(kNobody, true))
            .Needing(kRoot)
            .WithoutTemporaryFile(),
        Row("the output is the input", kReplaced, OutputIsInput),
        Row("the output is a link", kReplaced,
            [](const TempDir& dir, const Tool&) {
                mkdir((dir / "real").c_str(), 0755);
                dir.Write("real/rom.hex", "old image\r\n");
                // Up out of the folder and back in again.
                std::string szFolder = dir.Path().substr(dir.Path().rfind('/') + 1);
                Link("../" + szFolder + "/real/rom.hex", dir / "link.hex");
                return Scene{"link.hex",
                             dir / "real/rom.hex",
                             {dir.Path(), dir / "real"},
                             {dir / "link.hex"}};
            }),
        Row("a link to a name that does not exist yet", kReplaced,
            [](const TempDir& dir, const Tool&) {
                mkdir((dir / "real").c_str(), 0755);
                Link(dir / "real/rom.hex", dir / "link.hex");
                return Scene{"link.hex",
                             dir / "real/rom.hex",
                             {dir.Path(), dir / "real"},
                             {dir / "link.hex"}};
            }),
        Row("a file of unusual bits and owner", kReplaced, OddBitsAndOwner).Needing(kRoot),
        Row("a link in another folder, relative to that folder", kReplaced,
            [](const TempDir& dir, const Tool&) {
                mkdir((dir / "real").c_str(), 0755);
                mkdir((dir / "links").c_str(), 0755);
                dir.Write("real/rom.hex", "old image\r\n");
                Link("../real/rom.hex", dir / "links/rom.hex");
                return Scene{"links/rom.hex",
                             dir / "real/rom.hex",
                             {dir.Path(), dir / "real", dir / "links"},
                             {dir / "links/rom.hex"}};
            }),
        // A replacement could not be given root's owner: written in place, with its owner and
        // group. The write clears both set-ID bits, as the kernel does at a write by a user who
        // neither owns the file nor is in its group, and only the owner may set them again.
        Row("a file of another user that may be written", kInPlace,
            [](const TempDir& dir, const Tool&) { return OthersFile(dir, 06666); })
            .Needing(kRoot)
            .AsUser(kNobody)
            .Losing(S_ISUID | S_ISGID)
            .WithoutTemporaryFile(),
        // No temporary file can be made there: written in place, but only after the text or
        // the inputs have been read whole.
        Row("the output is the input, in a read-only folder", kInPlace,
            [](const TempDir& dir, const Tool& t) {
                Mode(dir.Path(), 0755);
                mkdir((dir / "ro").c_str(), 0755);
                dir.Write("ro/" + t.szInput, t.input);
                Own(dir / "ro", kNobody);
                Own(dir / ("ro/" + t.szInput), kNobody);
                Mode(dir / "ro", 0555);
                std::string szName = "ro/" + t.szInput;
                return Scene{szName, dir / szName, {dir / "ro"}, {}, szName};
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        // A file that is a mount point of its own cannot be renamed over: written in place.
        Row("a file that is a mount point of its own", kInPlace,
            [](const TempDir& dir, const Tool&) {
                dir.Write("host.hex", "old image\r\n");
                dir.Write("bound.hex", "");
                BindMount(dir / "host.hex", dir / "bound.hex");
                return Scene{"bound.hex", dir / "bound.hex",  {dir.Path()}, {},
                             "",          {dir / "bound.hex"}};
            })
            .Needing(kMount),
        Row("a file that may be written in a read-only folder", kInPlace,
            WritableOldImageInReadOnlyFolder)
            .Needing(kRoot)
            .AsUser(kNobody),
        // Written over in place and then cut to the new length.
        Row("a file longer than the new one in a read-only folder", kInPlace,
            WritableLongerFileInReadOnlyFolder)
            .Needing(kRoot)
            .AsUser(kNobody),
        // The temporary file takes the old file's bits after its last byte, which would clear
        // the set-ID bits that a user's own file keeps.
        Row("a user's own set-user-ID file", kReplaced,
            [](const TempDir& dir, const Tool&) { return OwnFile(dir, "old image\r\n", 04755); })
            .Needing(kRoot)
            .AsUser(kNobody),
        Row("a user's own set-group-ID file", kReplaced,
            [](const TempDir& dir, const Tool&) { return OwnFile(dir, "old image\r\n", 02775); })
            .Needing(kRoot)
            .AsUser(kNobody),
        // The group cannot be given: written in place, with its owner and group. The write
        // clears both set-ID bits; the owner sets them again, but the kernel drops the
        // set-group-ID bit from a chmod by a user outside the file's group, so that one is lost.
        Row("a user's own set-ID file of a group the user is not in", kInPlace,
            [](const TempDir& dir, const Tool&) {
                Scene scene = OwnFile(dir, "old image\r\n", 06755);
                EXPECT_EQ(chown((dir / "mine/out.hex").c_str(), kNobody, 0), 0);
                Mode(dir / "mine/out.hex", 06755);
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody)
            .Losing(S_ISGID)
            .WithoutTemporaryFile(),
        // Written in place, the file loses its set-ID bits at the first write, and gets them back.
        Row("a user's own set-user-ID file in a read-only folder", kInPlace,
            [](const TempDir& dir, const Tool&) {
                Scene scene = WritableFileInReadOnlyFolder(dir, "old image\r\n");
                Mode(dir / "ro/out.hex", 04750);
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        // Cut to the new length, which clears the set-ID bits once more: given back after that.
        Row("a user's own longer set-user-ID file in a read-only folder", kInPlace,
            [](const TempDir& dir, const Tool&) {
                Scene scene = WritableFileInReadOnlyFolder(dir, std::string(300000, 'o'));
                Mode(dir / "ro/out.hex", 04750);
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        // Nothing is read back by name: a file that may only be written is written all the same.
        Row("a user's own write-only file", kReplaced,
            [](const TempDir& dir, const Tool&) { return OwnFile(dir, "old image\r\n", 0200); })
            .Needing(kRoot)
            .AsUser(kNobody),
        Row("a user's own write-only file in a read-only folder", kInPlace,
            [](const TempDir& dir, const Tool&) {
                Scene scene = WritableFileInReadOnlyFolder(dir, "old image\r\n");
                Mode(dir / "ro/out.hex", 0200);
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        Row("a write-only file of root's in a sticky folder", kInPlace,
            [](const TempDir& dir, const Tool& t) {
                Scene scene = StickyFolder(dir, t);
                Mode(dir / "tmp/out.hex", 0222);
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        // The old file's ACL and extended attributes go with the new one.
        Row("a file with an ACL and an attribute of its own", kReplaced,
            [](const TempDir& dir, const Tool&) {
                dir.Write("out.hex", "old image\r\n");
                AddAclAndAttribute(dir / "out.hex");
                return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
            }),
        // A name that leaves no room for the temporary name's additions is cut for it, and the
        // file is still replaced, not written in place.
        Row("a name of 250 bytes", kReplaced,
            [](const TempDir& dir, const Tool&) {
                const std::string szName = std::string(246, 'n') + ".hex";
                dir.Write(szName, "old image\r\n");
                return Scene{szName, dir / szName, {dir.Path()}, {}};
            }),
        Row("a link whose text is 255 bytes", kReplaced,
            [](const TempDir& dir, const Tool&) { return LinkOfLength(dir, 255); }),
        Row("a link whose text is 256 bytes", kReplaced,
            [](const TempDir& dir, const Tool&) { return LinkOfLength(dir, 256); }),
        Row("a link whose text is 257 bytes", kReplaced,
            [](const TempDir& dir, const Tool&) { return LinkOfLength(dir, 257); }),
        // The run's own links, and the folder owner's, are followed in a sticky folder too.
        Row("the folder owner's link in a sticky folder", kReplaced,
            [](const TempDir& dir, const Tool&) {
                return LinkInStickyFolder(dir, kNobody, kNobody);
            })
            .Needing(kRoot),
        Row("the run's own link in another user's sticky folder", kReplaced,
            [](const TempDir& dir, const Tool&) { return LinkInStickyFolder(dir, kNobody, 0); })
            .Needing(kRoot),
        // Signals that the run was started with blocked can never end it, so they do not stop
        // its commit either.
        Row("a new name, with TERM and HUP blocked and pending at the start", kReplaced, NewName)
            .WithPending({SIGTERM, SIGHUP}),
        Row("a device without a free inode, with TERM and HUP blocked and pending at the start",
            kInPlace, OldFileOnDevice)
            .Needing(kMount)
            .OnTmpfs("size=1m,nr_inodes=2")
            .WithPending({SIGTERM, SIGHUP}),
        Row("btrfs, in place", kInPlace,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, std::string(300000, 'o'), 0644);
            })
            .OnImage("btrfs")
            .AsUser(kNobody),
        Row("ext2, in place", kInPlace,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, std::string(300000, 'o'), 0644);
            })
            .OnImage("ext2")
            .AsUser(kNobody),
        Row("a write-only file on ext2, in place", kInPlace,
            [](const TempDir& dir, const Tool&) {
                return ReadOnlyFolderOnDevice(dir, std::string(300000, 'o'), 0200);
            })
            .OnImage("ext2")
            .AsUser(kNobody),
        // A temporary file could be made there but neither renamed nor removed again.
        Row("an old file in an append-only folder", kInPlace,
            [](const TempDir& dir, const Tool&) { return AppendOnlyFolder(dir, "old image\r\n"); })
            .OnImage("ext2")
            .WithoutTemporaryFile(),
        // The temporary file is made with what the folder's default ACL gives, which lets
        // nobody read; the old file had no ACL, so that one goes, and nobody still cannot read.
        Row("an old file without an ACL in a folder whose default ACL lets nobody read", kReplaced,
            [](const TempDir& dir, const Tool&) {
                Mode(dir.Path(), 0755);
                dir.Write("out.hex", "old image\r\n");
                Mode(dir / "out.hex", 0640);
                SetAttribute(dir.Path(), "system.posix_acl_default", NobodyMayReadAcl());
                EXPECT_FALSE(MayOpenAs(dir / "out.hex", kNobody, O_RDONLY));
                return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
            })
            .Needing(kRoot)
            .AndThen([](const Scene& scene) {
                EXPECT_FALSE(MayOpenAs(scene.szTarget, kNobody, O_RDONLY)) << "nobody may read it";
            }),
        // ACL entries let nobody write root's file (0640, its mask letting the named user write
        // shows as the group's bits) and make files in its folder: a replacement could not be
        // given root's owner, so the file is written in place with its owner, group, bits and
        // ACL.
        Row("root's file that an ACL lets the user write, in a folder an ACL lets it write",
            kInPlace,
            [](const TempDir& dir, const Tool&) {
                Mode(dir.Path(), 0755);
                mkdir((dir / "shared").c_str(), 0755);
                SetAttribute(dir / "shared", "system.posix_acl_access",
                             AclOf({{kAclOwner, 7},
                                    {kAclUser, 7, kNobody},
                                    {kAclOwningGroup, 5},
                                    {kAclMask, 7},
                                    {kAclOthers, 5}}));
                dir.Write("shared/out.hex", "old image\r\n");
                Mode(dir / "shared/out.hex", 0640);
                SetAttribute(dir / "shared/out.hex", "system.posix_acl_access",
                             AclOf({{kAclOwner, 6},
                                    {kAclUser, 6, kNobody},
                                    {kAclOwningGroup, 4},
                                    {kAclMask, 6},
                                    {kAclOthers, 0}}));
                return Scene{"shared/out.hex", dir / "shared/out.hex", {dir / "shared"}, {}};
            })
            .Needing(kRoot)
            .AsUser(kNobody)
            .WithoutTemporaryFile(),
        // Linux lists no more than 64 KB of attribute names, so a replacement could not be given
        // them all: written in place, with every attribute and the ACL. The list cannot be
        // compared whole; each attribute is read by its name.
        Row("a file with an ACL and 72 KB of attribute names, on btrfs", kInPlace,
            [](const TempDir& dir, const Tool&) {
                dir.Write("full/out.hex", "old image\r\n");
                Mode(dir / "full/out.hex", 0640);
                for (const auto& attribute : LongAttributes())
                    SetAttribute(dir / "full/out.hex", attribute.first.c_str(), attribute.second);
                SetAttribute(dir / "full/out.hex", "system.posix_acl_access", GroupMayNotReadAcl());
                EXPECT_GT(listxattr((dir / "full/out.hex").c_str(), nullptr, 0), 65536);
                return Scene{"full/out.hex", dir / "full/out.hex", {dir.Path(), dir / "full"}, {}};
            })
            .OnImage("btrfs")
            .AndThen([](const Scene& scene) {
                auto Value = [&scene](const std::string& szName) {
                    std::vector<char> value(65536);
                    const ssize_t n = getxattr(scene.szTarget.c_str(), szName.c_str(), value.data(),
                                               value.size());
                    return n < 0 ? "(none)"
                                 : std::string(value.data(), static_cast<std::size_t>(n));
                };
                std::vector<std::string> lost;
                for (const auto& attribute : LongAttributes())
                    if (Value(attribute.first) != attribute.second) lost.push_back(attribute.first);
                EXPECT_EQ(lost.size(), 0u) << "the first " << (lost.empty() ? "" : lost[0]);
                EXPECT_TRUE(Value("system.posix_acl_access") == GroupMayNotReadAcl());
            }),
        // Only the owner cannot be given: written in place, with the old group, which is one of
        // the user's, and the set-group-ID bit that a member's write leaves (no execute bit for
        // the group).
        Row("root's set-group-ID file of a group the user is in besides its own", kInPlace,
            [](const TempDir& dir, const Tool&) {
                Scene scene = OthersFile(dir, 02666);
                EXPECT_EQ(chown((dir / "mine/out.hex").c_str(), 0, kOtherGroup), 0);
                Mode(dir / "mine/out.hex", 02666);
                return scene;
            })
            .ThroughSetpriv(kAsNobodyInOtherGroup)
            .WithoutTemporaryFile(),
        // A group the user is in besides its own can be given.
        Row("a user's own set-group-ID file of a group the user is in besides its own", kReplaced,
            [](const TempDir& dir, const Tool&) {
                Scene scene = OwnFile(dir, "old image\r\n", 02775);
                EXPECT_EQ(chown((dir / "mine/out.hex").c_str(), kNobody, kOtherGroup), 0);
                Mode(dir / "mine/out.hex", 02775);
                return scene;
            })
            .ThroughSetpriv(kAsNobodyInOtherGroup),
        // Root without the right to give files away (as in some containers) cannot give the
        // temporary file nobody's owner: written in place instead.
        Row("another user's file, for root without the right to give files away", kInPlace,
            [](const TempDir& dir, const Tool&) {
                dir.Write("out.hex", "old image\r\n");
                Own(dir / "out.hex", kNobody);
                return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
            })
            .ThroughSetpriv({"--inh-caps=-chown", "--bounding-set=-chown"}),
        // Root without the right to keep set-ID bits (CAP_FSETID, as in some containers) gives
        // the replacement another user's group, and the system drops the set-group-ID bit from
        // the bits without an error: a file of other bits is never put in place, and written
        // in place it would lose the bit as well, so the run fails and the old file stays.
        Row("another user's set-group-ID file, for root without the right to keep it", kKept,
            [](const TempDir& dir, const Tool&) {
                dir.Write("out.hex", "old image\r\n");
                Own(dir / "out.hex", kNobody);
                Mode(dir / "out.hex", 02644);
                return Scene{"out.hex", dir / "out.hex", {dir.Path()}, {}};
            })
            .ThroughSetpriv({"--inh-caps=-fsetid", "--bounding-set=-fsetid"}),
        // Root's security.* attribute on the user's own file can be read but not set by the user,
        // and a trusted.* one is not even listed: both are left out, as a copy by hand would
        // leave them, and the file is still replaced, with the rest.
        Row("a user's own file with attributes that only root may set", kReplaced,
            [](const TempDir& dir, const Tool&) {
                Scene scene = OwnFile(dir, "old image\r\n", 0644);
                AddAclAndAttribute(dir / "mine/out.hex");
                SetAttribute(dir / "mine/out.hex", "security.origin", "bench 3");
                SetAttribute(dir / "mine/out.hex", "trusted.origin", "bench 3");
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody)
            .LeavingOut({"security.origin", "trusted.origin"}),
        // The ACL is read through a descriptor opened for writing alone.
        Row("a user's own write-only file with an ACL", kReplaced,
            [](const TempDir& dir, const Tool&) {
                Scene scene = OwnFile(dir, "old image\r\n", 0200);
                SetAttribute(dir / "mine/out.hex", "system.posix_acl_access",
                             AclOf({{kAclOwner, 2},
                                    {kAclUser, 4, 0},
                                    {kAclOwningGroup, 0},
                                    {kAclMask, 4},
                                    {kAclOthers, 0}}));
                return scene;
            })
            .Needing(kRoot)
            .AsUser(kNobody),
        // Only a sticky folder that anyone may write keeps another user's links from being
        // followed, as the kernel's rule has it; one that only its group may write does not.
        Row("another user's link in a sticky folder that only its group may write", kReplaced,
            [](const TempDir& dir, const Tool&) {
                return LinkInStickyFolder(dir, 0, kNobody, 01775);
            })
            .Needing(kRoot),
    };
}

std::string LinkText(const std::string& szPath) {
    char sz[4096];
    ssize_t n = readlink(szPath.c_str(), sz, sizeof sz);
    return n < 0 ? "(not a link)" : std::string(sz, static_cast<std::size_t>(n));
}

std::string FolderOfPath(const std::string& szPath) { return szPath.substr(0, szPath.rfind('/')); }

mode_t DefaultMode() {
    mode_t uMask = umask(0);
    umask(uMask);
    return S_IFREG | (0666 & ~uMask);
}

// Where setpriv is, for the rows whose run goes through it; "" where it is not installed.
std::string SetprivPath() {
    for (const char* sz : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (access(sz, X_OK) == 0) return sz;
    return "";
}

// Whether the attribute "name=value" or "name?" is one of the names.
bool IsNamed(const std::string& attribute, const std::vector<std::string>& names) {
    const std::string szName = attribute.substr(0, attribute.find_first_of("=?"));
    return std::find(names.begin(), names.end(), szName) != names.end();
}

void RunCase(const Case& c, const Tool& t) {
    SCOPED_TRACE(std::string(t.szName) + ", " + c.szName);
    const std::string szSetpriv = c.setpriv.empty() ? "" : SetprivPath();
    if (!c.setpriv.empty() && szSetpriv.empty()) {
        std::printf("skipped \"%s\": setpriv is not installed\n", c.szName);
        return;
    }
    TempDir dir;
    if (c.szTmpfs) {
        ASSERT_TRUE(MountSmallTmpfs(dir / "full", c.szTmpfs));
    }
    if (c.szImage) {
        const std::string szWhy = MountImage(dir / "full.img", 128L << 20, c.szImage, dir / "full");
        ASSERT_EQ(szWhy, "");
    }
    dir.Write(t.szInput, t.input);
    Scene scene = c.Prepare(dir, t);
    std::vector<std::vector<std::string>> namesBefore;
    for (const std::string& szFolder : scene.folders) namesBefore.push_back(FolderNames(szFolder));
    std::vector<std::string> linksBefore;
    for (const std::string& szLink : scene.links) linksBefore.push_back(LinkText(szLink));
    FileState before = StateOf(scene.szTarget);
    // Every file made beside the target, however briefly.
    const int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fdWatch, 0);
    ASSERT_GE(inotify_add_watch(fdWatch, FolderOfPath(scene.szTarget).c_str(), IN_CREATE), 0);

    RunOptions options;
    options.lFileSizeLimit = c.lFileSizeLimit;
    options.hasLimitSignal = c.hasLimitSignal;
    options.nUid = c.nUid;
    options.pendingSignals = c.pendingSignals;
    const std::vector<std::string> args =
        t.Args(scene.szInput.empty() ? t.szInput : scene.szInput, scene.szOutput);
    RunResult r;
    if (c.setpriv.empty()) {
        r = RunIn(dir, t.szProgram, args, options);
    } else {
        std::vector<std::string> words = c.setpriv;
        for (const std::string& szWord : ToolCommand(t.szProgram, args)) words.push_back(szWord);
        options.szCwd = dir.Path();
        r = RunHostProgram(szSetpriv, words, options);
    }
    std::vector<std::string> made = WaitingEventNames(fdWatch);
    close(fdWatch);

    FileState after = StateOf(scene.szTarget);
    if (c.outcome != kKept) {
        EXPECT_EQ(r.nStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(after.bytes == t.expected) << after.bytes.size() << " bytes";
    }
    if (c.outcome == kInPlace) {
        EXPECT_EQ(after.ino, before.ino) << "not written in place";
        EXPECT_EQ(after.uMode, before.uMode & ~c.uLost);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
    } else if (c.outcome == kReplaced) {
        EXPECT_EQ(after.uMode, before.isThere ? before.uMode : DefaultMode());
        if (before.isThere) {
            EXPECT_EQ(after.uid, before.uid);
            EXPECT_EQ(after.gid, before.gid);
            EXPECT_NE(after.ino, before.ino) << "written in place, not replaced";
        }
    } else {
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.err, (c.said.empty() ? "" : scene.szOutput + ": " + c.said + "\r\n") +
                             t.Message(scene.szOutput));
        EXPECT_EQ(r.out, t.outOnFailure);
        EXPECT_EQ(after.isThere, before.isThere);
        EXPECT_TRUE(after.bytes == before.bytes)
            << after.bytes.size() << " bytes, " << before.bytes.size() << " before";
        EXPECT_EQ(after.uMode, before.uMode);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        // Nothing reserved is left behind past its end (the holes of a sparse file may fill).
        if (!before.isSparse) {
            EXPECT_EQ(after.lBlocks, before.lBlocks);
        }
    }
    // No other file in any folder: a whole run adds only a new output.
    const std::string szTargetName = scene.szTarget.substr(scene.szTarget.rfind('/') + 1);
    for (std::size_t i = 0; i < scene.folders.size(); ++i) {
        std::vector<std::string> expected = namesBefore[i];
        if (FolderOfPath(scene.szTarget) == scene.folders[i]) {
            if (c.outcome == kReplaced && !before.isThere) expected.push_back(szTargetName);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(FolderNames(scene.folders[i]), expected) << scene.folders[i];
    }
    if (c.isWithoutTemporaryFile) {
        EXPECT_EQ(made, std::vector<std::string>{}) << "made beside the target";
    }
    for (std::size_t i = 0; i < scene.links.size(); ++i)
        EXPECT_EQ(LinkText(scene.links[i]), linksBefore[i]);
    if (before.isThere) {
        std::vector<std::string> kept = before.attributes;
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&c](const std::string& a) { return IsNamed(a, c.leftOut); }),
                   kept.end());
        EXPECT_EQ(after.attributes, kept);
    }
    if (c.Then) c.Then(scene);
    for (const std::string& szMount : scene.mounts) umount2(szMount.c_str(), MNT_DETACH);
    if (c.szTmpfs || c.szImage) umount2((dir / "full").c_str(), MNT_DETACH);
}

// The rows of one need, for each tool. Those whose run is made as another user (all of them as
// nobody) run copies of the tools that it can reach (ToolsForAnyUser); where it cannot reach
// even those, the other rows run and the test skips, saying why.
void RunCases(Needs needs) {
    const std::vector<Case> cases = Cases();
    const bool isAnyAsAnotherUser = std::any_of(cases.begin(), cases.end(), [&](const Case& c) {
        return c.needs == needs && c.IsAsAnotherUser();
    });
    std::optional<ToolsForAnyUser> forNobody;
    std::string szWhyNot;
    if (isAnyAsAnotherUser) {
        forNobody.emplace();
        szWhyNot = forNobody->WhyNot(kNobody);
    }
    const std::vector<Tool> tools = Tools();
    for (std::size_t i = 0; i < tools.size(); ++i)
        for (const Case& c : cases)
            if (c.needs == needs && !(c.IsAsAnotherUser() && !szWhyNot.empty()))
                RunCase(c, c.IsAsAnotherUser() ? forNobody->Tools()[i] : tools[i]);
    if (!szWhyNot.empty())
        GTEST_SKIP() << "skipped the rows run as user " << kNobody << ": " << szWhyNot;
}

TEST(Replace, EveryFailureLeavesTheOldFileAndAWholeRunReplacesIt) { RunCases(kAnyUser); }

TEST(Replace, OwnersBitsAndReadOnlyFolders) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user and run the tools as it";
    RunCases(kRoot);
}

TEST(Replace, FullDevice) {
    {
        TempDir probe;
        if (!MountSmallTmpfs(probe / "full")) GTEST_SKIP() << kNoSmallTmpfs;
        umount2((probe / "full").c_str(), MNT_DETACH);
    }
    RunCases(kMount);
}

TEST(Replace, CopyOnWriteAndUnreservingFileSystems) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount file systems and run the tools as another user";
    for (const char* szType : {"btrfs", "ext2", "ext4"}) {
        TempDir probe;
        const std::string szWhy = MountImage(probe / "probe.img", 128L << 20, szType, probe / "m");
        if (!szWhy.empty()) GTEST_SKIP() << szWhy;
        umount2((probe / "m").c_str(), MNT_DETACH);
    }
    RunCases(kImage);
}

// A folder szParts deep below dir, each part 200 characters long, for a name past the system's
// own limit (PATH_MAX): open, since no call takes its whole name, and made on the way.
int OpenDeepFolder(const TempDir& dir, int nParts, std::string& szRelative) {
    int h = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string szPart(200, 'd');
    for (int i = 0; i < nParts && h >= 0; ++i) {
        EXPECT_EQ(mkdirat(h, szPart.c_str(), 0755), 0);
        const int hNext = openat(h, szPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(h);
        h = hNext;
        szRelative += szPart + "/";
    }
    return h;
}

TEST(Replace, NewNameInAFolderWithADefaultAclGetsTheBitsAndAclOfAnyNewFile) {
    // The temporary file is made 0600 and gets its bits only once whole: those must be what the
    // folder's default ACL gives a file made with 0666, as a shell's > would make it, not 0666
    // under the umask, and never an execute bit that the ACL grants. The group's bits come from
    // the mask where the ACL has one (here narrower than the group's own entry), else from the
    // group's entry. The ACL is read through the open folder, however the name reached it: in
    // the working folder, through an absolute link, or past the length a name may have.
    struct Default {
        const char* szName;
        std::string acl;
        mode_t uMode;     // the bits of a file made with 0666 there
        bool hasFileAcl;  // the file gets an ACL of its own, more than its bits say
    };
    const Default aDefaults[] = {
        {"with a mask",
         AclOf({{kAclOwner, 6},
                {kAclUser, 4, 65534},
                {kAclOwningGroup, 6},
                {kAclMask, 4},
                {kAclOthers, 0}}),
         0640, true},
        {"without a mask", AclOf({{kAclOwner, 6}, {kAclOwningGroup, 2}, {kAclOthers, 0}}), 0620,
         false},
        {"with execute bits", AclOf({{kAclOwner, 7}, {kAclOwningGroup, 5}, {kAclOthers, 5}}), 0644,
         false},
    };
    for (const Tool& t : Tools()) {
        for (const Default& d : aDefaults) {
            for (const char* szWay : {"here", "through an absolute link", "past PATH_MAX"}) {
                SCOPED_TRACE(std::string(t.szName) + ", " + d.szName + ", " + szWay);
                TempDir dir;
                dir.Write(t.szInput, t.input);
                std::string szOut = "out.hex";
                int hFolder = -1;
                std::string szFolder = dir.Path();  // a name for it that the calls here take
                if (szWay[0] == 't') {
                    ASSERT_EQ(mkdir((dir / "acl").c_str(), 0755), 0);
                    Link(dir / "acl", dir / "link");
                    szFolder = dir / "acl";
                    szOut = "link/out.hex";
                } else if (szWay[0] == 'p') {
                    std::string szRelative;
                    hFolder = OpenDeepFolder(dir, 25, szRelative);
                    ASSERT_GE(hFolder, 0);
                    szFolder = "/proc/self/fd/" + std::to_string(hFolder);
                    szOut = szRelative + "out.hex";
                }
                if (hFolder >= 0) {
                    // The folder's entry in /proc is a link, which SetAttribute does not follow.
                    ASSERT_EQ(fsetxattr(hFolder, "system.posix_acl_default", d.acl.data(),
                                        d.acl.size(), 0),
                              0);
                } else {
                    SetAttribute(szFolder, "system.posix_acl_default", d.acl);
                }
                close(open((szFolder + "/shell.hex").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
                RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, szOut));
                EXPECT_EQ(r.nStatus, 0) << r.err;
                FileState shell = StateOf(szFolder + "/shell.hex");
                FileState out = StateOf(szFolder + "/out.hex");
                EXPECT_TRUE(out.bytes == t.expected);
                EXPECT_EQ(shell.uMode, S_IFREG | d.uMode);
                EXPECT_EQ(out.uMode, shell.uMode);
                EXPECT_EQ(out.attributes, shell.attributes);
                EXPECT_EQ(out.attributes.empty(), !d.hasFileAcl);
                if (hFolder >= 0) close(hFolder);
            }
        }
    }
}

// The lines a tool prints on standard output before and after its records, when those go
// there too (to szOutput): hexjoin says what it read and then what it wrote, hexscribe sums the
// text up after the records.
std::pair<std::string, std::string> LinesAroundRecords(const Tool& t, const std::string& szOutput) {
    if (std::string(t.szName) == "hexjoin")
        return {t.outOnFailure, szOutput + ": 1 bytes written\r\n"};
    return {"", "t.txt: 60001 bytes from 0x0000 to 0xEA60\r\n"};
}

TEST(Replace, StandardOutputByNameIsWrittenThroughTheRunsOwnDescriptor) {
    // /dev/stdout, /dev/fd/1 and /proc/self/fd/1 lead to the run's own standard output: the
    // records go through that descriptor at its own offset, after the lines printed before them
    // and before those printed after, whether it is a file the shell cut to nothing (>), one it
    // appends to (>>) or a pipe. The file is never opened again, truncated or replaced. A root
    // test runs the tools as nobody, who may write the log but not /dev, so that no fault here
    // can replace the machine's /dev/stdout.
    const std::string szOldLog = "old line\r\n";
    const bool isRoot = geteuid() == 0;
    std::optional<ToolsForAnyUser> forNobody;
    if (isRoot) {
        forNobody.emplace();
        const std::string szWhy = forNobody->WhyNot(kNobody);
        if (!szWhy.empty()) GTEST_SKIP() << szWhy;
    }
    for (const Tool& t : isRoot ? forNobody->Tools() : Tools()) {
        for (const std::string szName : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
            for (const std::string szHow : {">", ">>", "|"}) {
                SCOPED_TRACE(std::string(t.szName) + " " + szName + " " + szHow);
                TempDir dir;
                Mode(dir.Path(), 0755);
                dir.Write(t.szInput, t.input);
                dir.Write("log", szOldLog);
                if (isRoot) Own(dir / "log", kNobody);
                struct stat stBefore, stAfter;
                ASSERT_EQ(stat((dir / "log").c_str(), &stBefore), 0);
                const int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                ASSERT_GE(inotify_add_watch(fdWatch, (dir / "log").c_str(), IN_OPEN), 0);

                RunOptions options;
                options.nUid = isRoot ? kNobody : -1;
                const std::vector<std::string> args = t.Args(t.szInput, szName);
                RunResult r;
                if (szHow == ">>") {
                    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" >>log"};
                    for (const std::string& szWord : ToolCommand(t.szProgram, args))
                        words.push_back(szWord);
                    options.szCwd = dir.Path();
                    r = RunHostProgram("/bin/sh", words, options);
                } else {
                    if (szHow == ">") options.szStdoutFile = dir / "log";
                    r = RunIn(dir, t.szProgram, args, options);
                }
                const std::size_t uOpens = WaitingEventNames(fdWatch).size();
                close(fdWatch);

                EXPECT_EQ(r.nStatus, 0) << r.err;
                EXPECT_EQ(r.err, "");
                const auto around = LinesAroundRecords(t, szName);
                const std::string expected =
                    (szHow == ">>" ? szOldLog : "") + around.first + t.expected + around.second;
                const std::string printed = szHow == "|" ? r.out : ReadFile(dir / "log");
                EXPECT_TRUE(printed == expected)
                    << printed.size() << " bytes, " << expected.size() << " expected, starting \""
                    << printed.substr(0, 30) << "\"";
                // Opened once by the shell's redirection, and never by the run.
                EXPECT_EQ(uOpens, szHow == "|" ? 0u : 1u) << "the log was opened again";
                ASSERT_EQ(stat((dir / "log").c_str(), &stAfter), 0);
                EXPECT_EQ(stAfter.st_ino, stBefore.st_ino);
                if (szHow == "|") {
                    EXPECT_EQ(ReadFile(dir / "log"), szOldLog);
                }
                std::vector<std::string> names = {"log", t.szInput};
                std::sort(names.begin(), names.end());
                EXPECT_EQ(FolderNames(dir.Path()), names);
            }
        }
    }
}

TEST(Replace, NameThroughAnotherProcesssProcEntryReachesWhatTheKernelsOpenWould) {
    // A process in a mount namespace of its own sees its own file at mnt/x.hex, where the host
    // sees another. The links of /proc lead where the kernel says, not where their text reads:
    // /proc/PID/root and /proc/PID/cwd lead into that process's view, so the run writes the
    // namespace's file and leaves the host's alone. Another process's /proc/PID/fd/N (a deleted
    // file, an open one) names no file to replace: the run fails and changes nothing.
    if (!HaveProgram("unshare")) GTEST_SKIP() << "needs unshare (util-linux)";
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        dir.Write(t.szInput, t.input);
        ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
        dir.Write("mnt/x.hex", "the host's file\n");
        // The namespace's own files, and two descriptors its process keeps open: 6 of a file
        // removed since, 7 of a file still there.
        const std::string szScript =
            "mount -t tmpfs none mnt && cd mnt && echo ns >x.hex && exec 6>gone.txt 7>kept.txt"
            " && rm gone.txt && echo >../ready && exec sleep 60";
        RunOptions options;
        options.szCwd = dir.Path();
        const std::vector<std::string> unshare =
            geteuid() == 0 ? std::vector<std::string>{"-m", "sh", "-c"}
                           : std::vector<std::string>{"-r", "-m", "sh", "-c"};
        std::vector<std::string> words = unshare;
        words.push_back(szScript);
        const pid_t pid = StartHostProgram("/usr/bin/unshare", words, options);
        // Ended however the case ends, an assertion's return included.
        struct Ender {
            pid_t pid;
            ~Ender() {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        } ender{pid};
        for (int i = 0; i < 500 && !FileExists(dir / "ready"); ++i) usleep(10000);
        if (!FileExists(dir / "ready"))
            GTEST_SKIP() << "cannot make a mount namespace here (needs root, or user namespaces)";
        const std::string szProc = "/proc/" + std::to_string(pid);
        const std::string szTheirs = szProc + "/root" + dir.Path() + "/mnt";
        for (const std::string& szName :
             {szProc + "/root" + dir.Path() + "/mnt/x.hex", szProc + "/cwd/x.hex"}) {
            SCOPED_TRACE(szName);
            ASSERT_TRUE(std::ofstream(szTheirs + "/x.hex", std::ios::binary) << "ns\n");
            const RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, szName));
            EXPECT_EQ(r.nStatus, 0) << r.err;
            EXPECT_TRUE(ReadFile(szTheirs + "/x.hex") == t.expected) << "the namespace's file";
            EXPECT_TRUE(ReadFile(dir / "mnt/x.hex") == "the host's file\n") << "the host's file";
            EXPECT_EQ(FolderNames(dir / "mnt"), std::vector<std::string>{"x.hex"});
            EXPECT_EQ(FolderNames(szTheirs), (std::vector<std::string>{"kept.txt", "x.hex"}));
        }
        for (const std::string& szName : {szProc + "/fd/6", szProc + "/fd/7"}) {
            SCOPED_TRACE(szName);
            const RunResult r = RunIn(dir, t.szProgram, t.Args(t.szInput, szName));
            EXPECT_EQ(r.nStatus, 1);
            EXPECT_EQ(r.err, t.Message(szName));
            EXPECT_TRUE(ReadFile(szTheirs + "/kept.txt").empty()) << "kept.txt written";
            EXPECT_EQ(FolderNames(szTheirs), (std::vector<std::string>{"kept.txt", "x.hex"}));
            EXPECT_EQ(FolderNames(dir / "mnt"), std::vector<std::string>{"x.hex"});
        }
    }
}

TEST(Replace, TemporaryFileThatCannotBeRemovedIsNamed) {
    // The run is held (a fanotify permission event) as it opens the temporary file it has just
    // made, after it has found the folder not append-only, and meanwhile the folder is made so:
    // the temporary file can be neither renamed over the old file nor removed again. The run fails,
    // naming the file it leaves; the old file is as it was. A SIGTERM sent while the run is held
    // waits until the file is named, and then ends the run.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder append-only";
    const std::string old = "old image\r\n";
    for (const Tool& t : Tools()) {
        for (const bool isSignalled : {false, true}) {
            SCOPED_TRACE(std::string(t.szName) + (isSignalled ? ", with SIGTERM" : ""));
            TempDir dir;
            dir.Write(t.szInput, t.input);
            mkdir((dir / "log").c_str(), 0755);
            if (!SetAppendOnly(dir / "log", true))
                GTEST_SKIP() << "the file system here has no append-only folders";
            ASSERT_TRUE(SetAppendOnly(dir / "log", false));
            dir.Write("log/out.hex", old);
            const int fdHold =
                fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
            if (fdHold < 0) GTEST_SKIP() << "no fanotify permission events here";
            ASSERT_EQ(fanotify_mark(fdHold, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                    AT_FDCWD, (dir / "log").c_str()),
                      0);
            // Through a shell, for the messages: the tool's own streams go nowhere.
            std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" >out 2>err"};
            for (const std::string& szWord :
                 ToolCommand(t.szProgram, t.Args(t.szInput, "log/out.hex")))
                words.push_back(szWord);
            RunOptions options;
            options.szCwd = dir.Path();
            const pid_t pid = StartHostProgram("/bin/sh", words, options);
            int nWait = 0;
            int nOpens = 0;
            for (bool isDone = false; !isDone;) {
                pollfd pfd{fdHold, POLLIN, 0};
                poll(&pfd, 1, 10);
                alignas(fanotify_event_metadata) char ab[4096];
                for (ssize_t n; (n = read(fdHold, ab, sizeof ab)) > 0;) {
                    for (auto* pEvent = reinterpret_cast<fanotify_event_metadata*>(ab);
                         FAN_EVENT_OK(pEvent, n); pEvent = FAN_EVENT_NEXT(pEvent, n)) {
                        const std::string szOpened =
                            LinkText("/proc/self/fd/" + std::to_string(pEvent->fd));
                        if (szOpened.find("/log/.") != std::string::npos && nOpens++ == 0) {
                            EXPECT_TRUE(SetAppendOnly(dir / "log", true));
                            if (isSignalled) kill(pid, SIGTERM);
                        }
                        fanotify_response response{pEvent->fd, FAN_ALLOW};
                        EXPECT_EQ(write(fdHold, &response, sizeof response),
                                  static_cast<ssize_t>(sizeof response));
                        close(pEvent->fd);
                    }
                }
                isDone = waitpid(pid, &nWait, WNOHANG) == pid;
            }
            close(fdHold);
            EXPECT_GE(nOpens, 1) << "no temporary file was opened";
            std::vector<std::string> names = FolderNames(dir / "log");
            const std::string szTemp = names.size() == 2 ? names[0] : "(none)";
            EXPECT_EQ(names, (std::vector<std::string>{szTemp, "out.hex"}));
            const std::string named =
                "log/out.hex: cannot remove the temporary file log/" + szTemp + "\r\n";
            if (isSignalled) {
                EXPECT_TRUE(WIFSIGNALED(nWait) && WTERMSIG(nWait) == SIGTERM)
                    << "wait status " << nWait;
                EXPECT_EQ(ReadFile(dir / "err"), named);
            } else {
                EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 1) << "wait status " << nWait;
                EXPECT_EQ(ReadFile(dir / "err"), named + t.Message("log/out.hex"));
                EXPECT_EQ(ReadFile(dir / "out"), t.outOnFailure);
            }
            EXPECT_EQ(ReadFile(dir / "log/out.hex"), old);
            EXPECT_TRUE(SetAppendOnly(dir / "log", false));
        }
    }
}

// ---- signals --------------------------------------------------------------------------------

// Starts a tool in szCwd with its streams on /dev/null, every signal at its default action but
// nIgnored, which it is started to ignore, and SIGXFSZ free to end it under a limit.
pid_t Start(const std::string& szProgram, const std::vector<std::string>& args,
            const std::string& szCwd, long lFileSizeLimit = -1, int nIgnored = 0) {
    RunOptions options;
    options.szCwd = szCwd;
    options.lFileSizeLimit = lFileSizeLimit;
    options.hasLimitSignal = true;
    options.nIgnoredSignal = nIgnored;
    return StartTool(szProgram, args, options);
}

// Runs the tool until one run is caught while it writes: stopped at the first change in the
// folder that is not an input being read, while the output is not yet whole; then nSignal,
// and the run must die by it. Runs caught too late are let finish and tried again, and so is
// a run stopped while it put the finished file in place: the signal is held back for those
// few instructions and ends the run just after the rename, with the whole new file there.
// Returns the number of tries, or 0 when no run was caught.
int KillMidWrite(const Tool& t, const TempDir& dir, const std::string& old, int nSignal, int& nWait,
                 bool isIgnored = false) {
    for (int nTry = 1; nTry <= 200; ++nTry) {
        dir.Write("out.hex", old);
        int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fdWatch < 0 ||
            inotify_add_watch(fdWatch, dir.Path().c_str(), IN_CREATE | IN_OPEN | IN_MODIFY) < 0)
            return 0;
        pid_t pid = Start(t.szProgram, t.Args(t.szInput, "out.hex"), dir.Path(), -1,
                          isIgnored ? nSignal : 0);
        bool isStopped = false;
        for (bool isDone = false; !isDone && !isStopped;) {
            pollfd pfd{fdWatch, POLLIN, 0};
            poll(&pfd, 1, 5);
            for (const std::string& szName : WaitingEventNames(fdWatch)) {
                if (szName.empty() || szName == t.szInput) continue;
                kill(pid, SIGSTOP);
                isStopped = true;
                break;
            }
            if (!isStopped) isDone = waitpid(pid, &nWait, WNOHANG) == pid;
        }
        close(fdWatch);
        if (!isStopped) continue;
        waitpid(pid, &nWait, WUNTRACED);
        if (WIFSTOPPED(nWait) && ReadFile(dir / "out.hex") != t.expected) {
            kill(pid, nSignal);
            kill(pid, SIGCONT);
            waitpid(pid, &nWait, 0);
            if (WIFSIGNALED(nWait) && ReadFile(dir / "out.hex") == t.expected) continue;
            return nTry;
        }
        if (WIFSTOPPED(nWait)) kill(pid, SIGCONT);
        if (WIFSTOPPED(nWait)) waitpid(pid, &nWait, 0);
    }
    return 0;
}

TEST(Replace, SignalWhileWritingRemovesTheTemporaryFileAndEndsTheRunBySignal) {
    // Every signal that ends a run by default, with a core dump (QUIT) or without.
    const std::string old = "old image\r\n";
    for (const Tool& t : Tools()) {
        for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
            SCOPED_TRACE(std::string(t.szName) + ", signal " + std::to_string(nSignal));
            TempDir dir;
            dir.Write(t.szInput, t.input);
            int nWait = 0;
            int nTries = KillMidWrite(t, dir, old, nSignal, nWait);
            ASSERT_GT(nTries, 0) << "no run was caught while writing";
            EXPECT_TRUE(WIFSIGNALED(nWait) && WTERMSIG(nWait) == nSignal)
                << "wait status " << nWait;
            EXPECT_EQ(ReadFile(dir / "out.hex"), old);
            ExpectInputAndOutputOnly(dir, t);
        }
    }
}

TEST(Replace, SignalThatTheRunWasStartedToIgnoreStaysIgnored) {
    const std::string old = "old image\r\n";
    for (const Tool& t : Tools()) {
        for (int nSignal : {SIGHUP, SIGUSR1}) {
            SCOPED_TRACE(std::string(t.szName) + ", signal " + std::to_string(nSignal));
            TempDir dir;
            dir.Write(t.szInput, t.input);
            int nWait = 0;
            ASSERT_GT(KillMidWrite(t, dir, old, nSignal, nWait, true), 0)
                << "no run was caught while writing";
            EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 0) << "wait status " << nWait;
            EXPECT_TRUE(ReadFile(dir / "out.hex") == t.expected);
            ExpectInputAndOutputOnly(dir, t);
        }
    }
}

TEST(Replace, FileSizeLimitThatEndsTheRunBySignal) {
    // Where the file-size limit's signal is not ignored, the run dies by it while writing;
    // the temporary file goes first.
    const std::string old = "old image\r\n";
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        TempDir dir;
        dir.Write(t.szInput, t.input);
        dir.Write("out.hex", old);
        pid_t pid = Start(t.szProgram, t.Args(t.szInput, "out.hex"), dir.Path(), kLimit);
        int nWait = 0;
        waitpid(pid, &nWait, 0);
        EXPECT_TRUE(WIFSIGNALED(nWait) && WTERMSIG(nWait) == SIGXFSZ) << "wait status " << nWait;
        EXPECT_EQ(ReadFile(dir / "out.hex"), old);
        ExpectInputAndOutputOnly(dir, t);
    }
}

TEST(Replace, InPlaceUnderAFileSizeLimitWhoseSignalIsNotIgnored) {
    // Written in place (no inode for a temporary file), the file is held to the limit before a
    // byte of it changes: the run fails with its message, not by SIGXFSZ halfway through.
    TempDir dir;
    if (!MountSmallTmpfs(dir / "full", "size=1m,nr_inodes=2")) GTEST_SKIP() << kNoSmallTmpfs;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.szName);
        dir.Write(t.szInput, t.input);
        dir.Write("full/out.hex", "old image\r\n");
        pid_t pid = Start(t.szProgram, t.Args(t.szInput, "full/out.hex"), dir.Path(), kLimit, 0);
        int nWait = 0;
        waitpid(pid, &nWait, 0);
        EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 1) << "wait status " << nWait;
        EXPECT_EQ(ReadFile(dir / "full/out.hex"), "old image\r\n");
        EXPECT_EQ(FolderNames(dir / "full"), std::vector<std::string>{"out.hex"});
    }
    umount2((dir / "full").c_str(), MNT_DETACH);
}

}  // namespace
