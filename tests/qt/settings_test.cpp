// The settings file and QSettings share the file: each reads what the other
// wrote, and a save writes the bytes QSettings would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_file.h"
#include "support/settings_cases.h"

using plix::SettingsFile;

namespace {

// Each test gets its own $XDG_CONFIG_HOME; the old one comes back afterwards.
class SharedSettingsTest : public ::testing::Test {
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
        return static_cast<bool>(settings_.write("PLIX", "TAWREN", {{key, value}}));
    }
    bool save(const std::string& drive, const std::string& folder) {
        return static_cast<bool>(settings_.write("PLIX", "TAWREN", {{"folda1", drive}, {"folda2", folder}}));
    }

    QTemporaryDir tmp_;
    std::optional<std::string> oldConfig_;
    bool oldTestMode_ = false;
    std::string config_;
    SettingsFile settings_;
};

}  // namespace

namespace {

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

TEST_F(SharedSettingsTest, SavingKeepsTheFilesOtherValuesForQSettings) {
    putFile("[General]\ntop=1\n\n[TAWREN]\nfolda2=/kept\n\n[Other]\nx=y\n");
    ASSERT_TRUE(write("folda1", "/new"));
    EXPECT_EQ(read("folda1"), "/new");
    EXPECT_EQ(read("folda2"), "/kept");
    QSettings raw(QString::fromStdString(file()), QSettings::IniFormat);
    EXPECT_EQ(raw.value("top").toString(), "1");
    EXPECT_EQ(raw.value("Other/x").toString(), "y");
}

// A file QSettings wrote reads back here, and a save here writes the very
// bytes QSettings would, so that builds on either side share the file.
TEST_F(SharedSettingsTest, ValuesAreWrittenAndReadAsQSettingsDoes) {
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
        const std::string qtFile = config_ + "/qt-" + std::to_string(n++) + ".conf";
        {
            QSettings qt(QString::fromStdString(qtFile), QSettings::IniFormat);
            const QString text = QString::fromStdString(v);
            qt.setValue("TAWREN/folda2", text.toStdString() == v ? QVariant(text) : QVariant(QByteArray::fromStdString(v)));
        }
        std::remove(file().c_str());
        ASSERT_TRUE(write("folda2", v));
        EXPECT_EQ(contents(file()), contents(qtFile));
        putFile(contents(qtFile));
        EXPECT_EQ(read("folda2"), v);
    }
}

// Files typed by hand read as QSettings reads them.
TEST_F(SharedSettingsTest, HandWrittenFilesReadAsQSettingsReadsThem) {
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
        ASSERT_TRUE(QFile::copy(QString::fromStdString(file()), QString::fromStdString(qtFile)));
        QSettings qt(QString::fromStdString(qtFile), QSettings::IniFormat);
        EXPECT_EQ(read("folda2"), asQtRead(qt.value("TAWREN/folda2"), "FALLBACK"));
    }
}

// A save of the keys a file has several times leaves a file QSettings reads
// the new values from.
TEST_F(SharedSettingsTest, ASaveIntoRepeatedKeysLeavesWhatQSettingsReads) {
    for (const auto& c : plix::test::repeatedKeysCases()) {
        SCOPED_TRACE(c.name);
        putFile(QByteArray::fromStdString(c.before));
        ASSERT_TRUE(save("/usb", "/new"));
        ASSERT_EQ(contents(file()).toStdString(), c.after);
        QSettings qt(QString::fromStdString(file()), QSettings::IniFormat);
        EXPECT_EQ(qt.value("TAWREN/folda2").toString(), "/new");
        EXPECT_EQ(qt.value("TAWREN/folda1").toString(), "/usb");
    }
}

