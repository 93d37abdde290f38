// The control model's contract: which setters raise which events, timers on
// the virtual clock, and the file, folder and drive lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "support/fakes.h"
#include "support/manual_queries.h"
#include "support/memory_filesystem.h"
#include "support/virtual_clock.h"

using namespace plix;
using plix::test::MemoryFileSystem;
using plix::test::VirtualClock;

namespace {

// A tally of notifications: `events` counts the one event named to `watch`, while `widgetUpdates`
// counts each `changed` notice, whatever property it carries. Comparing the two shows a setter
// that raises its event without touching the widget, or the reverse.
struct Counter {
    int events = 0;
    int widgetUpdates = 0;
};

// Both handlers hold the counter by shared pointer, so it stays valid for the caller even after
// the control is destroyed. Only what is raised after this call is counted, so set-up steps that
// must not count have to come before it.
template <class C>
std::shared_ptr<Counter> watch(C& c, Signal<>& event) {
    auto n = std::make_shared<Counter>();
    event.connect([n] { ++n->events; });
    c.changed.connect([n](Prop) { ++n->widgetUpdates; });
    return n;
}

}  // namespace

// ---------------------------------------------------------------- timers

TEST(TimerContract, TicksEveryIntervalWhileEnabled) {
    VirtualClock clock;
    Timer t("t", nullptr, clock, 80, true);
    int ticks = 0;
    t.Tick.connect([&] { ++ticks; });
    clock.advance(79);
    EXPECT_EQ(ticks, 0);
    clock.advance(1);
    EXPECT_EQ(ticks, 1);
    // The clock stands at 80 here, so 800 ms more covers the ticks at 160, 240 and so on up to
    // 880. That is ten more, 11 in all: a long advance delivers each tick it passes instead of
    // merging them into one.
    clock.advance(800);
    EXPECT_EQ(ticks, 11);
    t.setEnabled(false);
    clock.advance(1000);
    EXPECT_EQ(ticks, 11);
}

