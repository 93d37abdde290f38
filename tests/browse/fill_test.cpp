// The folder change over the in-memory file system: the ordered list in
// listing order and newest first, the badge after the fill, the lists shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::MemoryFileSystem;
using plix::test::TestViewer;

namespace {

using Names = std::vector<std::string>;

// Times here count nanoseconds: 3,600 seconds times 10^9.
constexpr FileTime kHour = 3'600'000'000'000;
// 19,844 days after 1970-01-01, about 1.7e18 nanoseconds, so the count needs a 64-bit type.
constexpr FileTime kDay = 19'844 * 24 * kHour;  // 2024-05-01 00:00 UTC
constexpr FileTime at(int hour) { return kDay + hour * kHour; }

// A viewer started in the empty folder /start, with /p set up by `fill`.
void startBeside(TestViewer& t, const std::function<void(MemoryFileSystem&)>& fill) {
    // The viewer starts away from /p so that setPath("/p") in a test is a real change of folder.
    // All files exist before start() runs.
    t.s.files.addFolder("/start");
    t.s.files.addFolder("/p");
    t.s.files.setWorkingFolder("/start");
    fill(t.s.files);
    t.start();
}

}  // namespace

// Each case fills from /p in a fresh viewer. The badge reads selection/last index, both counted
// from 0: with nothing selected, three files give "-1/2" and none give "-1/-1".
TEST(Fill, ListsTheFolderInTheChosenOrder) {
    // The reference file. Some cases create it and others do not, and the expected order follows
    // from the pictures' own times either way. The lambdas capture this string by reference, so it
    // must outlive the table.
    const std::string ooo = "/opt/plix/ooo";
    struct Case {
        const char* name;
        int jun;
        std::function<void(MemoryFileSystem&)> fill;
        Names expected;
        const char* badge;
    };
    const Case cases[] = {
        {"listing order", 0,
         [](MemoryFileSystem& fs) {
             // Added as c, a, b, with b the newest, so the expected a, b, c can come neither from
             // the order of adding nor from the times.
             fs.addFile("/p/c.jpg", at(11));
             fs.addFile("/p/a.jpg", at(10));
             fs.addFile("/p/b.jpg", at(12));
         },
         {"a.jpg", "b.jpg", "c.jpg"}, "-1/2"},
        {"newest first", 1,
         [&](MemoryFileSystem& fs) {
             fs.addFile(ooo, at(0));
             fs.addFile("/p/A.jpg", at(10));
             fs.addFile("/p/B.jpg", at(12));
             fs.addFile("/p/C.jpg", at(11));
             // The newest file of all: if the pattern let it through, it would stand first.
             fs.addFile("/p/notes.txt", at(13));  // not a picture
         },
         {"B.jpg", "C.jpg", "A.jpg"}, "-1/2"},
        {"equal times keep the listing order", 1,
         [&](MemoryFileSystem& fs) {
             fs.addFile(ooo, at(0));
             // Ties need a stable sort: the pair at 12:00 comes first as b, d, then the three at
             // 10:00 as a, c, e.
             for (const char* n : {"/p/a.gif", "/p/c.gif", "/p/e.gif"}) fs.addFile(n, at(10));
             for (const char* n : {"/p/b.bmp", "/p/d.bmp"}) fs.addFile(n, at(12));
         },
         {"b.bmp", "d.bmp", "a.gif", "c.gif", "e.gif"}, "-1/4"},
        {"times a nanosecond apart", 1,
         [&](MemoryFileSystem& fs) {
             fs.addFile(ooo, at(0));
             fs.addFile("/p/a.jpg", at(10));
             // Near 1.7e18 a double moves in steps of 256, so comparing times as doubles, or in
             // whole seconds, would call these two equal and leave a.jpg first.
             fs.addFile("/p/b.jpg", at(10) + 1);
         },
         {"b.jpg", "a.jpg"}, "-1/1"},
        {"times older than the reference file", 1,
         [&](MemoryFileSystem& fs) {
             // The pictures lie before, at and after the reference time of 12:00. They still sort
             // as 13, 12, 11, 9, so a difference from the reference must keep its sign.
             fs.addFile(ooo, at(12));
             fs.addFile("/p/a.jpg", at(9));
             fs.addFile("/p/b.jpg", at(13));
             fs.addFile("/p/c.jpg", at(12));
             fs.addFile("/p/d.jpg", at(11));
         },
         {"b.jpg", "c.jpg", "d.jpg", "a.jpg"}, "-1/3"},
        {"no reference file", 1,
         [](MemoryFileSystem& fs) {
             fs.addFile("/p/A.jpg", at(10));
             fs.addFile("/p/B.jpg", at(12));
             fs.addFile("/p/C.jpg", at(11));
         },
         {"B.jpg", "C.jpg", "A.jpg"}, "-1/2"},
        {"a file that vanishes before its time is read", 1,
         [](MemoryFileSystem& fs) {
             fs.addFile("/p/a.jpg", at(10));
             fs.addFile("/p/b.jpg", at(12));
             fs.addFile("/p/c.jpg", at(11));
             // b.jpg is in the listing but has no time to read. It is dropped from the ordered
             // list, and the badge counts the two that remain.
             fs.vanishOnTimeRead("/p/b.jpg");
         },
         {"c.jpg", "a.jpg"}, "-1/1"},
        {"an empty folder", 1,
         [](MemoryFileSystem& fs) {
             // Nothing here counts as a picture, though three of the names end in .jpg: a folder,
             // an entry that is no regular file, and a hidden file.
             fs.addFolder("/p/sub.jpg");
             fs.addFile("/p/readme.txt", at(10));
             fs.addOther("/p/pipe.jpg");
             fs.addFile("/p/.hidden.jpg", at(10));
         },
         {}, "-1/-1"},
        {"a folder that cannot be read", 1,
         [](MemoryFileSystem& fs) {
             fs.addFile("/p/a.jpg", at(10));
             // The folder holds a picture, but a listing that fails must end as an empty one does,
             // with the same badge and the same lists shown.
             fs.setUnreadable("/p");
         },
         {}, "-1/-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestViewer t;
        startBeside(t, c.fill);
        Form1& f = t.form();
        // The order is set before the path because the fill reads it while the folder changes.
        // Picture2 is hidden first so that its being visible later is the fill's doing.
        f.jun.setValue(c.jun);
        f.Picture2.setVisible(false);
        f.Dir1.setPath("/p");
        EXPECT_EQ(f.FILE2.items(), c.expected);
        EXPECT_EQ(f.FILE2.listIndex(), -1);
        EXPECT_EQ(f.Label2.caption(), c.badge);
        EXPECT_EQ(f.Label4.caption(), c.badge);
        EXPECT_TRUE(f.Label2.visible());
        // Timer3 is the countdown that hides the badge again, so it has to be running after a
        // fill.
        EXPECT_TRUE(f.Timer3.enabled());
        EXPECT_TRUE(f.Picture2.visible());
        EXPECT_TRUE(f.FILE2.visible());
        EXPECT_FALSE(f.File1.visible());
        // The fill never opens an entry.
        EXPECT_TRUE(t.s.decoder.opened.empty());
        EXPECT_EQ(f.Label1.caption(), "filename");
        EXPECT_EQ(t.state().CurName, "");
    }
}

// Start-up fills File1 but not the ordered list: FILE2 still holds its single entry "FILE2", and
// the badge keeps its first caption.
TEST(Fill, AfterStartUpTheFileListShowsTheWorkingFolderAndTheOrderedListKeepsItsDesign) {
    TestViewer t;
    t.s.files.addFile("/home/p/a.jpg", at(10));
    t.s.files.setWorkingFolder("/home/p");
    t.start();
    Form1& f = t.form();
    EXPECT_EQ(f.Dir1.path(), "/home/p");
    EXPECT_EQ(f.File1.items(), Names{"a.jpg"});
    EXPECT_TRUE(f.File1.visible());
    EXPECT_FALSE(f.FILE2.visible());
    EXPECT_EQ(f.FILE2.items(), Names{"FILE2"});
    EXPECT_EQ(f.Label2.caption(), "びゅわー");
}

TEST(Fill, TheOrderBoxTakesEffectAtTheNextFolderChange) {
    TestViewer t;
    startBeside(t, [](MemoryFileSystem& fs) {
        fs.addFile("/p/a.jpg", at(10));
        fs.addFile("/p/b.jpg", at(12));
        fs.addFolder("/q");
    });
    Form1& f = t.form();
    f.Dir1.setPath("/p");
    ASSERT_EQ(f.FILE2.items(), (Names{"a.jpg", "b.jpg"}));
    // From here the counter sees only what the change of jun causes, which must be no time reads
    // at all.
    t.s.files.resetCounters();
    f.jun.setValue(1);
    EXPECT_EQ(f.FILE2.items(), (Names{"a.jpg", "b.jpg"}));
    EXPECT_EQ(t.s.files.timeReads(), 0);
    // The detour through /q makes the return to /p a folder change, and that is what applies the
    // new order.
    f.Dir1.setPath("/q");
    f.Dir1.setPath("/p");
    EXPECT_EQ(f.FILE2.items(), (Names{"b.jpg", "a.jpg"}));
    f.jun.setValue(0);
    EXPECT_EQ(f.FILE2.items(), (Names{"b.jpg", "a.jpg"}));
}

TEST(Fill, ReadsEachTimeOncePerFillAndAfreshAtEveryFolderChange) {
    TestViewer t;
    startBeside(t, [](MemoryFileSystem& fs) {
        fs.addFile("/opt/plix/ooo", at(0));
        fs.addFile("/p/a.jpg", at(10));
        fs.addFile("/p/b.jpg", at(12));
        fs.addFile("/p/c.jpg", at(11));
        fs.addFile("/p/d.txt", at(11));
        fs.addFolder("/q");
    });
    Form1& f = t.form();
    f.jun.setValue(1);
    t.s.files.resetCounters();
    f.Dir1.setPath("/p");
    EXPECT_EQ(f.FILE2.items(), (Names{"b.jpg", "c.jpg", "a.jpg"}));
    // One read for each of the three pictures and none for d.txt. Reading times inside the sort's
    // comparisons would give a higher count.
    EXPECT_EQ(t.s.files.timeReads(), 3);
    f.Dir1.setPath("/q");
    // Changed while the viewer is in /q. Times kept from the first fill would again give b, c, a;
    // fresh ones put a.jpg first at 13:00.
    t.s.files.setTime("/p/a.jpg", at(13));
    t.s.files.resetCounters();
    f.Dir1.setPath("/p");
    EXPECT_EQ(f.FILE2.items(), (Names{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(t.s.files.timeReads(), 3);
}

TEST(Fill, AHundredThousandFilesAreAllListedNewestFirst) {
    constexpr int n = 100'000;
    // Adding 1,000,000 and dropping the leading 1 pads to six digits: 42 becomes "1000042", then
    // "f000042.jpg". With equal widths, name order is number order.
    auto name = [](int i) { return "f" + std::to_string(1'000'000 + i).substr(1) + ".jpg"; };
    TestViewer t;
    startBeside(t, [&](MemoryFileSystem& fs) {
        // Listed as f000000 ... f099999; the times grow in blocks of ten
        // equal times, so newest first runs the blocks backwards.
        for (int i = 0; i < n; ++i) fs.addFile("/p/" + name(i), at(0) + i / 10);
    });
    Form1& f = t.form();
    f.jun.setValue(1);
    t.s.files.resetCounters();
    f.Dir1.setPath("/p");
    EXPECT_EQ(t.s.files.timeReads(), n);
    EXPECT_EQ(f.Label2.caption(), "-1/99999");
    Names expected;
    // The blocks run backwards, the names inside a block forwards: k = 0 gives 9999 * 10 + 0 =
    // 99990, k = 10 gives 99980, and k = 99999 gives 0 * 10 + 9 = 9.
    for (int k = 0; k < n; ++k) expected.push_back(name((n / 10 - 1 - k / 10) * 10 + k % 10));
    EXPECT_TRUE(f.FILE2.items() == expected);
    EXPECT_EQ(f.FILE2.list(0), "f099990.jpg");
    EXPECT_EQ(f.FILE2.list(n - 1), "f000009.jpg");
}

TEST(Fill, AChangeOfDriveMovesToThatVolumesCurrentFolderAndRefills) {
    TestViewer t;
    t.s.files.setVolumes({{"/", ""}, {"/media/usb", "usb"}});
    t.s.files.addFile("/home/p/a.jpg", at(10));
    t.s.files.addFile("/media/usb/z.jpg", at(10));
    t.s.files.setWorkingFolder("/home/p");
    t.start();
    Form1& f = t.form();
    // /media/usb has not been visited, so its current folder is its root. Going back to "/"
    // returns to /home/p, the folder last open on that volume, and not to the root.
    ASSERT_TRUE(f.Drive1.setDrive("/media/usb"));
    EXPECT_EQ(f.Dir1.path(), "/media/usb");
    EXPECT_EQ(f.FILE2.items(), Names{"z.jpg"});
    ASSERT_TRUE(f.Drive1.setDrive("/"));
    EXPECT_EQ(f.Dir1.path(), "/home/p");
    EXPECT_EQ(f.FILE2.items(), Names{"a.jpg"});
}
