// The settings file on disk: where it is, what a save keeps, and how odd
// files, locks and killed saves are met.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings_file.h"
#include "support/settings_cases.h"
#include "support/temp_dir.h"

using plix::SettingsFault;
using plix::SettingsFile;
using plix::test::repeated;
namespace fs = std::filesystem;

namespace {

// Each test gets its own $XDG_CONFIG_HOME; the old one comes back afterwards.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path the folder below would become "/config" at the root of the disk, so
        // the test stops before anything is written.
        ASSERT_FALSE(tmp_.path().empty());
        // The value is copied, because setenv may invalidate the pointer getenv gave. An empty
        // optional means the variable was not set, which TearDown treats differently from set but
        // empty.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        useConfigHome(tmp_.path() + "/config");
    }
    void TearDown() override {
        if (oldConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    // Moves the variable and config_ together, so file() and the store speak of the same place.
    // Tests call it again to give each case a folder of its own. It does not create the folder.
    void useConfigHome(const std::string& dir) {
        config_ = dir;
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    // The expected path is put together here without asking the store, so that fileOf can be
    // checked against it.
    std::string file() const { return config_ + "/PLIX.conf"; }
    // Reads in binary so that CRLF and NUL bytes compare exactly. A file that cannot be opened
    // gives a marker text, which shows up in the failed comparison instead of looking like an
    // empty file.
    static std::string contents(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        if (!f) return "<unreadable>";
        std::ostringstream bytes;
        bytes << f.rdbuf();
        return bytes.str();
    }
    // Returns void because the ASSERT macros need it. A failure leaves only this helper: the
    // caller goes on, with the test marked as failed.
    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(f) << path;
        f << bytes;
        // Small writes may stay in the stream's buffer until close, so only the check after it
        // sees a write that failed.
        f.close();
        ASSERT_TRUE(f) << path;
    }
    static bool makeFolders(const std::string& path) {
        std::error_code ec;
        // create_directories returns false when the folder is already there, so the answer comes
        // from asking whether the path is a folder now.
        fs::create_directories(path, ec);
        return fs::is_directory(path, ec);
    }
    // Puts bytes in place as another program would: a new file renamed over the old.
    void putFile(const std::string& bytes) const {
        ASSERT_TRUE(makeFolders(config_));
        // The part file lies beside the target, so the rename stays within one file system and
        // replaces the file in one step. It is gone afterwards and does not show up in
        // folderNames.
        const std::string part = file() + ".part";
        writeFile(part, bytes);
        ASSERT_EQ(std::rename(part.c_str(), file().c_str()), 0);
    }
    // FALLBACK is a text no test saves, so a missing value can be told from one saved as empty.
    std::string read(const std::string& key) { return settings_.read("PLIX", "TAWREN", key, "FALLBACK"); }
    SettingsFault readFault(const std::string& key) {
        SettingsFault fault = SettingsFault::None;
        // The value is dropped here; the tests look at value and fault separately.
        settings_.read("PLIX", "TAWREN", key, "FALLBACK", fault);
        return fault;
    }
    // Passes both keys in one write, so they reach the file together or not at all. save does the
    // same but answers only yes or no.
    SettingsFault saveFault(const std::string& drive, const std::string& folder) {
        return settings_.write("PLIX", "TAWREN", {{"folda1", drive}, {"folda2", folder}}).fault;
    }
    bool write(const std::string& key, const std::string& value) {
        return static_cast<bool>(settings_.write("PLIX", "TAWREN", {{key, value}}));
    }
    bool save(const std::string& drive, const std::string& folder) {
        return static_cast<bool>(settings_.write("PLIX", "TAWREN", {{"folda1", drive}, {"folda2", folder}}));
    }
    // The names in the config folder.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(config_, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    plix::test::TempDir tmp_{"settings"};
    std::optional<std::string> oldConfig_;
    std::string config_;
    SettingsFile settings_;
};

}  // namespace

TEST_F(SettingsFileTest, SavedTextsComeBackUnchanged) {
    // Texts an INI file cannot hold as they are: separators, quotes, outer blanks, a line break,
    // an "@" form that QSettings reads as a typed value. The empty one must come back empty and
    // not as the fallback. The last is given with its length, 7 + 1 + 3 = 11, since the NUL inside
    // would otherwise end it.
    const std::string values[] = {
        "/",
        "/home/user/\xE5\x86\x99\xE7\x9C\x9F",  // 写真
        "/a, b; c=d \"e\" \\f",                // the INI format's special characters
        " /leading and trailing ",
        "@ByteArray(x)",
        "two\nlines",
        "",
        "/caf\xE9",  // a folder name that is not UTF-8
        std::string("/home/q\0abc", 11),
    };
    for (auto& v : values) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(write("folda2", v));
        EXPECT_EQ(read("folda2"), v);
    }
}

