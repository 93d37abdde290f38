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

// A fresh start on a share and a restore at once: whichever of the start's
// queries and the restore's values come first, the lists end on the saved
// folder, filled, as when everything answered at once.
TEST(SlowFolder, ARestoreAtAFreshStartOnAShareFillsTheListsWhateverComesFirst) {
    struct Case {
        const char* what;
        const char* saved;
        int answeredBeforeTheClick;  // of the start's queries: the starting place, then the start folder
        bool valuesBeforeTheStart;   // the restore's values come before the rest of the start's answers
        Names ordered;
    };
    const Case cases[] = {
        {"clicked before the starting place", "/q", 0, true, {"y.jpg", "x.jpg"}},
        {"clicked before the starting place, values last", "/q", 0, false, {"y.jpg", "x.jpg"}},
        {"clicked while the start folder is read", "/q", 1, true, {"y.jpg", "x.jpg"}},
        {"clicked once the start folder is read", "/q", 2, true, {"y.jpg", "x.jpg"}},
        {"the start folder saved, clicked at once", "/start", 0, true, {"s.jpg"}},
        {"the start folder saved, clicked while it is read", "/start", 1, true, {"s.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestViewer t;
        t.s.files.addFile("/start/s.jpg", 1 * kHour);
        t.s.files.addFile("/q/x.jpg", 5 * kHour);
        t.s.files.addFile("/q/y.jpg", 6 * kHour);
        t.s.files.setWorkingFolder("/start");
        t.s.files.setVolumes({{"/", "root"}});
        t.s.settings.values[{browse::kSettingsApp, browse::kSettingsSection, "folda1"}] = "/";
        t.s.settings.values[{browse::kSettingsApp, browse::kSettingsSection, "folda2"}] = c.saved;
        t.s.queries.hold();
        t.s.settings.held = true;
        t.start();
        Form1& f = t.form();
        f.jun.setValue(1);
        for (int i = 0; i < c.answeredBeforeTheClick; ++i) ASSERT_TRUE(t.s.queries.answer());
        f.Command3(1).click();  // 位置読込
        if (c.valuesBeforeTheStart) t.s.settings.answerReads();
        t.s.queries.answerAll();
        t.s.settings.answerReads();
        t.s.queries.answerAll();
        EXPECT_EQ(f.Dir1.path(), c.saved);
        EXPECT_EQ(f.File1.path(), c.saved);
        EXPECT_EQ(f.FILE2.items(), c.ordered);
        EXPECT_FALSE(f.FILE2.busy());
    }
}