// Awkward sections, keys and values cross between both sides: what one
// writes the other reads back unchanged, and a save here into a fresh file
// writes the very bytes QSettings writes.
TEST_F(SharedSettingsTest, AwkwardKeysAndValuesCrossBetweenBothSides) {
    struct Case {
        const char* name;
        std::string section, key, value;
    };
    const Case cases[] = {
        {"CJK", "TAWREN", "\xE4\xBD\x8D\xE7\xBD\xAE", "/\xE5\x86\x99\xE7\x9C\x9F/\xE4\xBD\x8D\xE7\xBD\xAE"},  // 位置, 写真
        {"a CJK section", "\xE4\xBD\x8D\xE7\xBD\xAE", "folda2", "/x"},
        {"emoji, two code units each", "TAWREN", "\xF0\x9F\x98\x80", "/\xF0\x9F\x98\x80 smile"},  // 😀
        {"Latin-1 and past it in the key", "TAWREN", "\xC3\xB1\xC4\x80", "x"},  // ñĀ
        {"a NUL in the value", "TAWREN", "folda2", std::string("a\0b", 3)},
        {"a NUL and a hex digit after it", "TAWREN", "folda2", std::string("\0" "1f", 3)},
        {"a NUL in the key", "TAWREN", std::string("a\0b", 3), "v"},
        {"backslashes", "TAWREN", "back\\slash", "\\\\server\\share\\"},
        {"a value ending in a backslash", "TAWREN", "folda2", "C:\\"},
        {"spaces around", "TAWREN", " spaced key ", "  spaced value  "},
        {"a space section", "a b", "folda2", " "},
        {"tabs", "TAWREN", "tab\tkey", "\ttab\t"},
        {"an @ in front", "TAWREN", "@key", "@value"},
        {"@@ in front", "TAWREN", "@@key", "@@value"},
        {"a byte array's look", "TAWREN", "folda2", "@ByteArray(not bytes)"},
        {"a string's look", "TAWREN", "folda2", "@String(x)"},
        {"an invalid value's look", "TAWREN", "folda2", "@Invalid()"},
        {"a variant's look", "TAWREN", "folda2", "@Variant(x)"},
        {"commas", "TAWREN", "a,b", "a, b,c"},
        {"semicolons", "TAWREN", "a;b", "; not a comment"},
        {"equals signs", "TAWREN", "a=b", "=x=y="},
        {"per cent signs", "TAWREN", "100%", "%41%U0041"},
        {"escapes typed as text", "TAWREN", "%41%U0041", "\\x41\\n\\0"},
        {"quotes", "TAWREN", "\"q\"", "\"quoted\" \"twice\""},
        {"line breaks", "TAWREN", "two\nlines", "line one\nline two\r\n"},
        {"control characters", "TAWREN", "c\x01", "\x01\x1f\x7f"},
        {"an empty value", "TAWREN", "folda2", ""},
        {"a slash: a subgroup", "TAWREN", "sub/key", "/"},
        {"the general section", "", "top", "1"},
        {"a section named General", "General", "folda2", "/g"},
        {"bytes that are not UTF-8", "TAWREN", "folda2", "/caf\xE9\xFF\xFE"},
        {"not UTF-8 in the key", "TAWREN", "caf\xE9", "v"},
        {"a byte order mark in front", "TAWREN", "folda2", "\xEF\xBB\xBFtext"},
        {"a surrogate written as UTF-8", "TAWREN", "folda2", "\xED\xA0\x80"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString qtKey = (c.section.empty() ? QString() : QString::fromStdString(c.section) + u'/') +
                              QString::fromStdString(c.key);
        const std::string qtFile = config_ + "/qt-" + std::to_string(n) + ".conf";
        const std::string ourFile = config_ + "/ours-" + std::to_string(n++) + ".conf";
        {
            QSettings qt(QString::fromStdString(qtFile), QSettings::IniFormat);
            const QString text = QString::fromStdString(c.value);
            qt.setValue(qtKey, text.toStdString() == c.value ? QVariant(text)
                                                             : QVariant(QByteArray::fromStdString(c.value)));
        }
        std::remove(file().c_str());
        ASSERT_TRUE(settings_.write("PLIX", c.section, {{c.key, c.value}}));
        EXPECT_EQ(contents(file()), contents(qtFile));
        // Ours, read by QSettings (from a copy: QSettings keeps what it read of a path).
        ASSERT_TRUE(QFile::copy(QString::fromStdString(file()), QString::fromStdString(ourFile)));
        QSettings qt(QString::fromStdString(ourFile), QSettings::IniFormat);
        EXPECT_EQ(asQtRead(qt.value(qtKey), "FALLBACK"), c.value);
        // QSettings', read here.
        putFile(contents(qtFile));
        EXPECT_EQ(settings_.read("PLIX", c.section, c.key, "FALLBACK"), c.value);
    }
}