TEST_F(SettingsFileTest, LastSaveWinsAndKeysStayApart) {
    ASSERT_TRUE(write("folda1", "/"));
    ASSERT_TRUE(write("folda2", "/home/user"));
    ASSERT_TRUE(write("folda1", "/media/user/STICK"));
    EXPECT_EQ(read("folda1"), "/media/user/STICK");
    EXPECT_EQ(read("folda2"), "/home/user");
    // The same key in another section, and the same section in the file of another name, must both
    // be unknown.
    EXPECT_EQ(settings_.read("PLIX", "OTHER", "folda1", "FALLBACK"), "FALLBACK");
    EXPECT_EQ(settings_.read("PLIX2", "TAWREN", "folda1", "FALLBACK"), "FALLBACK");
}

TEST_F(SettingsFileTest, NothingSavedGivesTheFallbackAndCreatesNothing) {
    EXPECT_EQ(read("folda1"), "FALLBACK");
    // The caller's fallback comes back as given, even when it is empty.
    EXPECT_EQ(settings_.read("PLIX", "TAWREN", "folda2", ""), "");
    EXPECT_FALSE(fs::exists(file()));
    // Not even the config folder may appear: only a save creates it.
    EXPECT_FALSE(fs::exists(config_));
}

TEST_F(SettingsFileTest, StoreIsTheUsersPlixConfWithTheSectionAsGroup) {
    // Three levels are missing, and the first save has to make them all.
    useConfigHome(tmp_.path() + "/not/yet/made");
    ASSERT_TRUE(write("folda1", "/mnt/usb"));
    EXPECT_EQ(SettingsFile::fileOf("PLIX"), file());
    ASSERT_TRUE(fs::exists(file()));
    // The key is looked for directly below its section line, so a key written into another group
    // would not match.
    EXPECT_NE(contents(file()).find("[TAWREN]\nfolda1=/mnt/usb\n"), std::string::npos) << contents(file());

    // The config folder is read afresh on every call.
    useConfigHome(tmp_.path() + "/elsewhere");
    // The same settings_ object finds nothing in the new place, where it would still find /mnt/usb
    // if it held on to the first path.
    EXPECT_EQ(read("folda1"), "FALLBACK");
}