TEST(TimerContract, OffAndOnRestartsTheIntervalButOnWhileOnDoesNot) {
    VirtualClock clock;
    Timer t("t", nullptr, clock, 1000, true);
    std::vector<std::int64_t> at;
    t.Tick.connect([&] { at.push_back(clock.now()); });
    clock.advance(600);
    t.setEnabled(true);  // already on: the countdown goes on
    clock.advance(400);
    ASSERT_EQ(at, (std::vector<std::int64_t>{1000}));
    // This moves the clock to 1300, part way into the interval that would end at 2000. Switching
    // off and on drops those 300 ms, so the next tick is due at 1300 + 1000 = 2300, and the 999 ms
    // below stop one short of it.
    clock.advance(300);
    t.setEnabled(false);
    t.setEnabled(true);  // restarts at 1300
    clock.advance(999);
    EXPECT_EQ(at.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(at, (std::vector<std::int64_t>{1000, 2300}));
}

// The interval is changed at 1000, while a countdown of 3000 is running. That countdown is left
// alone and ends at 3000; only then do the 100 ms steps begin, giving 3100 and 3200 by the time
// the clock stops at 3200.
TEST(TimerContract, NewIntervalTakesEffectFromTheNextTick) {
    VirtualClock clock;
    Timer t("t", nullptr, clock, 3000, true);
    std::vector<std::int64_t> at;
    t.Tick.connect([&] { at.push_back(clock.now()); });
    clock.advance(1000);
    t.setInterval(100);
    clock.advance(2200);
    EXPECT_EQ(at, (std::vector<std::int64_t>{3000, 3100, 3200}));
}

TEST(TimerContract, TimersFireInTimeOrderIncludingOnesStartedDuringAnAdvance) {
    VirtualClock clock;
    std::vector<std::string> log;
    // The order of these two declarations matters: both timers are due at 300, and the log expects
    // `slow` ahead of `fast` there. Swapping them would change the expected log.
    Timer slow("slow", nullptr, clock, 300, true);
    Timer fast("fast", nullptr, clock, 100, true);
    Timer late("late", nullptr, clock, 50, false);
    // `late` is started from inside a tick, while the clock is still on its way to 400. Its 50 ms
    // count from 300, the moment of the tick, and not from the end of the advance, so it must
    // still fire at 350 within the same call.
    slow.Tick.connect([&] { log.push_back("slow@" + std::to_string(clock.now())); late.setEnabled(true); });
    fast.Tick.connect([&] { log.push_back("fast@" + std::to_string(clock.now())); });
    late.Tick.connect([&] { log.push_back("late@" + std::to_string(clock.now())); late.setEnabled(false); });
    clock.advance(400);
    // On a tie the timer started first fires first.
    EXPECT_EQ(log, (std::vector<std::string>{"fast@100", "fast@200", "slow@300", "fast@300", "late@350", "fast@400"}));
}

TEST(TimerContract, ATickThatStopsItsOwnTimerEndsIt) {
    VirtualClock clock;
    Timer t("t", nullptr, clock, 10, true);
    int ticks = 0;
    // The third tick comes at 30 ms and switches the timer off from within its own handler. The
    // remaining 970 ms must bring no further tick, and the clock must not keep the timer as
    // running, which the last check reads from the clock itself.
    t.Tick.connect([&] { if (++ticks == 3) t.setEnabled(false); });
    clock.advance(1000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.runningCount(), 0u);
}

// ---------------------------------------------------------------- setters and events


// A setter raises its event only for a real change (or, for the combo box,
// only for the user's edits): each row makes a control, sets it, and checks
// where it ends; the events and the widget's updates are counted.
TEST(SetterEvents, AnEventOnlyForARealChange) {
    struct Row {
        const char* what;
        // Builds its own control, works it and returns the tally. The control is gone when the
        // function returns, so anything about its final state has to be checked inside; only the
        // counts are compared by the loop.
        std::function<std::shared_ptr<Counter>()> run;
        int events;
        int widgetUpdates;  // -1: not counted
    };
    const Row rows[] = {
        {"a label's Change, for a different text only",
         [] {
             // Three calls but only two different texts in a row: the repeated "1/3" must raise
             // neither the event nor a widget update, so both counts end at 2.
             auto l = std::make_shared<Label>("l", nullptr, nullptr);
             auto n = watch(*l, l->Change);
             l->setCaption("1/3");
             l->setCaption("1/3");
             l->setCaption("2/3");
             return n;
         },
         2, 2},
        {"a list's selection, on an empty list: nothing",
         [] {
             auto l = std::make_shared<ListBox>("l", nullptr);
             auto n = watch(*l, l->Click);
             l->setListIndex(0);
             EXPECT_EQ(l->listIndex(), -1);
             return n;
         },
         0, -1},
        {"a scroll bar's Change, whenever the value changes (clamped to the maximum)",
         [] {
             // The bar starts at 0, so the first call changes nothing. 0 to 5 is the first event,
             // the second 5 is none, 400 is cut to 150 and is the second, and 150 is then no
             // change. Clamping has to come before the comparison, or the last two calls would
             // count wrongly.
             auto s = std::make_shared<ScrollBar>("s", nullptr, false, 0, 150, 0);
             auto n = watch(*s, s->Change);
             s->setValue(0);
             s->setValue(5);
             s->setValue(5);
             s->setValue(400);  // clamped to the maximum
             s->setValue(150);
             EXPECT_EQ(s->value(), 150);
             return n;
         },
         2, -1},
        {"a combo box's Change, for the user's edits only",
         [] {
             auto c = std::make_shared<ComboBox>("c", nullptr);
             auto n = watch(*c, c->Change);
             // The count is checked right after this call because the total at the end could not
             // tell which call raised an event. Each of the two edits below then raises one,
             // including the unfinished text "15".
             c->setText("150%");  // code, or a pick from the drop-down
             EXPECT_EQ(n->events, 0);
             c->userEdit("15");
             c->userEdit("150%");
             EXPECT_EQ(c->text(), "150%");
             return n;
         },
         2, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::shared_ptr<Counter> n = r.run();
        EXPECT_EQ(n->events, r.events);
        // Rows with -1 leave the widget count open, so they do not tie the control to a particular
        // number of updates.
        if (r.widgetUpdates >= 0) {
            EXPECT_EQ(n->widgetUpdates, r.widgetUpdates);
        }
    }
}

// Setting the index from code raises Click only when the selection really moves. An index past the
// end or below -1 is ignored and leaves entry 1 selected, but -1 itself is a valid value: it
// clears the selection, and that counts as a change, hence the second event.
TEST(SetterEvents, ListClickWhenCodeSelectsADifferentEntry) {
    ListBox l("l", nullptr);
    l.setItems({"a", "b", "c"});
    auto n = watch(l, l.Click);
    l.setListIndex(1);
    l.setListIndex(1);  // same entry: no second open
    l.setListIndex(7);  // outside: nothing
    l.setListIndex(-2);
    EXPECT_EQ(n->events, 1);
    EXPECT_EQ(l.listIndex(), 1);
    EXPECT_EQ(l.text(), "b");
    l.setListIndex(-1);
    EXPECT_EQ(n->events, 2);
    EXPECT_EQ(l.text(), "");
}

// `choose` differs from `setListIndex` in two ways seen here. Choosing the entry already selected
// still raises Click, though the widget has nothing to update, and -1 is treated as outside the
// entries, so it does not clear the selection.
TEST(SetterEvents, ListChooseClicksOnceEvenForTheEntrySelected) {
    struct Case { int count, before, chosen, after, clicks, widgetUpdates; };
    const Case cases[] = {
        {3, -1, 0, 0, 1, 1}, {3, 0, 2, 2, 1, 1}, {3, 1, 1, 1, 1, 0},  // the entry selected: opened again
        {1, 0, 0, 0, 1, 0},  {3, 1, -1, 1, 0, 0}, {3, 1, 3, 1, 0, 0},  // outside the entries: nothing
        {0, -1, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries, " + std::to_string(c.before) + " -> " + std::to_string(c.chosen));
        ListBox l("l", nullptr);
        l.setItems(std::vector<std::string>(static_cast<std::size_t>(c.count), "x"));
        // Selected before the counter is attached, so the Click of this set-up step is not
        // counted.
        l.setListIndex(c.before);
        auto n = watch(l, l.Click);
        l.choose(c.chosen);
        EXPECT_EQ(l.listIndex(), c.after);
        EXPECT_EQ(n->events, c.clicks);
        EXPECT_EQ(n->widgetUpdates, c.widgetUpdates);
    }
}


TEST(SetterEvents, ListAddItemKeepsTheSelectedEntry) {
    ListBox l("l", nullptr);
    l.setItems({"a", "b"});
    l.setListIndex(1);
    // Inserting at the front pushes "b" from index 1 to index 2. The selection has to follow the
    // entry and not the number, otherwise `text()` would now give "a".
    l.addItem("z", 0);
    l.addItem("end");
    EXPECT_EQ(l.items(), (std::vector<std::string>{"z", "a", "b", "end"}));
    EXPECT_EQ(l.text(), "b");
    l.clear();
    EXPECT_EQ(l.listCount(), 0);
    EXPECT_EQ(l.listIndex(), -1);
}



TEST(SetterEvents, GeometryNotifiesOnlyOnRealChange) {
    Label l("l", nullptr, nullptr);
    int updates = 0;
    // Adds 1 for a geometry notice and 0 for any other property, so `setVisible` cannot disturb
    // the count. A move of all four values gives one notice, the repeated move and `setLeft(1)`
    // give none, and `setLeft(10)` gives the second.
    l.changed.connect([&](Prop p) { updates += p == Prop::Geometry; });
    l.move(1, 2, 3, 4);
    l.move(1, 2, 3, 4);
    l.setLeft(1);
    l.setLeft(10);
    l.setVisible(true);
    EXPECT_EQ(updates, 2);
}

// The toolkit tells the ratio at the start and after every event that may
// change it: only a real change is an event, and what is no ratio is ignored.
TEST(SetterEvents, PixelRatioChangeOnlyForADifferentRatio) {
    Window w("w");
    std::vector<double> seen;
    // The handler reads the ratio back from the window, so the new value must be stored before the
    // event is raised. The window starts at 1.0, which is why the first 1.0 is silent. NaN differs
    // from every number, itself included, so a plain test for "different" would let it through; it
    // needs its own rejection.
    w.PixelRatioChange.connect([&] { seen.push_back(w.pixelRatio()); });
    for (double r : {1.0, 2.0, 2.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1.5, 1.0})
        w.toolkitPixelRatio(r);
    EXPECT_EQ(seen, (std::vector<double>{2.0, 1.5, 1.0}));
}

// Events are delivered at once and not queued: the label's handler runs within `setCaption`, which
// runs within the bar's handler, all before `setValue` returns. Code after a setter can therefore
// count on the handlers' effects, and must expect that they have already altered other controls.
TEST(SetterEvents, EventsRunNestedInsideTheSetter) {
    ScrollBar s("s", nullptr, false, 0, 10, 0);
    Label l("l", nullptr, nullptr);
    std::vector<std::string> order;
    s.Change.connect([&] { order.push_back("change"); l.setCaption(std::to_string(s.value())); });
    l.Change.connect([&] { order.push_back("label"); });
    s.setValue(3);
    order.push_back("after");
    EXPECT_EQ(order, (std::vector<std::string>{"change", "label", "after"}));
}

TEST(PictureViewContract, TakesTheNaturalSizeUnlessStretched) {
    PictureView v("v", nullptr);
    v.move(2205, 0, 1, 1);
    // The natural size is 15 twips a pixel: 400 x 15 = 6000 and 300 x 15 = 4500. It replaces the 1
    // x 1 given by the move above.
    v.setPicture(std::make_shared<test::SolidPicture>(400, 300));
    EXPECT_EQ(v.width(), 6000);
    EXPECT_EQ(v.height(), 4500);
    v.setStretch(true);
    v.setWidth(12000);
    v.setPicture(std::make_shared<test::SolidPicture>(10, 10));  // stretched: keeps the size
    EXPECT_EQ(v.width(), 12000);
    // Leaving the stretch sizes the view from the picture it holds now, 10 px x 15 = 150, and not
    // from the one that was there when the stretch began.
    v.setStretch(false);
    EXPECT_EQ(v.width(), 150);
    v.setWidth(999);
    v.setStretch(false);  // off while off sizes it again
    EXPECT_EQ(v.width(), 150);
}

TEST(PictureViewContract, TheSamePictureAgainTakesTheNaturalSizeWithoutARedraw) {
    PictureView v("v", nullptr);
    auto picture = std::make_shared<test::SolidPicture>(40, 30);
    v.setPicture(picture);
    v.setWidth(999);
    std::vector<Prop> heard;
    // Attached after the width was forced to 999, so it hears only what the second `setPicture`
    // does. A single geometry notice means that the size went back to 40 x 15 = 600 without the
    // widget being told of a new picture.
    v.changed.connect([&](Prop p) { heard.push_back(p); });
    v.setPicture(picture);
    EXPECT_EQ(v.width(), 600);
    EXPECT_EQ(heard, (std::vector<Prop>{Prop::Geometry}));
}

// A picture decoded for a screen of the given density: `ratio` of its pixels
// make one logical pixel.
class DensePicture : public test::SolidPicture {
public:
    DensePicture(int w, int h, double ratio) : SolidPicture(w, h), ratio_(ratio) {}
    double pixelRatio() const override { return ratio_; }

private:
    double ratio_;
};

TEST(PictureViewContract, TheNaturalSizeCountsThePicturesPixelsOnTheScreen) {
    struct Case {
        int w, h;
        double ratio;
        float twipsW, twipsH;
    };
    const Case cases[] = {
        {200, 100, 1.0, 3000, 1500},  // 96 dpi: 15 twips a pixel
        {200, 100, 2.0, 1500, 750},   // twice the density: half the twips
        {300, 150, 1.5, 3000, 1500},
        {201, 101, 2.0, 1507.5f, 757.5f},  // half a logical pixel stays
        {200, 100, 0.0, 3000, 1500},  // no ratio known: taken as 1
    };
    // The expected size is pixels / ratio x 15. For 201 px at ratio 2 that is 100.5 x 15 = 1507.5,
    // so the division must not be rounded to whole pixels on the way. A ratio of 0 must be
    // replaced before it is used as a divisor.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.ratio);
        PictureView v("v", nullptr);
        v.setPicture(std::make_shared<DensePicture>(c.w, c.h, c.ratio));
        EXPECT_FLOAT_EQ(v.width(), c.twipsW);
        EXPECT_FLOAT_EQ(v.height(), c.twipsH);
        // A zoom scales the size it was given; leaving the zoom takes the
        // natural size again.
        v.setStretch(true);
        v.setWidth(4 * v.width());
        v.setStretch(false);
        EXPECT_FLOAT_EQ(v.width(), c.twipsW);
    }
}

// Positions are limited on both sides, so a huge negative left ends at minus the maximum. Sizes
// have zero as their lower limit: a height of -5 becomes 0.
TEST(PictureViewContract, ExtentsAreClampedToWhatCanBePlaced) {
    PictureView v("v", nullptr);
    v.setWidth(1e30f);
    v.setLeft(-1e30f);
    v.setHeight(-5);
    EXPECT_EQ(v.width(), kMaxExtentTwips);
    EXPECT_EQ(v.left(), -kMaxExtentTwips);
    EXPECT_EQ(v.height(), 0);
}

TEST(LabelContract, SelfSizingFollowsTheText) {
    test::FakeMetrics metrics;
    Label l("l", nullptr, &metrics);
    // Self-sizing is on before the first text is set, so each caption resizes the label. The
    // expected width is 90 twips a character plus 60: 420 for "1/10" and 510 for "10/10".
    l.setAutoSize(true);
    l.setCaption("1/10");
    EXPECT_EQ(l.width(), 4 * 90 + 60);
    l.setCaption("10/10");
    EXPECT_EQ(l.width(), 5 * 90 + 60);
}

// ---------------------------------------------------------------- file list

TEST(FileListContract, ListsMatchingRegularVisibleFilesInNaturalOrder) {
    MemoryFileSystem fs;
    // The patterns ignore case, so "img2.JPG" and "a.ICO" are listed. "jpg" has no dot before it
    // and "pic.jpg.txt" only contains the extension, so neither matches.
    for (const char* f : {"img10.jpg", "img2.JPG", "Img1.bmp", "b.gif", "a.ICO", "x.acg", "y.jpeg", "notes.txt",
                          "jpg", "pic.jpg.txt"})
        fs.addFile(std::string("/p/") + f);
    // This folder, the special file and the hidden file below all have names that fit "*.jpg".
    // Only their kind or the hidden mark can keep them out, so the test would fail if the list
    // went by name alone.
    fs.addFolder("/p/folder.jpg");
    fs.addOther("/p/fifo.jpg");
    fs.addFile("/p/.hidden.jpg");
    fs.setHidden("/p/.hidden.jpg");
    FileList list("File1", nullptr);
    list.setPattern("*.ico;*.bmp;*.jpg;*.jpeg;*.gif;*.acg");
    list.setListing("/p", fs.list("/p"));
    const std::vector<std::string> listed{"a.ICO", "b.gif", "Img1.bmp", "img2.JPG", "img10.jpg", "x.acg", "y.jpeg"};
    EXPECT_EQ(list.items(), listed);
    EXPECT_EQ(list.path(), "/p");
    EXPECT_EQ(list.listIndex(), -1);
    EXPECT_EQ(FileList::listingOf("/p", fs.list("/p"), list.pattern()).listed, listed);  // what it would list, without it
    // No new listing is handed over here: the list keeps the folder's entries, including those the
    // old pattern left out, and filters them afresh.
    list.setPattern("*.gif");  // the same entries again
    EXPECT_EQ(list.items(), (std::vector<std::string>{"b.gif"}));
}

TEST(FileListContract, ANewListingRelistsWithNothingSelected) {
    MemoryFileSystem fs;
    fs.addFile("/p/a.jpg");
    FileList list("File1", nullptr);
    list.setPattern("*.jpg");
    list.setListing("/p", fs.list("/p"));
    list.setListIndex(0);
    fs.addFile("/p/b.jpg");
    // The selection is dropped even though "a.jpg" is still there at index 0. Whoever lists a
    // folder again has to select the entry again if it should stay open.
    list.setListing("/p", fs.list("/p"));  // the same folder lists again
    EXPECT_EQ(list.listCount(), 2);
    EXPECT_EQ(list.listIndex(), -1);
    // An empty optional stands for a failed read, which is different from an empty folder. The old
    // names are removed, yet the path still names the folder that was asked for.
    list.setListing("/p", std::nullopt);  // could not be read
    EXPECT_EQ(list.listCount(), 0);
    EXPECT_EQ(list.path(), "/p");
}

TEST(TextHelpers, PatternsAndNaturalOrder) {
    struct Case { const char* name; const char* pattern; bool match; };
    // Patterns are split at semicolons, and a space after one is ignored. "?" stands for exactly
    // one character, so "a?" takes "ab" but not "abc", and "*.*" takes even a name without a dot.
    for (const Case& c : {Case{"A.JPG", "*.jpg", true}, Case{"a.jpeg", "*.jpg", false}, Case{"a.jpg", "*.bmp;*.jpg", true},
                          Case{"a.jpg", "*.bmp; *.jpg", true}, Case{"ab", "a?", true}, Case{"abc", "a?", false},
                          Case{"noext", "*.*", true}, Case{"x.gif.bak", "*.gif", false}, Case{"", "*.gif", false}})
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    std::vector<std::string> names{"img10", "IMG2", "img1", "img02", "a", "B", "img2b"};
    // Runs of digits compare by value, so 2 comes before 10. "IMG2" and "img02" are equal in
    // letters and value, and `std::sort` does not keep the order of equal elements, so
    // `naturalLess` itself has to settle which comes first.
    std::sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "img1", "IMG2", "img02", "img2b", "img10"}));
}

