// A folder change, a restore and a save whose answers come late, as on a far
// or a dead network share: the window's state while it waits, and at the end
// the same state as a change whose answers came at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/browse.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

using Names = std::vector<std::string>;

constexpr FileTime kHour = 3'600'000'000'000;

// Started in /start (one picture), with /p and /q beside it; newest first on.
void startBeside(TestViewer& t) {
    t.s.files.addFile("/start/s.jpg", 1 * kHour);
    t.s.files.addFile("/p/a.jpg", 10 * kHour);
    t.s.files.addFile("/p/b.jpg", 12 * kHour);
    t.s.files.addFile("/p/c.jpg", 11 * kHour);
    t.s.files.addFolder("/p/sub");
    t.s.files.addFile("/q/x.jpg", 5 * kHour);
    t.s.files.addFile("/q/y.jpg", 6 * kHour);
    t.s.files.setWorkingFolder("/start");
    t.start();
    t.form().jun.setValue(1);
}

// What a person sees of the lists and the badge.
struct Lists {
    std::string folder, fileListPath, badge;
    Names ordered, plain, folderRows;
    bool orderedShown = false, plainShown = false, badgeShown = false, busy = false;
    bool operator==(const Lists&) const = default;
};

Lists listsOf(Form1& f) {
    Lists l{f.Dir1.path(), f.File1.path(), f.Label2.caption(), f.FILE2.items(), f.File1.items(), {},
            f.FILE2.visible(), f.File1.visible(), f.Label2.visible(),
            f.Dir1.busy() || f.FILE2.busy() || f.File1.busy()};
    for (const FolderRow& r : f.Dir1.rows()) l.folderRows.push_back(r.label);
    return l;
}

}  // namespace

TEST(SlowFolder, AChangeInTwoHalvesEndsAsTheChangeAnsweredAtOnce) {
    TestViewer atOnce;
    startBeside(atOnce);
    atOnce.form().Dir1.setPath("/p");
    const Lists expected = listsOf(atOnce.form());
    ASSERT_EQ(expected.ordered, (Names{"b.jpg", "c.jpg", "a.jpg"}));

    TestViewer t;
    startBeside(t);
    Form1& f = t.form();
    f.Picture2.setVisible(false);
    const Lists before = listsOf(f);
    t.s.queries.hold();
    f.Dir1.setPath("/p");
    // Reading the folder: nothing has moved yet but the cursor.
    EXPECT_EQ(t.s.queries.pending(), Names{"folder /p"});
    EXPECT_TRUE(f.Dir1.busy());
    Lists now = listsOf(f);
    now.busy = false;
    EXPECT_EQ(now, before);

    // The folder is read: the folder list and the control panel move at once,
    // the ordered list waits for the times with the old entries on show.
    ASSERT_TRUE(t.s.queries.answer("folder /p"));
    EXPECT_EQ(t.s.queries.pending(), Names{"times 3"});
    EXPECT_EQ(f.Dir1.path(), "/p");
    EXPECT_TRUE(f.Picture2.visible());
    EXPECT_EQ(f.FILE2.items(), before.ordered);
    EXPECT_EQ(f.File1.path(), "/start");  // the old entries' folder, for whatever opens them meanwhile
    EXPECT_TRUE(f.FILE2.busy());
    EXPECT_TRUE(f.File1.busy());

    // An entry of the old list still opens, from the old folder.
    f.FILE2.setItems(before.plain);
    f.FILE2.setListIndex(0);
    EXPECT_TRUE(t.s.queries.answer("stamp /start/s.jpg"));
    ASSERT_FALSE(t.s.loader.started.empty());
    EXPECT_EQ(t.s.loader.started.back(), "/start/s.jpg");
    f.FILE2.setItems(before.ordered);

    t.s.queries.answerAll();
    EXPECT_EQ(listsOf(f), expected);
}

TEST(SlowFolder, ANewerChangeTakesThePlaceOfOneStillBeingRead) {
    TestViewer t;
    startBeside(t);
    Form1& f = t.form();
    t.s.queries.hold();
    t.s.files.resetCounters();

    // Still listing /p when /q is asked for: /p is never listed.
    f.Dir1.setPath("/p");
    f.Dir1.setPath("/q");
    EXPECT_EQ(t.s.queries.pending(), Names{"folder /q"});
    // /q's times still to read when /p is asked for again, then /q's list
    // arrives late: only /p's list is ever shown, and /q's times are never read.
    ASSERT_TRUE(t.s.queries.answer("folder /q"));
    ASSERT_EQ(t.s.queries.pending(), Names{"times 2"});
    f.Dir1.setPath("/p");
    t.s.queries.answer("folder /p");
    EXPECT_EQ(t.s.queries.pending(), Names{"times 3"});
    EXPECT_EQ(t.s.queries.cancelled(), 2);
    t.s.queries.answerAll();
    EXPECT_EQ(f.FILE2.items(), (Names{"b.jpg", "c.jpg", "a.jpg"}));
    EXPECT_EQ(f.File1.path(), "/p");
    EXPECT_EQ(t.s.files.timeReads(), 3);
    EXPECT_FALSE(f.FILE2.busy());
}

TEST(SlowFolder, ARestoreIsAppliedWhenItsValuesArrive) {
    TestViewer t;
    startBeside(t);
    Form1& f = t.form();
    f.Dir1.setPath("/q");
    f.Command3(0).click();  // saves /q
    f.Dir1.setPath("/p");
    t.s.settings.held = true;
    f.Command3(1).click();
    EXPECT_EQ(f.Dir1.path(), "/p");  // nothing until the values come
    t.s.settings.answerReads();
    EXPECT_EQ(f.Dir1.path(), "/q");
    EXPECT_EQ(f.FILE2.items(), (Names{"y.jpg", "x.jpg"}));
}

TEST(SlowFolder, ARestoreThatArrivesAfterThePersonMovedOnIsDropped) {
    TestViewer t;
    startBeside(t);
    Form1& f = t.form();
    f.Dir1.setPath("/q");
    f.Command3(0).click();
    t.s.settings.held = true;
    f.Command3(1).click();
    f.Dir1.setPath("/p");  // picked while the settings were still being read
    t.s.settings.answerReads();
    EXPECT_EQ(f.Dir1.path(), "/p");
    EXPECT_EQ(f.FILE2.items(), (Names{"b.jpg", "c.jpg", "a.jpg"}));
}