// Without $XDG_CONFIG_HOME the file is in $HOME/.config, $HOME tidied of
// repeated slashes, "." and ".." steps; without either, under "/".
TEST_F(SettingsFileTest, TheConfigFolderComesFromTheEnvironment) {
    const char* oldHome = std::getenv("HOME");
    // HOME is not covered by the fixture, which restores only $XDG_CONFIG_HOME, so the test copies
    // it here and puts it back at its end.
    const std::optional<std::string> home = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    struct Case {
        const char* name;
        std::optional<std::string> config, home;
        std::string file;
    };
    // Only $HOME is tidied. "//home//u/../v/./" loses its double slashes, ".." takes away u, and
    // /home/v remains; "/../.." has nothing to climb out of and stays. The config folder is used
    // as it is, so "/x//y/./z/" plus "/PLIX.conf" keeps its double slash, and a root $HOME gives
    // "//.config".
    const Case cases[] = {
        {"$XDG_CONFIG_HOME as it is", "/x//y/./z/", "/home/u", "/x//y/./z//PLIX.conf"},
        {"a relative $XDG_CONFIG_HOME", "rel/conf", "/home/u", "rel/conf/PLIX.conf"},
        {"$XDG_CONFIG_HOME unset", std::nullopt, "/home/u", "/home/u/.config/PLIX.conf"},
        {"$XDG_CONFIG_HOME empty", "", "/home/u", "/home/u/.config/PLIX.conf"},
        {"$HOME tidied", std::nullopt, "//home//u/../v/./", "/home/v/.config/PLIX.conf"},
        {"$HOME of \"..\" steps only", std::nullopt, "/../..", "/../../.config/PLIX.conf"},
        {"$HOME the root", std::nullopt, "/", "//.config/PLIX.conf"},
        {"$HOME empty", std::nullopt, "", "//.config/PLIX.conf"},
        {"neither set", std::nullopt, std::nullopt, "//.config/PLIX.conf"},
        {"UTF-8 names", "/\xE8\xA8\xAD\xE5\xAE\x9A", "/home/u", "/\xE8\xA8\xAD\xE5\xAE\x9A/PLIX.conf"},
        {"bytes that are not UTF-8 read as U+FFFD", "/caf\xE9", "/home/u", "/caf\xEF\xBF\xBD/PLIX.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unset and empty are separate cases, so the variable is really removed here and not set
        // to "".
        if (c.config) ::setenv("XDG_CONFIG_HOME", c.config->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        if (c.home) ::setenv("HOME", c.home->c_str(), 1);
        else ::unsetenv("HOME");
        // Only the path is asked for and no file is touched. This is an EXPECT so that a mismatch
        // still reaches the lines that restore HOME.
        EXPECT_EQ(SettingsFile::fileOf("PLIX"), c.file);
    }
    if (home) ::setenv("HOME", home->c_str(), 1);
    else ::unsetenv("HOME");
}

TEST_F(SettingsFileTest, SeesWhatAnotherRunSaved) {
    ASSERT_TRUE(write("folda1", "/first"));
    // This read comes first on purpose: had the object kept what it read, the read after putFile
    // would still give /first.
    ASSERT_EQ(read("folda1"), "/first");
    putFile("[TAWREN]\nfolda1=/saved/by/the/other/run\n");
    EXPECT_EQ(read("folda1"), "/saved/by/the/other/run");
}

TEST_F(SettingsFileTest, SavingKeepsTheFilesOtherValues) {
    putFile("[General]\ntop=1\n\n[TAWREN]\nfolda2=/kept\n\n[Other]\nx=y\n");
    ASSERT_TRUE(write("folda1", "/new"));
    EXPECT_EQ(read("folda1"), "/new");
    EXPECT_EQ(read("folda2"), "/kept");
    // An empty section name reaches the keys under [General], where QSettings keeps keys without a
    // group.
    EXPECT_EQ(settings_.read("PLIX", "", "top", "FALLBACK"), "1");
    EXPECT_EQ(settings_.read("PLIX", "Other", "x", "FALLBACK"), "y");
}

// Root writes through file permissions, so the store is made unwritable by
// putting the wrong kind of file where a folder or the file must go.
TEST_F(SettingsFileTest, AConfigFolderThatIsAFileGivesItsReason) {
    // The config folder's own name is taken by a file, so no folder can be made there and nothing
    // can be saved below it.
    writeFile(config_, "not a folder");
    EXPECT_EQ(settings_.write("PLIX", "TAWREN", {{"folda1", "/x"}}).fault, SettingsFault::FolderNotWritable);
    EXPECT_EQ(read("folda1"), "FALLBACK");
    EXPECT_EQ(contents(config_), "not a folder");
}

namespace {

// What a file is, without opening anything but a regular file: its kind,
// where a link points, its size and its bytes.
std::string fingerprint(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, not at what a link points to. Links and FIFOs are answered
    // before anything is opened: opening a FIFO to read would wait for a writer, and /dev/zero
    // never ends.
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    // A folder's change time moves when an entry is added or removed, so it shows whether
    // something was written into it.
    if (S_ISDIR(st.st_mode)) return "folder " + std::to_string(st.st_mtime);
    if (!S_ISREG(st.st_mode)) return "other";
    std::ifstream f(path, std::ios::binary);
    if (!f) return "unreadable";
    std::ostringstream bytes;
    bytes << f.rdbuf();
    // Size and hash stand for the bytes, which keeps the message of a failed comparison short even
    // for a file of 1 MiB.
    return "file of " + std::to_string(st.st_size) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes.str()));
}

void makeOlder(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Both times are set back from the present change time, not from the clock. With
    // AT_SYMLINK_NOFOLLOW a link itself grows older, not its target, which may not exist.
    const timespec times[2] = {{st.st_mtime - seconds, 0}, {st.st_mtime - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string hostName() {
    // The array starts zeroed and its last byte is never offered to gethostname, so a name cut to
    // length still ends in a NUL.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A process id that no longer runs: a child's, once it has ended.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    // _exit ends the child at once. A normal exit would run the test program's exit handlers and
    // flush copied output buffers a second time.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A line of 64 bytes that QSettings reads as a key.
const std::string kPadLine = "pad" + std::string(60, 'x') + "=\n";

}  // namespace

TEST_F(SettingsFileTest, OneSaveReplacesTheFileWithBothKeysAtOnce) {
    ASSERT_TRUE(save("/", "/home/old"));
    struct stat before {}, after {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    ASSERT_TRUE(save("/media/usb", "/media/usb/new"));
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    EXPECT_EQ(contents(file()), "[TAWREN]\nfolda1=/media/usb\nfolda2=/media/usb/new\n");
    // A file written in place keeps its inode number. A new file renamed over the old one has
    // another, as both exist at the same time before the rename.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place rather than replaced";
    EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"}) << "a lock or a new file left behind";
}

// A file that cannot be read back (for its kind or its size) would refuse
// every later save: the read tells why, and the next save keeps it aside,
// never opened and as it was, and writes a fresh file.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsToldAndKeptAsideByTheNextSave) {
    const std::string head = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    const long long headSize = static_cast<long long>(head.size()), padSize = static_cast<long long>(kPadLine.size());
    // Fills the file to exactly the limit with lines that still parse. head has 31 bytes, so with
    // a limit of 1048576 there are 1048545 to fill: 16131 pad lines of 65 bytes, then 30 line
    // breaks for the rest.
    const std::string mebibyte = head + repeated(kPadLine, (SettingsFile::kMaxFileBytes - headSize) / padSize) +
                                 std::string(static_cast<std::size_t>((SettingsFile::kMaxFileBytes - headSize) % padSize), '\n');
    ASSERT_EQ(static_cast<long long>(mebibyte.size()), SettingsFile::kMaxFileBytes);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        SettingsFault fault;  // of the read; None: the file is read and saved into
    };
    // The last two file sizes are the two sides of the limit: exactly 1 MiB is read and saved
    // into, one byte more is TooLarge. The links differ in what following them meets: a device,
    // nothing, or the link again.
    const Case cases[] = {
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, SettingsFault::NotRegularFile},
        {"a link to /dev/zero", [](const std::string& f) { ASSERT_EQ(::symlink("/dev/zero", f.c_str()), 0); },
         SettingsFault::NotRegularFile},
        {"a link to nothing", [](const std::string& f) { ASSERT_EQ(::symlink("/nowhere/PLIX.conf", f.c_str()), 0); },
         SettingsFault::NotRegularFile},
        {"a link to itself", [](const std::string& f) { ASSERT_EQ(::symlink(f.c_str(), f.c_str()), 0); },
         SettingsFault::NotRegularFile},
        {"a folder", [](const std::string& f) { ASSERT_EQ(::mkdir(f.c_str(), 0700), 0); }, SettingsFault::NotRegularFile},
        {"a valid file one byte over 1 MiB", [&](const std::string&) { putFile(mebibyte + "\n"); }, SettingsFault::TooLarge},
        {"binary bytes", [&](const std::string&) { putFile(head + std::string(1, '\0') + "\x01\x02"); },
         SettingsFault::Damaged},
        {"a valid file of 1 MiB", [&](const std::string&) { putFile(mebibyte); }, SettingsFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path() + "/" + c.name);
        // The name "a link to /dev/zero" contains slashes, so its folder is a nested one. Creating
        // the whole chain is what lets any case name serve as a path.
        ASSERT_TRUE(makeFolders(config_));
        c.make(file());
        // Taken before the first read, so the later comparison covers both the read and the save.
        const std::string before = fingerprint(file());
        EXPECT_EQ(read("folda2"), c.fault == SettingsFault::None ? "/kept" : "FALLBACK");
        EXPECT_EQ(readFault("folda2"), c.fault);
        // The save succeeds although the file in its way could not be read, since that file is
        // moved aside and not merged.
        ASSERT_EQ(saveFault("/", "/y"), SettingsFault::None);
        EXPECT_EQ(read("folda2"), "/y");
        EXPECT_EQ(readFault("folda2"), SettingsFault::None);
        const std::vector<std::string> names = folderNames();
        if (c.fault == SettingsFault::None) {
            EXPECT_EQ(names, std::vector<std::string>{"PLIX.conf"});
            continue;
        }
        // Sorted, PLIX.conf comes first because the other name only extends it. That name must end
        // in eight digits, a dash and six digits.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "PLIX.conf");
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(PLIX\.conf\.damaged-\d{8}-\d{6})"))) << names[1];
        // For a link this compares the text it holds, so the link itself has to be moved, not what
        // it points to.
        EXPECT_EQ(fingerprint(config_ + "/" + names[1]), before) << "kept aside as it was";
        // Saves go on as with any file.
        EXPECT_EQ(saveFault("/", "/z"), SettingsFault::None);
        EXPECT_EQ(read("folda2"), "/z");
        EXPECT_EQ(folderNames().size(), 2u);
    }
}

// A save that fails gives its reason and leaves the file as it was.
TEST_F(SettingsFileTest, ASaveThatFailsGivesItsReason) {
    const std::string saved = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    int heldFd = -1;
    struct Case {
        const char* name;
        std::function<void()> make;  // the config folder, PLIX.conf in it
        std::string folder;          // the value saved
        SettingsFault fault;
    };
    // In the first case the value alone is longer than the limit, so the save fails whatever else
    // the file holds.
    const Case cases[] = {
        {"a save past 1 MiB", [&] { putFile(saved); }, "/" + std::string(SettingsFile::kMaxFileBytes, 'x'),
         SettingsFault::TooLarge},
        {"a lock held by another save", [&] {
             putFile(saved);
             // An flock belongs to the open file and not to the process. The lock held through
             // this descriptor therefore also stops a save made by this same process, which opens
             // the lock file anew.
             heldFd = ::open((file() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_GE(heldFd, 0);
             ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
         }, "/y", SettingsFault::Locked},
    };
    // Waits only 30 ms for a lock, so the refused save does not slow the test down.
    SettingsFile quick(std::chrono::milliseconds(30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path() + "/" + c.name);
        c.make();
        EXPECT_EQ(quick.write("PLIX", "TAWREN", {{"folda1", "/"}, {"folda2", c.folder}}).fault, c.fault);
        EXPECT_EQ(contents(file()), saved);
    }
    // Closing the descriptor also gives the lock up. It is still -1 if the case could not open the
    // file.
    if (heldFd >= 0) ::close(heldFd);
}

namespace {

// A small tmpfs mounted for the test (read-only, or full), where the test
// may mount one (as root); gone with the fixture.
class MountedFolder {
public:
    // A mount that is refused, as for a user other than root, is no failure here. The plain folder
    // stays in place, and each test decides by mounted() whether to go another way or skip.
    MountedFolder(const std::string& at, const char* options) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~MountedFolder() {
        // MNT_DETACH takes the mount away even if something in it is still open. The object is
        // local to the test, so this happens before the fixture's own folder goes.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool remountReadOnly() const {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string at_;
    bool mounted_ = false;
};

}  // namespace

// A folder that cannot be written, and a disk with no room left: the save
// gives the reason, the file stays as it was, and nothing is left beside it.
TEST_F(SettingsFileTest, AReadOnlyFolderGivesItsReason) {
    const std::string saved = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    const MountedFolder folder(config_, "size=64k");
    // Has to come after the mount, which would hide a file already in the folder, and before the
    // folder becomes read-only.
    putFile(saved);
    // Read-only as a file system (root writes past a folder's permissions), or by them.
    if (folder.mounted()) {
        ASSERT_TRUE(folder.remountReadOnly());
    }
    else if (::geteuid() != 0) ASSERT_EQ(::chmod(config_.c_str(), 0555), 0);
    else GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(saveFault("/", "/y"), SettingsFault::FolderNotWritable);
    EXPECT_EQ(contents(file()), saved);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    EXPECT_EQ(read("folda2"), "/kept");
    EXPECT_EQ(readFault("folda2"), SettingsFault::None);
    // Without a mount the folder was closed by its permissions. They are given back so that the
    // files in it can be deleted again.
    if (!folder.mounted()) ::chmod(config_.c_str(), 0755);
}

TEST_F(SettingsFileTest, AFullDiskGivesItsReason) {
    const std::string saved = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    const MountedFolder folder(config_, "size=64k");
    if (!folder.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    putFile(saved);
    {
        // The inner block closes the filler before the save is tried, so no buffered bytes are
        // still waiting to be written.
        std::ofstream fill(config_ + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Offers 64 blocks of 4096 bytes, 256 KiB, to a disk of 64 KiB, so it is full long before
        // the loop would end. The flush sends each block out at once, and the first one refused
        // stops the loop through the stream's state.
        for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
    }
    // The value is longer than 8 KiB, so the new file cannot fit into a small remainder the filler
    // may have left.
    EXPECT_EQ(saveFault("/", "/y" + std::string(8192, 'y')), SettingsFault::DiskFull);
    EXPECT_EQ(contents(file()), saved);
    // Upper case sorts before lower case, so PLIX.conf comes first. A half-written new file would
    // appear here as a third name.
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"PLIX.conf", "filler"}));
    // Room again: the save is made.
    ASSERT_EQ(::unlink((config_ + "/filler").c_str()), 0);
    EXPECT_EQ(saveFault("/", "/y"), SettingsFault::None);
    EXPECT_EQ(read("folda2"), "/y");
}

// A PLIX.conf.new left by a save that was cut off goes with the next save,
// the one that fails too.
TEST_F(SettingsFileTest, ANewFileLeftBehindIsRemovedByTheNextSave) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a save that fails" : "a save that is made");
        useConfigHome(tmp_.path() + (fails ? "/fails" : "/made"));
        putFile("[TAWREN]\nfolda2=/old\n");
        // Cut off in the middle of a line, as a killed save could leave it. Its /half must not be
        // read in either case.
        writeFile(file() + ".new", "[TAWREN]\nfolda2=/half");
        // The long value makes the save fail for its size, while the leftover still has to go.
        const std::string folder = fails ? "/" + std::string(SettingsFile::kMaxFileBytes, 'x') : "/y";
        EXPECT_EQ(saveFault("/", folder), fails ? SettingsFault::TooLarge : SettingsFault::None);
        EXPECT_EQ(read("folda2"), fails ? "/old" : "/y");
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }
}

TEST_F(SettingsFileTest, ALinkToASavedFileIsFollowedAndStaysALink) {
    const std::string real = tmp_.path() + "/dotfiles/PLIX.conf";
    ASSERT_TRUE(makeFolders(config_));
    ASSERT_TRUE(makeFolders(tmp_.path() + "/dotfiles"));
    writeFile(real, "[TAWREN]\nfolda2=/linked\n");
    ASSERT_EQ(::symlink(real.c_str(), file().c_str()), 0);
    EXPECT_EQ(read("folda2"), "/linked");
    ASSERT_TRUE(save("/", "/saved"));
    // Replacing the file by a rename onto the link's own name would turn the link into a plain
    // file, so the target must be the one replaced.
    EXPECT_EQ(fingerprint(file()), "link to " + real);
    // folda2 keeps its line with the new value; folda1 was not there and is added below it.
    EXPECT_EQ(contents(real), "[TAWREN]\nfolda2=/saved\nfolda1=/\n");
    std::vector<std::string> dotfiles;
    // The target's folder must be left without a lock or new file too, not only the folder the
    // link is in.
    for (const auto& e : fs::directory_iterator(tmp_.path() + "/dotfiles"))
        if (e.is_regular_file()) dotfiles.push_back(e.path().filename().string());
    EXPECT_EQ(dotfiles, std::vector<std::string>{"PLIX.conf"});
}

TEST_F(SettingsFileTest, ASaveGivesUpSoonOnALockItMayNotTake) {
    SettingsFile quick(std::chrono::milliseconds(30));
    const std::string saved = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    int heldFd = -1;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // The order counts: after the loop the config folder is still that of the last case, and the
    // save made once the lock is free goes there. So the case that sets heldFd has to stay last.
    const Case cases[] = {
        {"a folder older than 30 s", [](const std::string& lock) {
             ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
             makeOlder(lock, 60);
         }},
        {"a link older than 30 s", [](const std::string& lock) {
             ASSERT_EQ(::symlink("/nowhere", lock.c_str()), 0);
             makeOlder(lock, 60);
         }},
        {"a FIFO", [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"the lock of a save still running", [&](const std::string& lock) {
             heldFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_GE(heldFd, 0);
             // The owner text is 2 + 5 + 5 = 12 bytes: a process id, a program name and a host
             // name, one per line.
             ASSERT_EQ(::write(heldFd, "1\nPLIX\nhost\n", 12), 12);
             ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path() + "/" + c.name);
        putFile(saved);
        const std::string lock = file() + ".lock";
        c.make(lock);
        const std::string before = fingerprint(lock);
        // The FIFO case also shows that the save does not hang on opening its lock.
        EXPECT_EQ(quick.write("PLIX", "TAWREN", {{"folda1", "/x"}, {"folda2", "/y"}}).fault, SettingsFault::Locked);
        EXPECT_EQ(contents(file()), saved);
        // A lock that may not be taken is neither removed nor rewritten, and a folder gets nothing
        // put into it.
        EXPECT_EQ(fingerprint(lock), before);
        EXPECT_EQ(quick.read("PLIX", "TAWREN", "folda2", ""), "/kept") << "reading needs no lock";
    }
    // Once the running save ends, its lock is free.
    ASSERT_GE(heldFd, 0);
    ::close(heldFd);
    EXPECT_TRUE(quick.write("PLIX", "TAWREN", {{"folda1", "/x"}, {"folda2", "/y"}}));
    // The lock file goes with the save that took it over.
    EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
}

// A save that was killed leaves its lock file, which no running save holds.
TEST_F(SettingsFileTest, ALockFileNoRunningSaveHoldsIsTaken) {
    SettingsFile quick(std::chrono::milliseconds(30));
    struct Case {
        const char* name;
        std::string owner;
        int age;
    };
    // Who is named in the file does not decide, only whether a process holds the lock. In the
    // second case the process named is this one and still runs, yet holds no lock, so the save
    // goes ahead.
    const Case cases[] = {
        {"its process ended", std::to_string(endedProcess()) + "\nPLIX\n" + hostName() + "\n", 0},
        {"naming this process, older than 30 s", std::to_string(::getpid()) + "\nPLIX\n" + hostName() + "\n", 60},
        {"left empty just now", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path() + "/" + c.name);
        putFile("[TAWREN]\nfolda2=/old\n");
        const std::string lock = file() + ".lock";
        writeFile(lock, c.owner);
        // The lock file has just been written, so an age of 0 needs no change and tests a new one.
        if (c.age) makeOlder(lock, c.age);
        EXPECT_TRUE(quick.write("PLIX", "TAWREN", {{"folda1", "/x"}, {"folda2", "/y"}}));
        EXPECT_EQ(read("folda2"), "/y");
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }
}

// Reads never change such a file; a save changes only the viewer's keys.
TEST_F(SettingsFileTest, AFileWithLinesTheStoreDoesNotKnowIsSavedIntoKeepingThem) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    // Each line the save does not own must keep its bytes. "folda2 = /old ; here" keeps its
    // blanks, its remark and its CRLF, and the folda1 added below ends in CRLF as well. A file
    // without a final line break gets one, then an empty line, before the new section. "[TAWREN"
    // counts as the section despite the missing bracket.
    const Case cases[] = {
        {"a # comment line", "# my settings\n[TAWREN]\nfolda1=/\nfolda2=/old\n\n[Other]\nx=y\n",
         "# my settings\n[TAWREN]\nfolda1=/usb\nfolda2=/new\n\n[Other]\nx=y\n"},
        {"a stray line in the section", "[TAWREN]\nfolda1=/x\nthis line has no equals sign\n\n[Other]\nx=y\n",
         "[TAWREN]\nfolda1=/usb\nthis line has no equals sign\nfolda2=/new\n\n[Other]\nx=y\n"},
        {"a section without its bracket", "[TAWREN\nfolda1=/x\n", "[TAWREN\nfolda1=/usb\nfolda2=/new\n"},
        {"comments, CRLF and blanks around =", "; by hand\r\n[General]\r\ntop = 1\r\n[TAWREN]\r\nfolda2 = /old ; here\r\n",
         "; by hand\r\n[General]\r\ntop = 1\r\n[TAWREN]\r\nfolda2 = /new ; here\r\nfolda1=/usb\r\n"},
        {"no section of its own, no final line break", "[General]\ntop=1",
         "[General]\ntop=1\n\n[TAWREN]\nfolda1=/usb\nfolda2=/new\n"},
        {"garbage without NULs", "\xFF\xFE garbage\n{\"json\": true}\n",
         "\xFF\xFE garbage\n{\"json\": true}\n\n[TAWREN]\nfolda1=/usb\nfolda2=/new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder, and each replaces the file of the one before.
        putFile(c.before);
        (void)read("folda1");
        (void)read("folda2");
        EXPECT_EQ(contents(file()), c.before) << "changed by reading";
        ASSERT_TRUE(save("/usb", "/new"));
        EXPECT_EQ(contents(file()), c.after);
        EXPECT_EQ(read("folda1"), "/usb");
        EXPECT_EQ(read("folda2"), "/new");
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"}) << "nothing kept aside";
    }
}

// Of a key the file has several times a read takes the last line: a save
// keeps that one line, with the new value, and drops the others. Repeated
// keys it does not save, and keys of other sections, stay as they are.
TEST_F(SettingsFileTest, ASaveWritesEachOfItsKeysOnceKeepingTheLineThatIsRead) {
    // The cases come from the shared support header, and each gives the file before and after the
    // save.
    for (const auto& c : plix::test::repeatedKeysCases()) {
        SCOPED_TRACE(c.name);
        putFile(c.before);
        ASSERT_TRUE(save("/usb", "/new"));
        EXPECT_EQ(contents(file()), c.after);
        EXPECT_EQ(read("folda1"), "/usb");
        EXPECT_EQ(read("folda2"), "/new");
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }

    // A key given twice in one save is written once, with the value given last.
    putFile("[TAWREN]\nfolda2=/a\n");
    // folda2 keeps the line it had and takes /second, the later value. folda1 is new and goes
    // below it, although it was given in between.
    ASSERT_TRUE(settings_.write("PLIX", "TAWREN", {{"folda2", "/first"}, {"folda1", "/d"}, {"folda2", "/second"}}));
    EXPECT_EQ(contents(file()), "[TAWREN]\nfolda2=/second\nfolda1=/d\n");
}

// A file the read would refuse is never made: a save that would take the
// file past the read limit is refused and leaves it byte for byte.
TEST_F(SettingsFileTest, ASaveThatWouldPassTheReadLimitIsRefusedLeavingTheFile) {
    const std::string head = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    // Leaves 100 bytes of room below the limit, which the values saved below fill exactly or pass
    // by one.
    const long long size = SettingsFile::kMaxFileBytes - 100;
    const long long headSize = static_cast<long long>(head.size()), padSize = static_cast<long long>(kPadLine.size());
    const std::string nearLimit = head + repeated(kPadLine, (size - headSize) / padSize) +
                                  std::string(static_cast<std::size_t>((size - headSize) % padSize), '\n');
    ASSERT_EQ(static_cast<long long>(nearLimit.size()), size);
    // "/" and 104 letters are 105 bytes in place of the 5 of "/kept", so the file grows by exactly
    // 100. folda1 is saved with the value it already has and adds nothing.
    const std::string atLimit = "/" + std::string(104, 'v');  // 100 bytes longer than "/kept"
    const std::string pastLimit(static_cast<std::size_t>(SettingsFile::kMaxFileBytes), 'v');
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file yet
        std::string folder;
        bool saved;
    };
    const Case cases[] = {
        {"a file that ends at the limit", nearLimit, atLimit, true},
        {"a file that would pass it by one byte", nearLimit, atLimit + "v", false},
        {"no file yet, a value past the limit", std::nullopt, pastLimit, false},
        {"a file kept aside if saved into, a value past the limit", std::string("\x00binary", 7), pastLimit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path() + "/" + c.name);
        ASSERT_TRUE(makeFolders(config_));
        if (c.file) putFile(*c.file);
        // Without a file this is "missing", so the comparison after a refused save also shows that
        // none was made.
        const std::string before = fingerprint(file());
        const std::vector<std::string> names = folderNames();
        EXPECT_EQ(save("/", c.folder), c.saved);
        if (c.saved) {
            EXPECT_EQ(static_cast<long long>(contents(file()).size()), SettingsFile::kMaxFileBytes);
            EXPECT_EQ(read("folda2"), c.folder);
        } else {
            EXPECT_EQ(fingerprint(file()), before);
            // A file that would be put aside must stay under its own name when the save is
            // refused: the size is judged before anything is moved.
            EXPECT_EQ(folderNames(), names) << "a file kept aside, made or left behind";
            EXPECT_EQ(read("folda2"), c.file == nearLimit ? "/kept" : "FALLBACK");
        }
    }
}

TEST_F(SettingsFileTest, AFileThatCannotBeParsedIsKeptAsideWholeAndAFreshOneSaved) {
    // The length is taken from the array, as a plain text would end at the first NUL. The - 1
    // drops only the terminator the compiler adds.
    static const char garbage[] = "\x00\xff\xfe\x01\x89PNG\r\n\x1a\n\x00\x00binary";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"binary bytes", std::string(garbage, sizeof garbage - 1)},
        {"a quote left open swallows the rest", "[Other]\nx=\"never closed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path() + "/" + c.name);
        putFile(c.bytes);
        EXPECT_EQ(read("folda2"), "FALLBACK");
        EXPECT_EQ(contents(file()), c.bytes) << "changed by reading";
        ASSERT_TRUE(save("/usb", "/new"));
        EXPECT_EQ(contents(file()), "[TAWREN]\nfolda1=/usb\nfolda2=/new\n");
        const std::vector<std::string> names = folderNames();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(PLIX\.conf\.damaged-\d{8}-\d{6})"))) << names[1];
        // The bytes are compared in full, so nothing may be cut at a NUL or rewritten on the way
        // aside.
        EXPECT_EQ(contents(config_ + "/" + names[1]), c.bytes);
        // The fresh file takes the next save as any other.
        ASSERT_TRUE(save("/usb", "/newer"));
        // The names stay the same, so the second save neither adds another damaged file nor
        // renames the first.
        EXPECT_EQ(folderNames(), names);
    }
}

// Each trial starts a process that saves two versions of the file in turn
// and kills it at a random moment, mostly in the middle of a save.
TEST_F(SettingsFileTest, ASaveKilledAnywhereLeavesTheWholeOldOrTheWholeNewFile) {
    putFile("# kept\n[Other]\nx=y\n\n[TAWREN]\nfolda1=/\nfolda2=/home/old\n");
    // Both states are taken from the store itself, and saving the old values again must give the
    // first file back byte for byte. Otherwise the check after each kill could not name the only
    // two contents allowed.
    const std::string oldFile = contents(file());
    ASSERT_TRUE(save("/media/usb", "/media/usb/new"));
    const std::string newFile = contents(file());
    ASSERT_TRUE(save("/", "/home/old"));
    ASSERT_EQ(contents(file()), oldFile);

    // The fixed seed gives the same series of delays on every run. A delay near 0 may kill the
    // child before its first save, which leaves the old file and passes as well.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsFile saver;
            // Far more rounds than fit into the longest delay of 20 ms, so the kill and not the
            // end of the loop stops the child.
            for (int i = 0; i < 1'000'000; ++i) {
                saver.write("PLIX", "TAWREN", {{"folda1", "/media/usb"}, {"folda2", "/media/usb/new"}});
                saver.write("PLIX", "TAWREN", {{"folda1", "/"}, {"folda2", "/home/old"}});
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        // Waits until the child is really gone. Only then is its lock given up and the file
        // certain not to change any more.
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        const std::string now = contents(file());
        EXPECT_TRUE(now == oldFile || now == newFile) << now;
        // The lock of the killed save does not hold up the next one, which
        // clears the new file the killed one may have left.
        ASSERT_TRUE(save("/", "/home/old"));
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }
}

// Two programs saving at the same time take turns: neither save is lost to
// the other's copy of the file.
TEST_F(SettingsFileTest, SavesOfTwoProgramsAtOnceTakeTurns) {
    ASSERT_TRUE(save("/", "/start"));
    const char* sections[] = {"FIRST", "SECOND"};
    std::vector<pid_t> children;
    for (const char* section : sections) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ten seconds of patience, as each of the two has to wait for the other's saves again
            // and again.
            SettingsFile saver(std::chrono::seconds(10));
            bool ok = true;
            // The write stands before && ok, so all 100 saves are tried even after one has failed,
            // and the failure is still remembered for the exit code.
            for (int i = 1; i <= 100; ++i) ok = saver.write("PLIX", section, {{"n", std::to_string(i)}}) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that was killed by a signal counts as failed, as well as one that reports a
        // failed save.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    // Each program ends on 100. A save built on an outdated copy of the file would put an older
    // number back into the other's section.
    for (const char* section : sections) EXPECT_EQ(settings_.read("PLIX", section, "n", ""), "100") << section;
    // The section neither program writes must come through all 200 saves.
    EXPECT_EQ(read("folda2"), "/start");
}