// ---------------------------------------------------------------- folder and drive lists

class FolderListContract : public ::testing::Test {
protected:
    // The volumes are nested on purpose: "/home" and "/media/usb" both lie under "/", so a path
    // can fall under two volumes and the deeper one has to win.
    void SetUp() override {
        fs.addFolder("/home/u/pics/2024");
        fs.addFolder("/home/u/pics/2023");
        fs.addFolder("/home/u/pics/.thumbs");
        fs.addFolder("/home/u/docs");
        fs.addFolder("/media/usb/DCIM");
        fs.addFolder("/etc");
        fs.setVolumes({{"/", "system"}, {"/home", "home"}, {"/media/usb", "USB"}});
        fs.setWorkingFolder("/home/u/pics");
    }
    // Where the viewer starts it.
    void start(FolderList& dir) { dir.start(fs.volumes(), fs.workingFolder()); }
    MemoryFileSystem fs;
    // Declared after `fs` because it is built from it, and members are initialised in the order of
    // their declaration. It answers each query at once until `hold()` is called; from then on
    // queries wait for `answerAll()`.
    test::ManualFileQueries queries{fs};
};

TEST_F(FolderListContract, ShowsTheChainFromTheVolumeRootThenTheSubfolders) {
    FolderList dir("Dir1", nullptr, queries);
    int changes = 0, placed = 0;
    dir.Change.connect([&] { ++changes; });
    dir.Started.connect([&] { ++placed; });
    start(dir);
    EXPECT_EQ(dir.path(), "/home/u/pics");
    std::vector<std::string> labels;
    std::vector<int> depths;
    for (auto& r : dir.rows()) { labels.push_back(r.label); depths.push_back(r.depth); }
    // The first row is the volume's root under its full path, and each further folder of the chain
    // lies one level deeper. The subfolders of the current folder share depth 3. ".thumbs" gets no
    // row, although it is among the entries read.
    EXPECT_EQ(labels, (std::vector<std::string>{"/home", "u", "pics", "2023", "2024"}));
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 3, 3}));
    EXPECT_EQ(dir.currentRow(), 2);
    EXPECT_EQ(dir.rows()[3].path, "/home/u/pics/2023");
    EXPECT_EQ(changes, 0);  // where it starts is no change
    EXPECT_EQ(placed, 1);
    ASSERT_TRUE(dir.entries());
    EXPECT_EQ(dir.entries()->size(), 3u);  // read with the folder: 2023, 2024 and .thumbs
}

