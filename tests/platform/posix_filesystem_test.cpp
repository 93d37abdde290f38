/*
 * Checks the POSIX file system against real folders, and the mount table parser against text
 * written out in full. The fixture makes a temporary folder before each of its tests and removes
 * it afterwards; the tests fill it and compare the kinds, raw names and times that PosixFileSystem
 * reports. Two steps reach beyond that folder: one changes the working directory of the whole
 * process and has to put it back, the other forks a child that drops root to meet a folder it may
 * not read.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/posix_filesystem.h"

using namespace plix;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class PosixFileSystemTest : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X's in tmpl, so it needs the string's own buffer, and
    // dir_ is set only once it succeeded. If it fails, the test body is skipped but TearDown still
    // runs, with an empty dir_.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "plix-fs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // A folder with mode 0 could not be emptied, so each folder is given back to its owner as
        // it is met, before the iterator steps into it. Links are left out because the change
        // would go to their target.
        for (auto& e : fs::recursive_directory_iterator(dir_, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void makeFile(const std::string& name) const { std::ofstream(path(name)) << "x"; }
    void setTime(const std::string& name, time_t sec, long nsec) const {
        timespec times[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0) << name;
    }

    std::string dir_;
    PosixFileSystem files_;
};

// Of two entries with one name only the later is kept, so a listing's own size has to be checked
// as well.
std::map<std::string, DirEntry> byName(const std::vector<DirEntry>& entries) {
    std::map<std::string, DirEntry> m;
    for (auto& e : entries) m[e.name] = e;
    return m;
}

}  // namespace

TEST_F(PosixFileSystemTest, ListsEveryKindFollowingLinks) {
    makeFile("a.jpg");
    makeFile(".hidden.jpg");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path(".cache").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    // The target does not exist, so following this link leads nowhere, and the entry must be
    // listed as Other instead of being dropped.
    ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("a.jpg", path("link.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("sub", path("linkdir").c_str()), 0);
    ASSERT_EQ(::symlink("pipe", path("linkpipe").c_str()), 0);

    auto listed = files_.list(dir_);
    ASSERT_TRUE(listed.has_value());
    auto got = byName(*listed);

    struct Case { const char* name; EntryKind kind; bool hidden; };
    const Case cases[] = {
        {"a.jpg", EntryKind::File, false},        {".hidden.jpg", EntryKind::File, true},
        {"sub", EntryKind::Folder, false},        {".cache", EntryKind::Folder, true},
        {"pipe", EntryKind::Other, false},        {"dangling", EntryKind::Other, false},
        {"link.jpg", EntryKind::File, false},     {"linkdir", EntryKind::Folder, false},
        {"linkpipe", EntryKind::Other, false},
    };
    EXPECT_EQ(listed->size(), std::size(cases)) << "no \".\" or \"..\", nothing twice";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = got.find(c.name);
        ASSERT_NE(it, got.end());
        EXPECT_EQ(it->second.kind, c.kind);
        EXPECT_EQ(it->second.hidden, c.hidden);
    }
}

TEST_F(PosixFileSystemTest, NamesStayRawBytes) {
    // The first two are not valid UTF-8, the third is. If a listing converted or dropped bytes,
    // the lookups by the same bytes below would fail.
    const std::string names[] = {"caf\xE9.jpg", "\xFF\xFE.bmp", "\xE5\x86\x99\xE7\x9C\x9F.gif"};
    for (auto& n : names) makeFile(n);
    setTime(names[0], 1'600'000'000, 42);

    auto listed = files_.list(dir_);
    ASSERT_TRUE(listed.has_value());
    auto got = byName(*listed);
    for (auto& n : names) {
        ASSERT_TRUE(got.count(n)) << "missing a name of " << n.size() << " bytes";
        EXPECT_EQ(got[n].kind, EntryKind::File);
        EXPECT_TRUE(files_.modifiedTime(path(n)).has_value());
    }
    EXPECT_EQ(files_.modifiedTime(path(names[0])), 1'600'000'000'000'000'042);
}

TEST_F(PosixFileSystemTest, ModifiedTimeKeepsNanoseconds) {
    struct Case { time_t sec; long nsec; FileTime expected; };
    // Each expected value is the seconds times 1'000'000'000 plus the nanoseconds, as one integer.
    // The second lies past the range of signed 32-bit seconds yet fits in 64 bits; a double on the
    // way would round off its last digits.
    const Case cases[] = {
        {1'700'000'000, 123'456'789, 1'700'000'000'123'456'789},
        {4'102'444'800, 999'999'999, 4'102'444'800'999'999'999},  // 2100
        {0, 1, 1},
    };
    makeFile("pic.jpg");
    ASSERT_EQ(::symlink("pic.jpg", path("link.jpg").c_str()), 0);
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        setTime("pic.jpg", c.sec, c.nsec);
        EXPECT_EQ(files_.modifiedTime(path("pic.jpg")), c.expected);
        // The link keeps the time of its own creation, so reading the link itself would give
        // another value.
        EXPECT_EQ(files_.modifiedTime(path("link.jpg")), c.expected) << "a link reads its target's time";
    }
}

TEST_F(PosixFileSystemTest, MissingPathsAndFilesAreNoFolders) {
    makeFile("a.jpg");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", path("linkdir").c_str()), 0);

    EXPECT_FALSE(files_.list(path("missing")).has_value());
    EXPECT_FALSE(files_.list(path("a.jpg")).has_value());
    EXPECT_FALSE(files_.list("").has_value());
    EXPECT_FALSE(files_.modifiedTime(path("missing")).has_value());
    EXPECT_FALSE(files_.isFolder(path("missing")));
    EXPECT_FALSE(files_.isFolder(path("a.jpg")));
    EXPECT_TRUE(files_.isFolder(path("sub")));
    EXPECT_TRUE(files_.isFolder(path("linkdir")));
    // An empty folder is a successful answer with no entries, to be told apart from the nullopt of
    // a path that cannot be listed.
    auto empty = files_.list(path("sub"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// Root reads any folder, so the check runs in a child that has given up
// its privileges; it reports through its exit status.
TEST_F(PosixFileSystemTest, UnreadableFolderIsNotListed) {
    // The counterpart of "locked": it must be listable, or a failure to list "locked" would prove
    // nothing about permissions.
    ASSERT_EQ(::mkdir(path("open").c_str(), 0755), 0);
    makeFile("open/a.jpg");
    ASSERT_EQ(::mkdir(path("locked").c_str(), 0755), 0);
    makeFile("locked/a.jpg");
    ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
    // mkdtemp makes the folder with mode 0700. Without opening it, the child could not reach
    // either folder after giving up root.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);

    enum : int { Good = 0, OpenUnreadable = 1, LockedListed = 2, CannotDrop = 3 };
    auto check = [&]() -> int {
        if (!files_.list(path("open"))) return OpenUnreadable;
        return files_.list(path("locked")) ? LockedListed : Good;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), Good);
        return;
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        // Groups first, user last: once the uid is given up, the process may no longer change its
        // groups. _exit then ends the child without running the test program's exit handlers or
        // going on with the other tests.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(CannotDrop);
        ::_exit(check());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by exiting, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CannotDrop) GTEST_SKIP() << "running as root and cannot drop to uid 65534";
    EXPECT_NE(WEXITSTATUS(status), OpenUnreadable) << "the child could not reach the test folder";
    EXPECT_EQ(WEXITSTATUS(status), Good) << "a folder without read permission was listed";
}

TEST_F(PosixFileSystemTest, WorkingFolder) {
    std::string before = fs::current_path().string();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    std::string cwd = files_.workingFolder();
    // Put back before the check, as the working directory belongs to the whole process and dir_ is
    // removed after the test.
    ASSERT_EQ(::chdir(before.c_str()), 0);
    // Compares the folders themselves, since with a link in the temporary path the two strings may
    // differ.
    EXPECT_TRUE(fs::equivalent(cwd, dir_)) << cwd;
}

// Runs on the machine's real mounts, so it asks only that the root comes first and that each
// volume is a folder.
TEST(PosixVolumes, RootComesFirst) {
    auto vols = PosixFileSystem().volumes();
    ASSERT_FALSE(vols.empty());
    EXPECT_EQ(vols.front().root, "/");
    for (auto& v : vols) EXPECT_TRUE(PosixFileSystem().isFolder(v.root)) << v.root;
}

// ---------------------------------------------------------------- Mount table

namespace {

struct MountCase {
    const char* name;
    // One mount per line. Optional fields such as shared:1 end at a lone dash, after which come
    // the type, the source and the options, so the type cannot be taken from a fixed column.
    const char* text;
    // The mount that holds home counts as a volume wherever it is: /data/users/ann/ picks /data,
    // which then comes second, ahead of /mnt/usb mounted before it. Home may end in a slash or be
    // empty.
    const char* home;
    // The root is labelled by the last part of its source, /dev/mapper/vg-root giving vg-root; the
    // others by the last part of their mount point, /media/user/STICK giving STICK. Without any
    // table the root still comes, with an empty label.
    std::vector<std::pair<std::string, std::string>> expected;  // root, label
};

// Besides the root and home's mount, the expected volumes lie under /media, /run/media or /mnt,
// with tmpfs and squashfs left out. A later mount hides an earlier one at the same point, so
// /mnt/x, first ext4 and then tmpfs, disappears. Octal escapes come back as characters, \040 as a
// space. A line without its dash or source is passed over, as is a mount point marked (deleted).
const MountCase mountCases[] = {
    {"container with an overlay root",
     "593 510 0:120 / / rw,relatime master:313 - overlay overlay rw,lowerdir=/var/lib/l/1,upperdir=/u,workdir=/w\n"
     "594 593 0:123 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
     "595 593 0:124 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n"
     "596 595 0:125 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw,gid=5,mode=620\n"
     "597 593 0:126 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
     "598 597 0:30 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n"
     "599 593 254:1 /docker/containers/ab/hosts /etc/hosts rw,relatime - ext4 /dev/vda1 rw\n"
     "600 593 0:127 / /mnt/cache rw,relatime - tmpfs tmpfs rw,size=4k\n",
     "/root",
     {{"/", "overlay"}}},
    {"desktop with /home and media",
     "25 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
     "26 25 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8020000k\n"
     "27 25 0:23 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
     "28 25 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1610000k\n"
     "29 25 259:1 / /boot/efi rw,relatime shared:30 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
     "30 25 259:3 / /home rw,relatime shared:31 - ext4 /dev/nvme0n1p3 rw\n"
     "31 25 7:1 / /snap/core22/864 ro,nodev,relatime shared:33 - squashfs /dev/loop1 ro\n"
     "32 28 0:50 / /run/user/1000 rw,nosuid,nodev,relatime shared:400 - tmpfs tmpfs rw,mode=700\n"
     "33 32 0:51 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:410 - fuse.portal portal rw\n"
     "34 32 0:52 / /run/user/1000/gvfs rw,nosuid,nodev,relatime - fuse.gvfsd-fuse gvfsd-fuse rw\n"
     "35 25 8:17 / /media/user/STICK rw,nosuid,nodev,relatime shared:500 - vfat /dev/sdb1 rw\n"
     "36 28 8:33 / /run/media/user/BACKUP rw,nosuid,nodev - fuseblk /dev/sdc1 rw,user_id=0\n"
     "37 25 0:60 / /mnt/nas rw,relatime - nfs4 server:/export rw,vers=4.2\n"
     "38 25 7:2 / /media/user/live ro,relatime - squashfs /dev/loop2 ro\n",
     "/home/user",
     {{"/", "nvme0n1p2"}, {"/home", "home"}, {"/media/user/STICK", "STICK"},
      {"/run/media/user/BACKUP", "BACKUP"}, {"/mnt/nas", "nas"}}},
    {"escaped names",
     "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "2 1 8:17 / /media/user/My\\040Disk rw - exfat /dev/sdb1 rw\n"
     "3 1 8:18 / /mnt/back\\134slash\\011tab rw - ext4 /dev/sdb2 rw\n",
     "/root",
     {{"/", "sda1"}, {"/media/user/My Disk", "My Disk"}, {"/mnt/back\\slash\ttab", "back\\slash\ttab"}}},
    {"home on a mount of its own, media mounted before it",
     "1 0 8:1 / / rw - xfs /dev/mapper/vg-root rw\n"
     "2 1 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
     "3 1 8:2 / /data rw - btrfs /dev/sda2 rw\n"
     "4 3 0:40 / /data/users/ann/.cache rw - tmpfs tmpfs rw\n",
     "/data/users/ann/",
     {{"/", "vg-root"}, {"/data", "data"}, {"/mnt/usb", "usb"}}},
    {"stacked mounts count once, as the later",
     "1 0 0:2 / / rw - rootfs rootfs rw\n"
     "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "21 20 8:17 / /mnt/x rw - ext4 /dev/sdb1 rw\n"
     "22 21 0:30 / /mnt/x rw - tmpfs tmpfs rw\n"
     "23 20 8:33 / /media/cd ro - iso9660 /dev/sr0 ro\n",
     "/home/user",
     {{"/", "sda1"}, {"/media/cd", "cd"}}},
    {"optional fields, malformed and deleted lines",
     "1 0 8:1 / / rw shared:1 master:2 propagate_from:3 - ext4 /dev/sda1 rw\n"
     "garbage\n"
     "2 1 8:17 / /mnt/short rw - ext4\n"
     "3 1 8:18 / /mnt/nodash rw shared:1 ext4 /dev/sdb2 rw x y\n"
     "4 1 8:19 / /mnt/gone\\040(deleted) rw - ext4 /dev/sdb3 rw\n"
     "5 1 8:20 / /mnt/ok rw - ext4 /dev/sdb4 rw",
     "",
     {{"/", "sda1"}, {"/mnt/ok", "ok"}}},
    {"no mount table", "", "/home/user", {{"/", ""}}},
};

}  // namespace

TEST(MountInfo, PicksThePersonsVolumes) {
    for (auto& c : mountCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> got;
        for (auto& v : volumesFromMountInfo(c.text, c.home)) got.emplace_back(v.root, v.label);
        EXPECT_EQ(got, c.expected);
    }
}
