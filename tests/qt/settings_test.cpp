#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/qt/qt_settings.h"

using plix::qt::QtSettings;

namespace {

// Each test gets its own $XDG_CONFIG_HOME; the old one comes back afterwards.
class QtSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        oldTestMode_ = QStandardPaths::isTestModeEnabled();
        QStandardPaths::setTestModeEnabled(false);  // test mode would point at ~/.qttest
        useConfigHome(tmp_.path().toStdString() + "/config");
    }
    void TearDown() override {
        QStandardPaths::setTestModeEnabled(oldTestMode_);
        if (oldConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    void useConfigHome(const std::string& dir) {
        config_ = dir;
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    std::string file() const { return config_ + "/PLIX.conf"; }
    static QByteArray contents(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Puts bytes in place as another program would: a new file renamed over the old.
    void putFile(const QByteArray& bytes) const {
        QDir().mkpath(QString::fromStdString(config_));
        QString part = QString::fromStdString(file() + ".part");
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_EQ(std::rename(part.toLocal8Bit().constData(), file().c_str()), 0);
    }
    std::string read(const std::string& key) { return settings_.read("PLIX", "TAWREN", key, "FALLBACK"); }
    bool write(const std::string& key, const std::string& value) {
        return settings_.write("PLIX", "TAWREN", key, value);
    }

    QTemporaryDir tmp_;
    std::optional<std::string> oldConfig_;
    bool oldTestMode_ = false;
    std::string config_;
    QtSettings settings_;
};

}  // namespace

TEST_F(QtSettingsTest, SavedTextsComeBackUnchanged) {
    const std::string values[] = {
        "/",
        "/home/user/\xE5\x86\x99\xE7\x9C\x9F",  // 写真
        "/a, b; c=d \"e\" \\f",                // the INI format's special characters
        " /leading and trailing ",
        "@ByteArray(x)",
        "two\nlines",
        "",
        "/caf\xE9",  // a folder name that is not UTF-8
    };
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
    EXPECT_EQ(settings_.read("PLIX", "OTHER", "folda1", "FALLBACK"), "FALLBACK");
    EXPECT_EQ(settings_.read("PLIX2", "TAWREN", "folda1", "FALLBACK"), "FALLBACK");
}

TEST_F(QtSettingsTest, NothingSavedGivesTheFallbackAndCreatesNothing) {
    EXPECT_EQ(read("folda1"), "FALLBACK");
    EXPECT_EQ(settings_.read("PLIX", "TAWREN", "folda2", ""), "");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(config_)));
}

TEST_F(QtSettingsTest, StoreIsTheUsersPlixConfWithTheSectionAsGroup) {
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
    ASSERT_EQ(read("folda1"), "/first");
    putFile("[TAWREN]\nfolda1=/saved/by/the/other/run\n");
    EXPECT_EQ(read("folda1"), "/saved/by/the/other/run");
}

TEST_F(QtSettingsTest, SavingKeepsTheFilesOtherValues) {
    putFile("[General]\ntop=1\n\n[TAWREN]\nfolda2=/kept\n\n[Other]\nx=y\n");
    ASSERT_TRUE(write("folda1", "/new"));
    EXPECT_EQ(read("folda1"), "/new");
    EXPECT_EQ(read("folda2"), "/kept");
    QSettings raw(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(raw.value("top").toString(), "1");
    EXPECT_EQ(raw.value("Other/x").toString(), "y");
}

// Root writes through file permissions, so the store is made unwritable by
// putting the wrong kind of file where a folder or the file must go.
TEST_F(QtSettingsTest, UnwritableStoreGivesFalse) {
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
            EXPECT_EQ(contents(config_), "not a folder");
        }
    }
}

// Qt would read what it can of such a file and its next save would write
// back only that: the file must come through reads and refused saves whole.
TEST_F(QtSettingsTest, DamagedFileIsNeverRewritten) {
    static const char garbage[] = "\x00\xff\xfe\x01\x89PNG\r\n\x1a\n\x00\x00binary";
    struct Case { const char* name; QByteArray bytes; };
    const Case cases[] = {
        {"garbage bytes", QByteArray(garbage, sizeof garbage - 1)},
        {"section without its bracket", "[TAWREN\nfolda1=/x\n"},
        {"stray line in the section", "[TAWREN]\nfolda1=/x\nthis line has no equals sign\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        putFile(c.bytes);
        (void)read("folda1");
        (void)read("folda2");
        EXPECT_EQ(contents(file()), c.bytes) << "changed by reading";
        EXPECT_FALSE(write("folda1", "/y"));
        EXPECT_EQ(contents(file()), c.bytes) << "changed by a refused save";
        EXPECT_FALSE(write("folda1", "/y")) << "refused again once Qt has the file cached";
        EXPECT_EQ(contents(file()), c.bytes);
    }
    // Once the file is mended, saving works again.
    putFile("[TAWREN]\nfolda2=/kept\n");
    EXPECT_TRUE(write("folda1", "/y"));
    EXPECT_EQ(read("folda1"), "/y");
    EXPECT_EQ(read("folda2"), "/kept");
}