TEST_F(FolderListContract, OpeningARowMakesItThePathAndRaisesChange) {
    FolderList dir("Dir1", nullptr, queries);
    start(dir);
    int changes = 0;
    dir.Change.connect([&] { ++changes; });
    dir.openRow(4);
    EXPECT_EQ(dir.path(), "/home/u/pics/2024");
    // Row numbers refer to the rows as they are after the previous move. Row 0 is the volume root
    // in either state, so this goes up to "/home". The repeat and the row outside the list raise
    // nothing, leaving two changes.
    dir.openRow(0);
    EXPECT_EQ(dir.path(), "/home");
    dir.openRow(0);  // already there
    dir.openRow(99);
    EXPECT_EQ(changes, 2);
}

TEST_F(FolderListContract, UnreadableFoldersAreListedButOpenAsEmpty) {
    fs.setUnreadable("/home/u/pics/2023");
    FolderList dir("Dir1", nullptr, queries);
    start(dir);
    ASSERT_EQ(dir.rows()[3].label, "2023");
    dir.openRow(3);
    EXPECT_EQ(dir.path(), "/home/u/pics/2023");
    // The rows are "/home", "u", "pics" and "2023". A folder that cannot be read still becomes the
    // current one, so callers have to test `entries()` before using it.
    EXPECT_EQ(dir.rows().size(), 4u);  // the chain only
    EXPECT_FALSE(dir.entries());
}

