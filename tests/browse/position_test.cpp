// Saving and restoring the drive and folder with the two Command3 buttons,
// over the in-memory settings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "browse/browse.h"
#include "platform/posix_filesystem.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

using Names = std::vector<std::string>;

// Started in /home/p; /home/q and /home/r hold pictures of their own.
void startInHome(TestViewer& t) {
    t.s.files.addFile("/home/p/p.jpg");
    t.s.files.addFile("/home/q/q1.jpg");
    t.s.files.addFile("/home/q/q2.jpg");
    t.s.files.addFile("/home/r/r.jpg");
    t.s.files.setWorkingFolder("/home/p");
    t.start();
}

std::string saved(TestViewer& t, const char* key) {
    auto it = t.s.settings.values.find({browse::kSettingsApp, browse::kSettingsSection, key});
    return it == t.s.settings.values.end() ? "<none>" : it->second;
}

// Button 0 saves and button 1 restores. Both go through click(), so the wiring of the buttons is
// tested too.
void save(TestViewer& t) { t.form().Command3(0).click(); }
void restore(TestViewer& t) { t.form().Command3(1).click(); }

}  // namespace

// Saved from each folder in turn, then elsewhere: the last one saved comes
// back, with both lists refilled there.
TEST(Position, RestoreReturnsToTheLastSavedFolderAndRefillsTheLists) {
    struct Case {
        const char* what;
        std::vector<const char*> savedFrom;
        const char* then;  // the folder gone to before the restore
        Names thenItems;
        const char* folder;
        Names items;
        const char* counter;  // Label2 afterwards; nullptr: not checked
    };
    const Case cases[] = {
        {"saved once", {"/home/q"}, "/home/r", {"r.jpg"}, "/home/q", {"q1.jpg", "q2.jpg"}, "-1/1"},
        {"saved twice: the last is kept", {"/home/q", "/home/r"}, "/home/p", {"p.jpg"}, "/home/r", {"r.jpg"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestViewer t;
        startInHome(t);
        Form1& f = t.form();
        for (const char* folder : c.savedFrom) {
            f.Dir1.setPath(folder);
            save(t);
        }
        EXPECT_EQ(saved(t, "folda1"), "/");
        EXPECT_EQ(saved(t, "folda2"), c.folder);
        f.Dir1.setPath(c.then);
        ASSERT_EQ(f.FILE2.items(), c.thenItems);
        restore(t);
        EXPECT_EQ(f.Dir1.path(), c.folder);
        EXPECT_EQ(f.File1.path(), c.folder);
        EXPECT_EQ(f.FILE2.items(), c.items);
        if (c.counter) {
            EXPECT_EQ(f.Label2.caption(), c.counter);
        }
    }
}

TEST(Position, RestoringNothingOrAVanishedFolderLeavesThePanelWhereItIs) {
    struct Case { const char* name; bool saveQ; bool removeQ; };
    const Case cases[] = {{"nothing saved", false, false}, {"saved folder since deleted", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestViewer t;
        startInHome(t);
        Form1& f = t.form();
        if (c.saveQ) {
            f.Dir1.setPath("/home/q");
            save(t);
        }
        f.Dir1.setPath("/home/r");
        if (c.removeQ) {
            t.s.files.remove("/home/q/q1.jpg");
            t.s.files.remove("/home/q/q2.jpg");
            t.s.files.remove("/home/q");
        }
        int fills = 0;
        // Connected after the moves above, so it counts only changes made by the restore. Zero
        // means that the panel was not even refilled in place.
        f.Dir1.Change.connect([&] { ++fills; });
        restore(t);
        EXPECT_EQ(f.Drive1.drive(), "/");
        EXPECT_EQ(f.Dir1.path(), "/home/r");
        EXPECT_EQ(f.FILE2.items(), Names{"r.jpg"});
        EXPECT_EQ(fills, 0);
    }
}

TEST(Position, ASaveIsOneWriteOfTheDriveAndTheFolderTogether) {
    TestViewer t;
    t.s.files.setVolumes({{"/", ""}, {"/media/usb", "usb"}});
    t.s.files.addFile("/home/p/p.jpg");
    t.s.files.addFile("/media/usb/pics/u.jpg");
    t.s.files.setWorkingFolder("/home/p");
    t.start();
    ASSERT_TRUE(t.form().Drive1.setDrive("/media/usb"));
    t.form().Dir1.setPath("/media/usb/pics");
    save(t);
    const SettingsEntries both{{"folda1", "/media/usb"}, {"folda2", "/media/usb/pics"}};
    // Two separate writes would show as two elements here. A single one keeps the saved drive and
    // folder from belonging to different positions.
    EXPECT_EQ(t.s.settings.writes, std::vector<SettingsEntries>{both});
}

TEST(Position, UnwritableSettingsChangeNothing) {
    TestViewer t;
    startInHome(t);
    Form1& f = t.form();
    f.Dir1.setPath("/home/q");
    // The save must fail quietly: no value stored, and the drive, folder and list as they were.
    // The restore further down then finds nothing saved and stays in /home/r.
    t.s.settings.readOnly = true;
    save(t);
    EXPECT_TRUE(t.s.settings.values.empty());
    EXPECT_EQ(f.Drive1.drive(), "/");
    EXPECT_EQ(f.Dir1.path(), "/home/q");
    EXPECT_EQ(f.FILE2.items(), (Names{"q1.jpg", "q2.jpg"}));
    f.Dir1.setPath("/home/r");
    restore(t);
    EXPECT_EQ(f.Dir1.path(), "/home/r");
}

TEST(Position, AnIndexOtherThanSaveOrRestoreDoesNothing) {
    TestViewer t;
    startInHome(t);
    Form1& f = t.form();
    // A saved folder other than the current one is what makes a wrong action visible: a restore
    // would move to /home/q, and a save would add folda1 and bring the size to 2.
    t.s.settings.values[{"PLIX", "TAWREN", "folda2"}] = "/home/q";
    for (int index : {2, -1}) browse::command3Click(t.viewer(), index);
    EXPECT_EQ(f.Dir1.path(), "/home/p");
    EXPECT_EQ(t.s.settings.values.size(), 1u);
}

TEST(Position, TheSavedDriveOfAnotherVolumeIsRestored) {
    TestViewer t;
    t.s.files.setVolumes({{"/", ""}, {"/media/usb", "usb"}});
    t.s.files.addFile("/home/p/p.jpg");
    t.s.files.addFile("/media/usb/top.jpg");
    t.s.files.addFile("/media/usb/pics/u.jpg");
    t.s.files.setWorkingFolder("/home/p");
    t.start();
    Form1& f = t.form();

    // The drive alone: its current folder (its root, never visited).
    t.s.settings.values[{"PLIX", "TAWREN", "folda1"}] = "/media/usb";
    // With folda2 missing, the drive is restored by itself.
    restore(t);
    EXPECT_EQ(f.Drive1.drive(), "/media/usb");
    EXPECT_EQ(f.Dir1.path(), "/media/usb");
    EXPECT_EQ(f.FILE2.items(), Names{"top.jpg"});

    // Drive and folder saved there, restored from the other volume.
    f.Dir1.setPath("/media/usb/pics");
    save(t);
    EXPECT_EQ(saved(t, "folda1"), "/media/usb");
    // Leaves the usb volume, so the restore has to change both the drive and the folder.
    ASSERT_TRUE(f.Drive1.setDrive("/"));
    ASSERT_EQ(f.Dir1.path(), "/home/p");
    restore(t);
    EXPECT_EQ(f.Drive1.drive(), "/media/usb");
    EXPECT_EQ(f.Dir1.path(), "/media/usb/pics");
    EXPECT_EQ(f.FILE2.items(), Names{"u.jpg"});
}

// A root is a saved folder like another: it must not be taken to mean "no folder" or the volume's
// current folder.
TEST(Position, AVolumesRootSavedAsTheFolderIsRestoredAsThatFolder) {
    TestViewer t;
    t.s.files.setVolumes({{"/", ""}, {"/media/usb", "usb"}});
    t.s.files.addFile("/top.jpg");
    t.s.files.addFile("/home/p/p.jpg");
    t.s.files.addFile("/media/usb/u.jpg");
    t.s.files.addFile("/media/usb/pics/v.jpg");
    t.s.files.setWorkingFolder("/home/p");
    t.start();
    Form1& f = t.form();
    // The root of the root volume, saved; then back on that volume elsewhere.
    f.Dir1.openRow(0);
    ASSERT_EQ(f.Dir1.path(), "/");
    save(t);
    f.Dir1.setPath("/home/p");
    restore(t);
    EXPECT_EQ(f.Dir1.path(), "/");
    EXPECT_EQ(f.FILE2.items(), Names{"top.jpg"});
    // The same for the root of another volume, restored after visiting a folder of it.
    f.Dir1.setPath("/media/usb");
    // Selects the usb volume before saving, so that the saved drive goes with the saved folder.
    ASSERT_TRUE(f.Drive1.setDrive("/media/usb"));
    save(t);
    // Makes pics the current folder of the volume. A restore that only chose the drive would stay
    // here and list v.jpg instead of u.jpg.
    f.Dir1.setPath("/media/usb/pics");
    restore(t);
    EXPECT_EQ(f.Dir1.path(), "/media/usb");
    EXPECT_EQ(f.FILE2.items(), Names{"u.jpg"});
}

namespace {

// The viewer over the real file system, in a temporary folder with the subfolder q.
struct RealViewer {
    RealViewer() {
        // mkdtemp writes the final name over the X's in place, hence a modifiable string. root is
        // set only when the folder was made, which the test asserts.
        std::string tmpl = (std::filesystem::temp_directory_path() / "plix-position-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) root = tmpl;
        std::filesystem::create_directories(root + "/q");
        app.load();
    }
    ~RealViewer() {
        // With an error_code, remove_all reports failure without throwing, as a destructor needs.
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    std::string root;
    // Declared before app, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the services outlive the App.
    test::ServicesOver<PosixFileSystem> s;
    App app{s.services(), test::testPictures()};
};

}  // namespace

// The file system would take a path only up to a NUL, and a relative path
// from wherever the program runs: neither is the folder that was saved.
TEST(Position, ASavedFolderThatIsNoWholeAbsolutePathIsIgnored) {
    RealViewer t;
    ASSERT_FALSE(t.root.empty());
    Form1& f = t.app.form();
    f.Dir1.setPath(t.root);
    ASSERT_EQ(f.Dir1.path(), t.root);
    // Only the last value is acceptable. The NUL is added as a string of its own, since inside a
    // literal it would end the text there. Cut at the NUL, the first value would name the existing
    // folder q.
    const std::string values[] = {t.root + "/q" + std::string(1, '\0') + "junk", ".", "q", t.root + "/q"};
    // The working folder belongs to the whole process, so it is put back after the loop for the
    // tests that follow.
    const std::filesystem::path before = std::filesystem::current_path();
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        t.s.settings.values[{"PLIX", "TAWREN", "folda2"}] = value;
        // From root, "." and "q" both name existing folders, so they can be refused only for being
        // relative and not for being missing.
        ASSERT_EQ(::chdir(t.root.c_str()), 0);
        f.Command3(1).click();
        EXPECT_EQ(f.Dir1.path(), value == values[3] ? value : t.root);
        // Back to root, so that each value starts from the same folder.
        f.Dir1.setPath(t.root);
    }
    std::filesystem::current_path(before);
}

// A save or a restore that fails is told beside the window, with its
// reason, and the restore leaves the folder panel where it is; the window
// goes on meanwhile (the title keeps scrolling on the clock).
TEST(Position, AFailedSaveOrRestoreIsToldWithItsReason) {
    struct Case {
        const char* name;
        bool saving;
        SettingsFault fault;
        const char* told;
    };
    const Case cases[] = {
        {"save, locked", true, SettingsFault::Locked, "位置を保存できませんでした: 設定ファイルがロックされています"},
        {"save, read-only folder", true, SettingsFault::FolderNotWritable,
         "位置を保存できませんでした: 設定フォルダーに書き込めません"},
        {"save, disk full", true, SettingsFault::DiskFull, "位置を保存できませんでした: ディスクがいっぱいです"},
        {"restore, a FIFO", false, SettingsFault::NotRegularFile,
         "位置を読み込めませんでした: 設定ファイルが通常のファイルではありません"},
        {"restore, too large", false, SettingsFault::TooLarge, "位置を読み込めませんでした: 設定ファイルが大きすぎます"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestViewer t;
        startInHome(t);
        Form1& f = t.form();
        t.s.settings.values[{"PLIX", "TAWREN", "folda1"}] = "/";
        t.s.settings.values[{"PLIX", "TAWREN", "folda2"}] = "/home/q";
        f.Dir1.setPath("/home/r");
        if (c.saving) {
            t.s.settings.readOnly = true;
            t.s.settings.writeFault = c.fault;
            save(t);
        } else {
            t.s.settings.readFault = c.fault;
            restore(t);
        }
        EXPECT_EQ(t.s.messages.told, std::vector<std::string>{c.told});
        EXPECT_EQ(f.Dir1.path(), "/home/r");
        EXPECT_EQ(saved(t, "folda2"), "/home/q");
        const std::string before = f.form.caption();
        t.s.clock.advance(2000);
        EXPECT_NE(f.form.caption(), before) << "the title scrolls on";
    }
}

TEST(Position, ASaveOrRestoreThatWorksTellsNothing) {
    TestViewer t;
    startInHome(t);
    t.form().Dir1.setPath("/home/q");
    save(t);
    t.form().Dir1.setPath("/home/r");
    restore(t);
    EXPECT_EQ(t.form().Dir1.path(), "/home/q");
    EXPECT_TRUE(t.s.messages.told.empty());
}
