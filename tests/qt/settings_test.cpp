/*
 * Saves and reads texts through QtSettings in a temporary config folder and compares the results
 * byte by byte, often with what QSettings makes of the same file. The fixture points
 * XDG_CONFIG_HOME at a folder of its own, puts files in place behind the store's back and lists
 * what a save leaves there. The later tests set obstacles: files that are no regular file, too
 * large or not parseable, locks held or left behind, processes killed while saving and two that
 * save at once. What they ask for throughout is a file that is whole, with no lock or temporary
 * file beside it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/services/qt_settings.h"

using plix::qt::QtSettings;

namespace {

// Each test gets its own $XDG_CONFIG_HOME; the old one comes back afterwards.
class QtSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // Kept as an optional, so that TearDown can tell a variable that was unset from one that
        // was empty.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        oldTestMode_ = QStandardPaths::isTestModeEnabled();
        QStandardPaths::setTestModeEnabled(false);  // test mode would point at ~/.qttest
        // This folder is only named, not made: the store or putFile() creates it, and one test
        // checks that reading does not.
        useConfigHome(tmp_.path().toStdString() + "/config");
    }
    void TearDown() override {
        QStandardPaths::setTestModeEnabled(oldTestMode_);
        if (oldConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    // Changes the environment and config_ together, so that file() names the place the store will
    // use. Tests call it again for each case to start without leftovers of the one before.
    void useConfigHome(const std::string& dir) {
        config_ = dir;
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    // Spelled out here and not asked of the store, so that a store that picked another path would
    // be noticed.
    std::string file() const { return config_ + "/PLIX.conf"; }
    static QByteArray contents(const std::string& path) {
        QFile f(QString::fromStdString(path));
        // A marker and not an empty array, so that a missing file is not taken for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Puts bytes in place as another program would: a new file renamed over the old.
    void putFile(const QByteArray& bytes) const {
        // Makes the folder if need be, so a test can put a file in place before the store has ever
        // saved.
        QDir().mkpath(QString::fromStdString(config_));
        QString part = QString::fromStdString(file() + ".part");
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_EQ(std::rename(part.toLocal8Bit().constData(), file().c_str()), 0);
    }
    // The fallback is a text no test saves, which tells a missing key from one saved as empty.
    std::string read(const std::string& key) { return settings_.read("PLIX", "TAWREN", key, "FALLBACK"); }
    bool write(const std::string& key, const std::string& value) {
        return settings_.write("PLIX", "TAWREN", {{key, value}});
    }
    // Both keys go in one call, so they reach the file in a single replacement.
    bool save(const std::string& drive, const std::string& folder) {
        return settings_.write("PLIX", "TAWREN", {{"folda1", drive}, {"folda2", folder}});
    }
    // The names in the config folder.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        // Hidden and System are asked for because lock files, FIFOs and broken links would
        // otherwise be left out of the list. Sorting by name gives a fixed order, on which the
        // test of damaged files relies.
        for (const QString& n : QDir(QString::fromStdString(config_)).entryList(QDir::AllEntries | QDir::Hidden |
                                                                                  QDir::System | QDir::NoDotAndDotDot,
                                                                              QDir::Name))
            names.push_back(n.toStdString());
        return names;
    }

    QTemporaryDir tmp_;
    // Empty when the variable was not set before the test.
    std::optional<std::string> oldConfig_;
    bool oldTestMode_ = false;
    std::string config_;
    QtSettings settings_;
};

}  // namespace

TEST_F(QtSettingsTest, SavedTextsComeBackUnchanged) {
    // The last text is given with its length, 11 bytes, since a plain literal would end at the NUL
    // after "/home/q".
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
    // The same key is saved over and over, so each text must also fully replace the one before,
    // longer or shorter.
    for (auto& v : values) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(write("folda2", v));
        EXPECT_EQ(read("folda2"), v);
    }
}

TEST_F(QtSettingsTest, LastSaveWinsAndKeysStayApart) {
    ASSERT_TRUE(write("folda1", "/"));
    ASSERT_TRUE(write("folda2", "/home/user"));
    ASSERT_TRUE(write("folda1", "/media/user/STICK"));
    EXPECT_EQ(read("folda1"), "/media/user/STICK");
    EXPECT_EQ(read("folda2"), "/home/user");
    // Neither another section of the same file nor another program's name may find the value.
    EXPECT_EQ(settings_.read("PLIX", "OTHER", "folda1", "FALLBACK"), "FALLBACK");
    EXPECT_EQ(settings_.read("PLIX2", "TAWREN", "folda1", "FALLBACK"), "FALLBACK");
}

// Not even the config folder may appear, so a viewer that never saves leaves no trace.
TEST_F(QtSettingsTest, NothingSavedGivesTheFallbackAndCreatesNothing) {
    EXPECT_EQ(read("folda1"), "FALLBACK");
    EXPECT_EQ(settings_.read("PLIX", "TAWREN", "folda2", ""), "");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(config_)));
}

TEST_F(QtSettingsTest, StoreIsTheUsersPlixConfWithTheSectionAsGroup) {
    // Several levels of this path are missing, and the save has to make them all.
    useConfigHome(tmp_.path().toStdString() + "/not/yet/made");
    ASSERT_TRUE(write("folda1", "/mnt/usb"));
    EXPECT_EQ(QtSettings::fileOf("PLIX"), file());
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file())));
    EXPECT_TRUE(contents(file()).contains("[TAWREN]\nfolda1=/mnt/usb\n")) << contents(file()).constData();

    // The config folder is read afresh on every call.
    useConfigHome(tmp_.path().toStdString() + "/elsewhere");
    EXPECT_EQ(read("folda1"), "FALLBACK");
}

TEST_F(QtSettingsTest, SeesWhatAnotherRunSaved) {
    ASSERT_TRUE(write("folda1", "/first"));
    // Read once before the file is replaced, so that a store that kept the old contents in memory
    // would be caught below.
    ASSERT_EQ(read("folda1"), "/first");
    putFile("[TAWREN]\nfolda1=/saved/by/the/other/run\n");
    EXPECT_EQ(read("folda1"), "/saved/by/the/other/run");
}

TEST_F(QtSettingsTest, SavingKeepsTheFilesOtherValues) {
    putFile("[General]\ntop=1\n\n[TAWREN]\nfolda2=/kept\n\n[Other]\nx=y\n");
    ASSERT_TRUE(write("folda1", "/new"));
    EXPECT_EQ(read("folda1"), "/new");
    EXPECT_EQ(read("folda2"), "/kept");
    // QSettings serves as an independent reader. It gives the keys of [General] without a group,
    // so top is asked for by its bare name.
    QSettings raw(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(raw.value("top").toString(), "1");
    EXPECT_EQ(raw.value("Other/x").toString(), "y");
}

// Root writes through file permissions, so the store is made unwritable by
// putting the wrong kind of file where a folder or the file must go.
TEST_F(QtSettingsTest, UnwritableStoreGivesFalse) {
    // The two cases block the path at different depths: one where the config folder should be, the
    // other where the file itself should go.
    struct Case { const char* name; bool configIsFile; };
    for (auto c : {Case{"config folder is a file", true}, Case{"PLIX.conf is a folder", false}}) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path().toStdString() + "/" + c.name);
        if (c.configIsFile) {
            QFile f(QString::fromStdString(config_));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a folder");
        } else {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file())));
        }
        EXPECT_FALSE(write("folda1", "/x"));
        EXPECT_EQ(read("folda1"), "FALLBACK");
        if (c.configIsFile) {
            // The file in the folder's way must survive the attempt.
            EXPECT_EQ(contents(config_), "not a folder");
        }
    }
}


namespace {

// What a file is, without opening anything but a regular file: its kind,
// where a link points, its size and its bytes.
std::string fingerprint(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself and not at its target. The kind is settled before anything is
    // opened, as opening a FIFO would wait for a writer and reading /dev/zero would never end.
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    // The modification time shows whether an entry was added to or removed from the folder, to the
    // second.
    if (S_ISDIR(st.st_mode)) return "folder " + std::to_string(st.st_mtime);
    if (!S_ISREG(st.st_mode)) return "other";
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "unreadable";
    return "file of " + std::to_string(st.st_size) + " bytes, " +
           QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().toStdString();
}

void makeOlder(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Both times are set to the old modification time less the given seconds, so 60 puts an entry
    // past the 30 s named in the cases below.
    const timespec times[2] = {{st.st_mtime - seconds, 0}, {st.st_mtime - seconds, 0}};
    // With AT_SYMLINK_NOFOLLOW a link is aged itself; its target need not exist.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A process id that no longer runs: a child's, once it has ended.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    // _exit leaves out the exit handlers and the output buffers that the child shares in copy with
    // the test program.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A line of 64 bytes that QSettings reads as a key.
const QByteArray kPadLine = "pad" + QByteArray(60, 'x') + "=\n";

// What the store's read gave before: bytes as bytes, an unquoted list joined with ", ".
std::string asQtRead(const QVariant& v, const std::string& fallback) {
    // Covers a key that is missing and one whose value QSettings holds to be invalid.
    if (!v.isValid()) return fallback;
    // Bytes are taken before the general conversion to text, which would decode them as UTF-8 and
    // lose those that are not.
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().toStdString();
    // A list of several entries has no plain text conversion in QVariant, so it is joined here.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", ")).toStdString();
    return v.toString().toStdString();
}

}  // namespace

// A file QSettings wrote reads back here, and a save here writes the very
// bytes QSettings would, so that builds on either side share the file.
TEST_F(QtSettingsTest, ValuesAreWrittenAndReadAsQSettingsDoes) {
    // Some literals are split because an escape takes in the digits that follow: "\x7f" "a" is two
    // characters, and "\0" "1" keeps the NUL apart from the 1. The texts with a NUL carry their
    // length, 4 bytes each.
    const std::string values[] = {
        "/home/user/\xE5\x86\x99\xE7\x9C\x9F",
        "/a, b; c=d \"e\" \\f",
        " /leading and trailing ",
        "@ByteArray(x)",
        "@@twice",
        "two\nlines\tand\r\x01" "1\x7f" "a",
        "/caf\xE9" "1a",                   // not UTF-8, a hex digit after the escape
        std::string("/q\0" "1", 4),        // a NUL followed by a digit
        std::string("/q\0\xFF", 4),        // a NUL in bytes that are not UTF-8
        "\xF0\x9F\x98\x80 \"quoted\" ;x",  // outside the 16-bit range
        "",
    };
    int n = 0;
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        // A new name for each value, so QSettings starts from no file every time.
        const std::string qtFile = config_ + "/qt-" + std::to_string(n++) + ".conf";
        {
            // The object lives in a block of its own, since QSettings writes its changes out at
            // the latest when it is destroyed and the file is compared right after.
            QSettings qt(QString::fromStdString(qtFile), QSettings::IniFormat);
            const QString text = QString::fromStdString(v);
            // A text that survives the way through QString and back is stored as text, others as
            // bytes. "/caf\xE9" does not survive, as its last byte is not valid UTF-8 and is
            // replaced.
            qt.setValue("TAWREN/folda2", text.toStdString() == v ? QVariant(text) : QVariant(QByteArray::fromStdString(v)));
        }
        // Starts the save from no file, as QSettings did. Otherwise the previous value's file
        // would be edited, and its layout could show in the comparison.
        std::remove(file().c_str());
        ASSERT_TRUE(write("folda2", v));
        EXPECT_EQ(contents(file()), contents(qtFile));
        // Now the other direction: the store reads the very bytes that QSettings wrote.
        putFile(contents(qtFile));
        EXPECT_EQ(read("folda2"), v);
    }
}

// Files typed by hand read as QSettings reads them.
TEST_F(QtSettingsTest, HandWrittenFilesReadAsQSettingsReadsThem) {
    // Each entry bends one rule of the format: lists, quotes, blanks, comments, escapes, continued
    // lines, special @ values, a byte order mark, repeated or escaped names. No expected value is
    // written down, as QSettings itself gives it below.
    const char* files[] = {
        "[TAWREN]\nfolda2=x, y ,z\n",
        "[TAWREN]\nfolda2=\"q\"  tail  \n",
        "[TAWREN]\nfolda2=  spaced  \t\n",
        "[TAWREN]\nfolda2=/a ; a comment\n",
        "[TAWREN]\nfolda2=\\x41\\102\\x\\q\\u0043\n",
        "[TAWREN]\nfolda2=\"two\nlines\"\n",
        "[TAWREN]\nfolda2=/run\\\non\n",
        "[TAWREN]\nfolda2=@Invalid()\n",
        "[TAWREN]\nfolda2=@ByteArray(\xE5\x86\x99)\n",
        "\xEF\xBB\xBF[TAWREN]\r\nfolda2=/crlf\r\n",
        "[TAWREN]\nfolda2=/first\n[Other]\nfolda2=/other\n[TAWREN]\nfolda2=/last\n",
        "[ TAWREN ]\n  fold%61%32 = /escaped key\n",
        "[General]\nTAWREN\\folda2=/as a subgroup\n",
        "; only a comment\n",
        "[TAWREN]\nfolda1=/drive only\n",
    };
    int n = 0;
    for (const char* text : files) {
        SCOPED_TRACE(text);
        const std::string qtFile = config_ + "/qt-" + std::to_string(n++) + ".conf";
        putFile(text);
        // QSettings works on a copy, so nothing it does can touch the file the store reads.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(file()), QString::fromStdString(qtFile)));
        QSettings qt(QString::fromStdString(qtFile), QSettings::IniFormat);
        EXPECT_EQ(read("folda2"), asQtRead(qt.value("TAWREN/folda2"), "FALLBACK"));
    }
}

TEST_F(QtSettingsTest, OneSaveReplacesTheFileWithBothKeysAtOnce) {
    ASSERT_TRUE(save("/", "/home/old"));
    struct stat before {}, after {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    ASSERT_TRUE(save("/media/usb", "/media/usb/new"));
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    EXPECT_EQ(contents(file()), "[TAWREN]\nfolda1=/media/usb\nfolda2=/media/usb/new\n");
    // The new file exists before the old one goes, so their inode numbers must differ. The same
    // number would mean that the old file was overwritten, and a reader could have met it half
    // written.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place rather than replaced";
    EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"}) << "a lock or a new file left behind";
}

TEST_F(QtSettingsTest, OnlyARegularFileOfAtMostOneMebibyteIsReadOrReplaced) {
    const QByteArray head = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    // Whole padding lines up to the limit, then single line breaks for the remainder, so the size
    // is met exactly and the text stays valid throughout.
    const QByteArray mebibyte = head + kPadLine.repeated((QtSettings::kMaxFileBytes - head.size()) / kPadLine.size()) +
                                QByteArray((QtSettings::kMaxFileBytes - head.size()) % kPadLine.size(), '\n');
    ASSERT_EQ(mebibyte.size(), QtSettings::kMaxFileBytes);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool usable;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"a link to /dev/zero", [](const std::string& f) { ASSERT_EQ(::symlink("/dev/zero", f.c_str()), 0); }, false},
        {"a valid file one byte over 1 MiB", [&](const std::string&) { putFile(mebibyte + "\n"); }, false},
        {"a valid file of 1 MiB", [&](const std::string&) { putFile(mebibyte); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path().toStdString() + "/" + c.name);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_)));
        c.make(file());
        // Taken before the store sees the file, and in a way that does not open a FIFO or follow a
        // link.
        const std::string before = fingerprint(file());
        EXPECT_EQ(read("folda2"), c.usable ? "/kept" : "FALLBACK");
        // The file at the limit can take this save because "/y" is three bytes shorter than
        // "/kept".
        EXPECT_EQ(save("/", "/y"), c.usable);
        if (c.usable) {
            EXPECT_EQ(read("folda2"), "/y");
        } else {
            // Refused means left alone: the FIFO is still a FIFO, the link still points at the
            // same place and the large file has the same bytes.
            EXPECT_EQ(fingerprint(file()), before);
        }
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }
}

TEST_F(QtSettingsTest, ALinkToASavedFileIsFollowedAndStaysALink) {
    const std::string real = tmp_.path().toStdString() + "/dotfiles/PLIX.conf";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_)));
    ASSERT_TRUE(QDir().mkpath(tmp_.path() + "/dotfiles"));
    {
        QFile f(QString::fromStdString(real));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[TAWREN]\nfolda2=/linked\n");
    }
    ASSERT_EQ(::symlink(real.c_str(), file().c_str()), 0);
    EXPECT_EQ(read("folda2"), "/linked");
    // The replacement has to happen at the link's target. Renaming a new file over the link would
    // turn it into a plain file and leave the real one stale.
    ASSERT_TRUE(save("/", "/saved"));
    EXPECT_EQ(fingerprint(file()), "link to " + real);
    // folda2 keeps its line with the new value, and folda1, which the file did not have, is added
    // after it.
    EXPECT_EQ(contents(real), "[TAWREN]\nfolda2=/saved\nfolda1=/\n");
    // The target's folder is looked at as well, hidden files included, because a lock or a new
    // file could have been left there.
    EXPECT_EQ(QDir(tmp_.path() + "/dotfiles").entryList(QDir::Files | QDir::Hidden).join(u' '), "PLIX.conf");
}

TEST_F(QtSettingsTest, ASaveGivesUpSoonOnALockItMayNotTake) {
    // Waits just 30 ms for a lock, so the four cases that must fail do so quickly.
    QtSettings quick(std::chrono::milliseconds(30));
    const QByteArray saved = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    // Lives outside the case that opens it, so the lock stays held through the save and until it
    // is closed after the loop.
    int heldFd = -1;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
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
             ASSERT_EQ(::write(heldFd, "1\nPLIX\nhost\n", 12), 12);
             // This lock belongs to the open file and not to the process, so a save in this same
             // process that opens the file anew is still kept out.
             ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path().toStdString() + "/" + c.name);
        putFile(saved);
        const std::string lock = file() + ".lock";
        c.make(lock);
        const std::string before = fingerprint(lock);
        EXPECT_FALSE(quick.write("PLIX", "TAWREN", {{"folda1", "/x"}, {"folda2", "/y"}}));
        EXPECT_EQ(contents(file()), saved);
        // The lock must be neither removed nor rewritten by the save that gave up.
        EXPECT_EQ(fingerprint(lock), before);
        EXPECT_EQ(quick.read("PLIX", "TAWREN", "folda2", ""), "/kept") << "reading needs no lock";
    }
    // Once the running save ends, its lock is free.
    ASSERT_GE(heldFd, 0);
    ::close(heldFd);
    // Still in the folder of the last case. The file goes on naming process 1 as its owner, but
    // with nobody holding the lock that text does not count.
    EXPECT_TRUE(quick.write("PLIX", "TAWREN", {{"folda1", "/x"}, {"folda2", "/y"}}));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
}

// A save that was killed leaves its lock file, which no running save holds.
TEST_F(QtSettingsTest, ALockFileNoRunningSaveHoldsIsTaken) {
    QtSettings quick(std::chrono::milliseconds(30));
    struct Case {
        const char* name;
        // The text of the lock file: a process id, a program name and a host name, one a line, or
        // nothing.
        std::string owner;
        int age;
    };
    // Three leftovers that must not block: an owner that has ended, an id that now belongs to this
    // running process, and a file killed before its owner was written. None has a lock held on it,
    // which is what decides.
    const Case cases[] = {
        {"its process ended", std::to_string(endedProcess()) + "\nPLIX\n" + hostName() + "\n", 0},
        {"naming this process, older than 30 s", std::to_string(::getpid()) + "\nPLIX\n" + hostName() + "\n", 60},
        {"left empty just now", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path().toStdString() + "/" + c.name);
        putFile("[TAWREN]\nfolda2=/old\n");
        const std::string lock = file() + ".lock";
        {
            QFile f(QString::fromStdString(lock));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.owner.c_str());
        }
        // Done after the file is closed, because a late write would set its time back to now.
        if (c.age) makeOlder(lock, c.age);
        EXPECT_TRUE(quick.write("PLIX", "TAWREN", {{"folda1", "/x"}, {"folda2", "/y"}}));
        EXPECT_EQ(read("folda2"), "/y");
        // The lock that was taken over is gone after the save, not just emptied.
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }
}

// Reads never change such a file; a save changes only the viewer's keys.
TEST_F(QtSettingsTest, AFileWithLinesTheStoreDoesNotKnowIsSavedIntoKeepingThem) {
    struct Case {
        const char* name;
        QByteArray before, after;
    };
    // The expected files show the rules. A key that is there keeps its line, with the blanks
    // around =, the comment and the line ending, and only its value changes. A missing key goes to
    // the end of its section but before the blank line: after the stray line, folda2 comes ahead
    // of the gap to [Other]. A missing section is added at the end after a blank line.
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
        putFile(c.before);
        (void)read("folda1");
        (void)read("folda2");
        // Compared after two reads and before the first save, so a store that tidied the file
        // while reading would show here.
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
TEST_F(QtSettingsTest, ASaveWritesEachOfItsKeysOnceKeepingTheLineThatIsRead) {
    struct Case {
        const char* name;
        QByteArray before, after;
    };
    // With copies in two blocks, /b in the second is the value read, so that line gets /new and /a
    // is dropped from the first. A dropped line's comment stays as a line of its own, as "; the
    // first" does. If the last line had no line break, it has none afterwards either.
    const Case cases[] = {
        {"100,000 copies of one key", "[TAWREN]\n" + QByteArray("folda2=\n").repeated(100000),
         "[TAWREN]\nfolda2=/new\nfolda1=/usb\n"},
        {"copies in two blocks of the section, and in another section",
         "[TAWREN]\nfolda2=/a\nfolda1=/x\n\n[Other]\nfolda2=/other\nfolda2=/other too\n\n[TAWREN]\nfolda2=/b\n",
         "[TAWREN]\nfolda1=/usb\n\n[Other]\nfolda2=/other\nfolda2=/other too\n\n[TAWREN]\nfolda2=/new\n"},
        {"indented copies, CRLF, a comment after one",
         "[TAWREN]\r\n  folda2 = /a ; the first\r\n\tfolda2=/b\r\nfolda1=/x\r\n folda2 =/c\r\n",
         "[TAWREN]\r\n; the first\r\nfolda1=/usb\r\n folda2 =/new\r\n"},
        {"repeated keys the save does not write",
         "[TAWREN]\nx=1\nfolda2=/a\nx=2\nfolda2=/b\n", "[TAWREN]\nx=1\nx=2\nfolda2=/new\nfolda1=/usb\n"},
        {"the last copy without a line break", "[TAWREN]\nfolda1=/x\nfolda2=/a\nfolda1=/y",
         "[TAWREN]\nfolda2=/new\nfolda1=/usb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putFile(c.before);
        ASSERT_TRUE(save("/usb", "/new"));
        EXPECT_EQ(contents(file()), c.after);
        EXPECT_EQ(read("folda1"), "/usb");
        EXPECT_EQ(read("folda2"), "/new");
        // QSettings has to find the same values, so a program that uses it directly agrees with
        // the store.
        QSettings qt(QString::fromStdString(file()), QSettings::IniFormat);
        EXPECT_EQ(qt.value("TAWREN/folda2").toString(), "/new");
        EXPECT_EQ(qt.value("TAWREN/folda1").toString(), "/usb");
        EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
    }

    // A key given twice in one save is written once, with the value given last.
    putFile("[TAWREN]\nfolda2=/a\n");
    // The existing folda2 line takes "/second", and folda1 is added after it although it was given
    // between the two.
    ASSERT_TRUE(settings_.write("PLIX", "TAWREN", {{"folda2", "/first"}, {"folda1", "/d"}, {"folda2", "/second"}}));
    EXPECT_EQ(contents(file()), "[TAWREN]\nfolda2=/second\nfolda1=/d\n");
}

// A file the read would refuse is never made: a save that would take the
// file past the read limit is refused and leaves it byte for byte.
TEST_F(QtSettingsTest, ASaveThatWouldPassTheReadLimitIsRefusedLeavingTheFile) {
    const QByteArray head = "[TAWREN]\nfolda1=/\nfolda2=/kept\n";
    const long long size = QtSettings::kMaxFileBytes - 100;
    const QByteArray nearLimit = head + kPadLine.repeated((size - head.size()) / kPadLine.size()) +
                                 QByteArray((size - head.size()) % kPadLine.size(), '\n');
    ASSERT_EQ(nearLimit.size(), size);
    // "/kept" has 5 characters and this has 105, while folda1 stays "/". The file grows by exactly
    // the 100 bytes it was short of the limit, so one more "v" goes past it.
    const std::string atLimit = "/" + std::string(104, 'v');  // 100 bytes longer than "/kept"
    struct Case {
        const char* name;
        // With no file the fingerprint is "missing", and it must still be so after the refused
        // save.
        std::optional<QByteArray> file;  // none: no file yet
        std::string folder;
        bool saved;
    };
    const Case cases[] = {
        {"a file that ends at the limit", nearLimit, atLimit, true},
        {"a file that would pass it by one byte", nearLimit, atLimit + "v", false},
        {"no file yet, a value past the limit", std::nullopt, std::string(QtSettings::kMaxFileBytes, 'v'), false},
        {"a file kept aside if saved into, a value past the limit", QByteArray("\x00binary", 7),
         std::string(QtSettings::kMaxFileBytes, 'v'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path().toStdString() + "/" + c.name);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_)));
        if (c.file) putFile(*c.file);
        const std::string before = fingerprint(file());
        // The list before the save is the measure for the one after, which shows that the size was
        // checked before anything was moved aside.
        const std::vector<std::string> names = folderNames();
        EXPECT_EQ(save("/", c.folder), c.saved);
        if (c.saved) {
            EXPECT_EQ(contents(file()).size(), QtSettings::kMaxFileBytes);
            EXPECT_EQ(read("folda2"), c.folder);
        } else {
            EXPECT_EQ(fingerprint(file()), before);
            EXPECT_EQ(folderNames(), names) << "a file kept aside, made or left behind";
            // The near-full file still gives its old value. The two other refused cases, with no
            // file or an unusable one, give the fallback.
            EXPECT_EQ(read("folda2"), c.file == nearLimit ? "/kept" : "FALLBACK");
        }
    }
}

TEST_F(QtSettingsTest, AFileThatCannotBeParsedIsKeptAsideWholeAndAFreshOneSaved) {
    static const char garbage[] = "\x00\xff\xfe\x01\x89PNG\r\n\x1a\n\x00\x00binary";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"binary bytes", QByteArray(garbage, sizeof garbage - 1)},
        {"a quote left open swallows the rest", "[Other]\nx=\"never closed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useConfigHome(tmp_.path().toStdString() + "/" + c.name);
        putFile(c.bytes);
        EXPECT_EQ(read("folda2"), "FALLBACK");
        EXPECT_EQ(contents(file()), c.bytes) << "changed by reading";
        ASSERT_TRUE(save("/usb", "/new"));
        EXPECT_EQ(contents(file()), "[TAWREN]\nfolda1=/usb\nfolda2=/new\n");
        const std::vector<std::string> names = folderNames();
        // Exactly two names, and sorted: "PLIX.conf" comes before the longer name that begins with
        // it, so names[1] is the file kept aside.
        ASSERT_EQ(names.size(), 2u);
        // The name ends in eight digits and six, as in 20250131-093000.
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(PLIX\.conf\.damaged-\d{8}-\d{6})"))) << names[1];
        EXPECT_EQ(contents(config_ + "/" + names[1]), c.bytes);
        // The fresh file takes the next save as any other.
        ASSERT_TRUE(save("/usb", "/newer"));
        // The same two names again: a second save finds a file it can parse and puts nothing more
        // aside.
        EXPECT_EQ(folderNames(), names);
    }
}

// Each trial starts a process that saves two versions of the file in turn
// and kills it at a random moment, mostly in the middle of a save.
TEST_F(QtSettingsTest, ASaveKilledAnywhereLeavesTheWholeOldOrTheWholeNewFile) {
    putFile("# kept\n[Other]\nx=y\n\n[TAWREN]\nfolda1=/\nfolda2=/home/old\n");
    const QByteArray oldFile = contents(file());
    ASSERT_TRUE(save("/media/usb", "/media/usb/new"));
    const QByteArray newFile = contents(file());
    ASSERT_TRUE(save("/", "/home/old"));
    // Saving the first pair of values again gives the first file byte for byte. The child can
    // therefore switch between just two known files, and any third content is a broken one.
    ASSERT_EQ(contents(file()), oldFile);

    std::mt19937 random(20261220);
    // Up to 20 ms, so some children die before their first save and others after several.
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            QtSettings saver;
            // Far more rounds than fit in the delay, so the child is still saving when it is
            // killed, yet it would end by itself if it were not.
            for (int i = 0; i < 1'000'000; ++i) {
                saver.write("PLIX", "TAWREN", {{"folda1", "/media/usb"}, {"folda2", "/media/usb/new"}});
                saver.write("PLIX", "TAWREN", {{"folda1", "/"}, {"folda2", "/home/old"}});
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        // SIGKILL can't be handled, so the child has no chance to remove its lock or its new file.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        // Once the child has been waited for, it can't write any more and the locks it held are
        // released, so what is read next is final.
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        const QByteArray now = contents(file());
        EXPECT_TRUE(now == oldFile || now == newFile) << now.constData();
        // The lock of the killed save does not hold up the next one.
        ASSERT_TRUE(save("/", "/home/old"));
    }
    // Whatever the forty killed saves left behind has been cleared away by the saves that followed
    // them.
    EXPECT_EQ(folderNames(), std::vector<std::string>{"PLIX.conf"});
}

// Two programs saving at the same time take turns: neither save is lost to
// the other's copy of the file.
TEST_F(QtSettingsTest, SavesOfTwoProgramsAtOnceTakeTurns) {
    ASSERT_TRUE(save("/", "/start"));
    const char* sections[] = {"FIRST", "SECOND"};
    std::vector<pid_t> children;
    for (const char* section : sections) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ten seconds of patience, since each process will often find the lock held by the
            // other.
            QtSettings saver(std::chrono::seconds(10));
            bool ok = true;
            // The save stands before && so that it runs even after one has failed; the other way
            // round, a first failure would skip the rest.
            for (int i = 1; i <= 100; ++i) ok = saver.write("PLIX", section, {{"n", std::to_string(i)}}) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        // A child that was killed or that failed a save is told here, before the values are looked
        // at.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    // Each process wrote its numbers to a section of its own. Had one saved from a copy of the
    // file read before the other's last save, that other section would be missing or show a number
    // below 100.
    for (const char* section : sections) EXPECT_EQ(settings_.read("PLIX", section, "n", ""), "100") << section;
    // The section neither of them wrote must have come through all two hundred saves.
    EXPECT_EQ(read("folda2"), "/start");
}