// A volume's root given as a path is taken as a choice of drive, and the list returns to the
// folder last visited on that volume. The five changes are the USB root, DCIM, "/", DCIM again and
// pics; the first call, which stays in place, adds none.
TEST_F(FolderListContract, ADriveTextMovesToThatVolumesCurrentFolder) {
    FolderList dir("Dir1", nullptr, queries);
    start(dir);
    int changes = 0;
    dir.Change.connect([&] { ++changes; });
    dir.setPath("/home");  // the working folder lies there: no move
    EXPECT_EQ(dir.path(), "/home/u/pics");
    EXPECT_EQ(changes, 0);
    dir.setPath("/media/usb");  // never visited: its root
    EXPECT_EQ(dir.path(), "/media/usb");
    dir.openRow(1);
    EXPECT_EQ(dir.path(), "/media/usb/DCIM");
    dir.setPath("/");  // never visited: the root
    EXPECT_EQ(dir.path(), "/");
    dir.setPath("/media/usb");  // the last folder visited there
    EXPECT_EQ(dir.path(), "/media/usb/DCIM");
    dir.setPath("/home/");
    EXPECT_EQ(dir.path(), "/home/u/pics");
    EXPECT_EQ(changes, 5);
}

TEST_F(FolderListContract, APathThatIsNoFolderChangesNothing) {
    FolderList dir("Dir1", nullptr, queries);
    start(dir);
    int changes = 0;
    dir.Change.connect([&] { ++changes; });
    dir.setPath("");
    dir.setPath("/home/u/gone");
    dir.setPath("c:\\");
    EXPECT_EQ(dir.path(), "/home/u/pics");
    EXPECT_EQ(changes, 0);
    // A refused path must not leave the list waiting, or the move to "/etc" after it would find it
    // still busy. "/etc" lies on no deeper volume, so its chain starts at "/".
    EXPECT_FALSE(dir.busy());
    dir.setPath("/etc");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dir.rows()[0].label, "/");
}

// While a folder is being read the list stays where it was, busy; the folder
// asked for last is the one it goes to, and a read it no longer waits for is
// dropped unanswered.
TEST_F(FolderListContract, AFolderBeingReadStaysBusyUntilItArrivesAndALaterOneTakesItsPlace) {
    FolderList dir("Dir1", nullptr, queries);
    start(dir);
    std::vector<std::string> changes;
    dir.Change.connect([&] { changes.push_back(dir.path()); });
    queries.hold();
    dir.openRow(3);  // 2023
    EXPECT_TRUE(dir.busy());
    EXPECT_EQ(dir.path(), "/home/u/pics");
    EXPECT_EQ(dir.rows().size(), 5u);  // the rows on show stay usable
    dir.openRow(3);  // the same folder again: still the one read
    EXPECT_EQ(queries.pending(), (std::vector<std::string>{"folder /home/u/pics/2023"}));
    // Asking for another folder withdraws the read of 2023 before its own is queued, so a late
    // answer for 2023 cannot move the list. Only one folder read is ever pending here, and just
    // one Change follows.
    dir.openRow(4);  // 2024 instead
    EXPECT_EQ(queries.pending(), (std::vector<std::string>{"folder /home/u/pics/2024"}));
    EXPECT_EQ(queries.cancelled(), 1);
    queries.answerAll();
    EXPECT_FALSE(dir.busy());
    EXPECT_EQ(changes, (std::vector<std::string>{"/home/u/pics/2024"}));

    dir.openRow(0);  // to /home, then back before it arrives
    // The list is still at 2024, since /home has not arrived. Asking for the folder it is already
    // in withdraws the pending read and needs none of its own, so it is idle at once and no Change
    // is raised.
    dir.setFolder("/home/u/pics/2024");
    EXPECT_FALSE(dir.busy());
    EXPECT_TRUE(queries.pending().empty());
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(FolderListContract, DriveListChangeWheneverAKnownDriveIsSet) {
    DriveList drives("Drive1", nullptr, queries);
    drives.start(fs.volumes(), fs.workingFolder());
    EXPECT_EQ(drives.drive(), "/home");
    EXPECT_EQ(drives.volumes().size(), 3u);
    int changes = 0;
    drives.Change.connect([&] { ++changes; });
    // Unlike the folder list, the drive list raises Change even when the drive stays the same. The
    // result tells whether the text names a volume exactly: "/media" is only part of a volume's
    // path, so it is refused, the drive stays as it was and no event follows.
    EXPECT_TRUE(drives.setDrive("/home"));  // the same drive still raises Change
    EXPECT_TRUE(drives.setDrive("/media/usb"));
    EXPECT_FALSE(drives.setDrive("c:\\"));  // names no volume
    EXPECT_FALSE(drives.setDrive("/media"));
    EXPECT_EQ(drives.drive(), "/media/usb");
    EXPECT_EQ(changes, 2);
}

TEST_F(FolderListContract, TheDriveListOffersTheVolumesOnceTheyAreReadAgain) {
    DriveList drives("Drive1", nullptr, queries);
    drives.start(fs.volumes(), fs.workingFolder());
    fs.setVolumes({{"/", "system"}, {"/media/cam", "cam"}});
    queries.hold();
    drives.refresh();
    EXPECT_EQ(drives.volumes().size(), 3u);  // the old ones until then
    drives.refresh();                        // one read at a time
    EXPECT_EQ(queries.pending(), (std::vector<std::string>{"volumes"}));
    queries.answerAll();
    EXPECT_EQ(drives.volumes(), (std::vector<Volume>{{"/", "system"}, {"/media/cam", "cam"}}));
    // "/home" is no longer among the volumes offered, so `drive()` may name one that `volumes()`
    // does not contain. Code that looks the drive up in the list has to allow for finding nothing.
    EXPECT_EQ(drives.drive(), "/home");  // the drive picked stays
}
