// The picture's state while it is decoded: the open in two halves, newer opens
// superseding older ones, the neighbours decoded ahead within the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/keys.h"
#include "resources/texts.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

using Paths = std::vector<std::string>;

struct Named { const char* name; int w, h; };

// A viewer in /p whose pictures the ordered list holds in name order, with a
// budget for what is decoded ahead. The plain file list's first entry is open
// (so that the keys step through the ordered list alone) with its neighbours
// read ahead; from then on the loader holds its results unless `atOnce`.
struct Scene {
    explicit Scene(std::vector<Named> pictures, std::size_t budget = 64u << 20, bool atOnce = false) {
        t.s.files.addFolder("/q");
        for (const Named& p : pictures) {
            t.s.files.addFile(path(p.name));
            t.s.decoder.addPicture(path(p.name), p.w, p.h, 0xFF000000u | static_cast<std::uint32_t>(p.w));
        }
        t.s.files.setWorkingFolder("/p");
        t.s.readAheadBytes = budget;
        t.start(800 * 15, 600 * 15);
        f().FILE2.setItems(f().File1.items());
        f().File1.setListIndex(0);
        seen = t.s.loader.started.size();
        t.s.loader.hold(!atOnce);
    }
    static std::string path(const std::string& name) { return "/p/" + name; }
    Form1& f() { return t.form(); }
    PictureStore& store() { return t.viewer().shown.store(); }
    void open(int index) { f().FILE2.setListIndex(index); }
    void press(Key key) { f().form.keyDown(code(key)); }
    // The loads started since the last call.
    Paths newLoads() {
        Paths started(t.s.loader.started.begin() + static_cast<long>(seen), t.s.loader.started.end());
        seen = t.s.loader.started.size();
        return started;
    }
    long loadsOf(const std::string& name) const {
        return std::count(t.s.loader.started.begin(), t.s.loader.started.end(), path(name));
    }
    TestViewer t;
    std::size_t seen = 0;
};

std::vector<Named> sixPictures() {
    return {{"a.bmp", 200, 100}, {"b.bmp", 210, 100}, {"c.bmp", 220, 100},
            {"d.bmp", 230, 100}, {"e.bmp", 240, 100}, {"f.bmp", 250, 100}};
}

// What the open leaves on the window, to compare one open with another.
struct Shown {
    const Picture* picture;
    float left, top, width, height, panX, panY;
    bool folderPanel;
    std::string name, badge, help;
    bool operator==(const Shown&) const = default;
};

Shown shown(TestViewer& t) {
    Form1& f = t.form();
    return {f.Image1.picture().get(), f.Image1.left(), f.Image1.top(), f.Image1.width(), f.Image1.height(),
            t.state().PanRangeX, t.state().PanRangeY, f.Picture1.visible(), f.Label1.caption(), f.Label2.caption(),
            t.state().MarqueeText};
}

}  // namespace

TEST(PictureState, TheNameComesAtOnceThePictureWhenItArrivesAndTheEndIsAsWithoutWaiting) {
    Scene held(sixPictures());
    Scene atOnce(sixPictures(), 64u << 20, true);
    for (Scene* v : {&held, &atOnce}) {
        v->f().AHO.setValue(1);
        v->f().Combo1.setText("150%");
        v->f().HScroll1.setValue(40);
        v->f().VScroll1.setValue(25);
    }
    const PicturePtr before = held.f().Image1.picture();
    const Shown waiting = shown(held.t);
    held.open(4);
    atOnce.open(4);

    EXPECT_EQ(held.store().state("/p/e.bmp"), PictureState::Loading);
    EXPECT_EQ(held.t.state().CurName, "e.bmp");
    EXPECT_EQ(held.f().Label1.caption(), "e.bmp");
    EXPECT_EQ(held.t.state().MarqueeText, texts::helpTextB());
    EXPECT_EQ(held.f().Label2.caption(), "5/6");
    // The picture on show stays, where it was and as large, until the new one comes.
    EXPECT_EQ(held.f().Image1.picture(), before);
    EXPECT_FLOAT_EQ(held.f().Image1.left(), waiting.left);
    EXPECT_FLOAT_EQ(held.f().Image1.top(), waiting.top);
    EXPECT_FLOAT_EQ(held.f().Image1.width(), waiting.width);
    EXPECT_EQ(held.f().Picture1.visible(), waiting.folderPanel);

    held.t.s.loader.release("/p/e.bmp");
    EXPECT_EQ(held.store().state("/p/e.bmp"), PictureState::Loaded);
    ASSERT_TRUE(held.f().Image1.picture());
    EXPECT_EQ(held.f().Image1.picture()->width(), 240);
    Shown end = shown(held.t), expected = shown(atOnce.t);
    EXPECT_EQ(end.picture->width(), expected.picture->width());
    end.picture = expected.picture = nullptr;  // one decode each
    EXPECT_EQ(end, expected);
    EXPECT_FLOAT_EQ(end.width, 240 * 15 * 1.5f);
}

TEST(PictureState, AFailedDecodeShowsThePlaceholderWhenItArrives) {
    Scene v(sixPictures());
    v.open(4);
    v.t.s.loader.fail("/p/e.bmp");
    EXPECT_EQ(v.store().state("/p/e.bmp"), PictureState::Failed);
    EXPECT_EQ(v.f().Image1.picture(), v.t.viewer().pictures.placeholder);
    EXPECT_FLOAT_EQ(v.f().Image1.width(), 160 * 15);
    EXPECT_EQ(v.t.state().CurName, "e.bmp");
}

TEST(PictureState, ANewerOpenSupersedesOneThatHasNotArrived) {
    Scene v(sixPictures());
    const PicturePtr before = v.f().Image1.picture();
    v.open(3);
    v.open(5);  // d.bmp is no neighbour of f.bmp: nobody waits for it any more
    EXPECT_EQ(v.t.s.loader.cancelled, Paths{"/p/d.bmp"});
    EXPECT_EQ(v.store().state("/p/d.bmp"), PictureState::Empty);
    EXPECT_EQ(v.f().Image1.picture(), before);
    v.open(4);  // f.bmp is e.bmp's neighbour: kept as read ahead, not shown
    v.t.s.loader.release("/p/f.bmp");
    EXPECT_EQ(v.f().Image1.picture(), before);
    EXPECT_EQ(v.store().state("/p/f.bmp"), PictureState::Loaded);
    v.t.s.loader.release("/p/e.bmp");
    EXPECT_EQ(v.f().Image1.picture()->width(), 240);
    EXPECT_EQ(v.t.state().CurName, "e.bmp");
}

TEST(PictureState, HoldingTheNextKeyBuildsNoQueue) {
    Scene v(sixPictures());
    for (int i = 0; i < 5; ++i) {
        v.press(Key::Pad0);
        // The entry asked for, the one behind, and at most two ahead.
        EXPECT_LE(v.t.s.loader.pending().size(), 4u);
    }
    for (const Named& p : sixPictures()) EXPECT_LE(v.loadsOf(p.name), 1) << p.name;
    const PicturePtr before = v.f().Image1.picture();
    v.t.s.loader.release("/p/d.bmp");  // the one behind the last key's entry
    EXPECT_EQ(v.f().Image1.picture(), before);
    v.t.s.loader.releaseAll();
    EXPECT_EQ(v.t.state().CurName, "e.bmp");
    EXPECT_EQ(v.f().Image1.picture()->width(), 240);
}

TEST(PictureState, AnOpenJoinsTheDecodeUnderWay) {
    Scene v(sixPictures());
    v.open(3);  // e.bmp is decoded ahead
    v.open(4);
    EXPECT_EQ(v.loadsOf("e.bmp"), 1);
    EXPECT_EQ(v.store().state("/p/e.bmp"), PictureState::Loading);
    v.t.s.loader.release("/p/e.bmp");
    EXPECT_EQ(v.f().Image1.picture()->width(), 240);
    // Opened again, as a step to the entry on show does: taken as it is.
    v.f().FILE2.Click.emit();
    EXPECT_EQ(v.loadsOf("e.bmp"), 1);
    EXPECT_EQ(v.f().Image1.picture()->width(), 240);
}

TEST(ReadAhead, FollowsTheDirectionOfTravel) {
    struct Case { const char* what; int from; Key key; const char* opened; Paths loads; };
    const Case cases[] = {
        // From c.bmp (d, b and e held) on to d.bmp: the next, the one behind, one more ahead.
        {"keypad 0", 2, Key::Pad0, "d.bmp", {"/p/f.bmp"}},
        {"Delete", 2, Key::Delete, "d.bmp", {"/p/f.bmp"}},
        // From d.bmp (e, c and f held) back to c.bmp: b.bmp ahead, d.bmp behind, then a.bmp.
        {"keypad 1", 3, Key::Pad1, "c.bmp", {"/p/b.bmp", "/p/a.bmp"}},
        {"Insert", 3, Key::Insert, "c.bmp", {"/p/b.bmp", "/p/a.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene v(sixPictures(), 64u << 20, true);
        v.open(c.from);
        v.newLoads();
        v.press(c.key);
        EXPECT_EQ(v.newLoads(), c.loads);
        EXPECT_EQ(v.t.state().CurName, c.opened);
        EXPECT_EQ(v.loadsOf(c.opened), 1);  // it had been read ahead
    }
}

TEST(ReadAhead, TheSlideshowReadsAheadAndWrapsRound) {
    Scene v(sixPictures(), 64u << 20, true);
    v.f().Command4.click();  // a.bmp is open, b.bmp and c.bmp read ahead
    EXPECT_TRUE(v.newLoads().empty());
    struct Step { const char* opened; Paths loads; };
    const Step steps[] = {{"a.bmp", {"/p/f.bmp"}}, {"b.bmp", {"/p/d.bmp"}}, {"c.bmp", {"/p/e.bmp"}},
                          {"d.bmp", {"/p/f.bmp"}}, {"e.bmp", {"/p/a.bmp"}}, {"f.bmp", {"/p/b.bmp"}},
                          {"a.bmp", {"/p/c.bmp"}}};
    for (const Step& s : steps) {
        v.t.s.clock.advance(3000);
        SCOPED_TRACE(s.opened);
        EXPECT_EQ(v.t.state().CurName, s.opened);
        EXPECT_EQ(v.newLoads(), s.loads);  // the entry opened among none of them: it was at hand
    }
}

TEST(ReadAhead, APictureIsReusedOnlyWhileItsFileIsTheSame) {
    enum Outcome { Loads, Fails };
    struct Case { const char* what; Outcome outcome; void (*change)(test::MemoryFileSystem&); long loads; bool placeholder; };
    const Case cases[] = {
        {"loaded, unchanged", Loads, [](test::MemoryFileSystem&) {}, 1, false},
        {"failed, unchanged", Fails, [](test::MemoryFileSystem&) {}, 1, true},
        {"loaded, new time", Loads, [](test::MemoryFileSystem& fs) { fs.setTime("/p/e.bmp", 7); }, 2, false},
        {"failed, new size", Fails, [](test::MemoryFileSystem& fs) { fs.setSize("/p/e.bmp", 99); }, 2, false},
        {"loaded, replaced", Loads, [](test::MemoryFileSystem& fs) { fs.remove("/p/e.bmp"); fs.addFile("/p/e.bmp"); }, 2, false},
        {"loaded, gone", Loads, [](test::MemoryFileSystem& fs) { fs.remove("/p/e.bmp"); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene v(sixPictures());
        v.open(4);
        if (c.outcome == Fails) v.t.s.loader.fail("/p/e.bmp");
        v.t.s.loader.releaseAll();
        c.change(v.t.s.files);
        v.f().FILE2.Click.emit();
        v.t.s.loader.releaseAll();
        EXPECT_EQ(v.loadsOf("e.bmp"), c.loads);
        EXPECT_EQ(v.f().Image1.picture() == v.t.viewer().pictures.placeholder, c.placeholder);
    }
}

TEST(ReadAhead, TheBudgetDropsTheFarthestFirst) {
    // 100 x 100 pictures cost 40,000 bytes; the budget holds two of them.
    std::vector<Named> pictures;
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}) pictures.push_back({n, 100, 100});
    Scene v(pictures, 100000, true);
    v.open(2);  // c.bmp: d.bmp ahead, b.bmp behind, then e.bmp
    EXPECT_EQ(v.store().state("/p/d.bmp"), PictureState::Loaded);
    EXPECT_EQ(v.store().state("/p/b.bmp"), PictureState::Loaded);
    EXPECT_EQ(v.store().state("/p/e.bmp"), PictureState::Empty);
    EXPECT_EQ(v.store().aheadBytes(), 80000u);
    v.f().FILE2.Click.emit();  // opened again: e.bmp, known not to fit, is not decoded again
    EXPECT_EQ(v.loadsOf("e.bmp"), 1);
    v.press(Key::Pad0);  // d.bmp: e.bmp and c.bmp now fit, b.bmp goes
    EXPECT_EQ(v.loadsOf("d.bmp"), 1);
    EXPECT_EQ(v.store().state("/p/e.bmp"), PictureState::Loaded);
    EXPECT_EQ(v.store().state("/p/c.bmp"), PictureState::Loaded);
    EXPECT_EQ(v.store().state("/p/b.bmp"), PictureState::Empty);
}

TEST(ReadAhead, APictureLargerThanTheBudgetIsDecodedOnlyWhenAskedFor) {
    Scene v({{"a.bmp", 100, 100}, {"b.bmp", 100, 100}, {"big.bmp", 400, 400}, {"c.bmp", 100, 100}}, 500000, true);
    // Read ahead beside a.bmp, big.bmp (640,000 bytes) turned out too large.
    EXPECT_EQ(v.store().state("/p/big.bmp"), PictureState::Empty);
    v.open(1);
    EXPECT_EQ(v.store().state("/p/c.bmp"), PictureState::Loaded);
    v.open(0);
    v.open(1);  // never ahead again
    EXPECT_EQ(v.loadsOf("big.bmp"), 1);
    v.open(2);  // asked for: decoded and shown
    EXPECT_EQ(v.loadsOf("big.bmp"), 2);
    EXPECT_EQ(v.f().Image1.picture()->width(), 400);
    v.open(3);  // once left, not kept
    EXPECT_EQ(v.store().state("/p/big.bmp"), PictureState::Empty);
    EXPECT_LE(v.store().aheadBytes(), 500000u);
}

TEST(ReadAhead, AFolderChangeDropsEverythingButThePictureOnShow) {
    Scene v(sixPictures());
    v.open(3);  // d.bmp, with e.bmp and f.bmp decoded ahead, c.bmp held
    v.t.s.loader.release("/p/d.bmp");
    v.t.s.loader.release("/p/e.bmp");
    ASSERT_EQ(v.t.s.loader.pending(), Paths{"/p/f.bmp"});
    v.f().Dir1.setPath("/q");
    EXPECT_EQ(v.t.s.loader.cancelled, Paths{"/p/f.bmp"});
    EXPECT_TRUE(v.t.s.loader.pending().empty());
    EXPECT_EQ(v.store().state("/p/e.bmp"), PictureState::Empty);
    EXPECT_EQ(v.store().state("/p/c.bmp"), PictureState::Empty);
    EXPECT_EQ(v.store().aheadBytes(), 0u);
    EXPECT_EQ(v.store().state("/p/d.bmp"), PictureState::Loaded);
    EXPECT_EQ(v.f().Image1.picture()->width(), 230);
}

// On a far share the check that a file is still the one decoded comes late:
// a picture held is shown at once all the same, its check going first, and a
// check that comes back after a later open is dropped.
TEST(PictureState, APictureHeldIsShownAtOnceBeforeItsFileCheckComesBack) {
    Scene v(sixPictures(), 64u << 20, true);
    v.open(1);  // b.bmp, with c.bmp, a.bmp and d.bmp held ahead
    ASSERT_EQ(v.f().Image1.picture()->width(), 210);
    ASSERT_EQ(v.store().state("/p/c.bmp"), PictureState::Loaded);
    ASSERT_EQ(v.store().state("/p/d.bmp"), PictureState::Loaded);
    const long decodesOfC = v.loadsOf("c.bmp");
    v.t.s.queries.hold();
    v.open(2);  // c.bmp: held, not yet checked
    EXPECT_EQ(v.f().Label1.caption(), "c.bmp");
    EXPECT_EQ(v.f().Image1.picture()->width(), 220);
    ASSERT_FALSE(v.t.s.queries.pending().empty());
    EXPECT_EQ(v.t.s.queries.pending().front(), "stamp /p/c.bmp");  // before the neighbours'
    v.t.s.files.setTime("/p/c.bmp", 9);  // changed, but the person has stepped on before its check is back
    v.open(3);  // d.bmp, held too
    EXPECT_EQ(v.f().Image1.picture()->width(), 230);
    ASSERT_TRUE(v.t.s.queries.answer("stamp /p/c.bmp"));
    EXPECT_EQ(v.f().Image1.picture()->width(), 230);  // dropped: nobody waits for c.bmp
    EXPECT_EQ(v.f().Label1.caption(), "d.bmp");
    v.t.s.queries.answerAll();
    EXPECT_EQ(v.f().Image1.picture()->width(), 230);
    EXPECT_EQ(v.loadsOf("c.bmp"), decodesOfC + 1);  // c.bmp, ahead, is decoded anew as it is now
    EXPECT_EQ(v.store().state("/p/e.bmp"), PictureState::Loaded);
}

// The first key after an entry is picked in the ordered list: the slideshow's
// restart opens the plain file list's first entry on the way, and what is
// read ahead stays with the key's way from the entry stepped to, so that the
// next key finds its picture decoded.
TEST(ReadAhead, TheFirstStepAfterAPickReadsAheadTheKeysWay) {
    struct Case { const char* name; Key key; int picked, stepped; const char* ahead; const char* behind; };
    for (const Case& c : {Case{"next", Key::Pad0, 2, 3, "e.bmp", "c.bmp"},
                          Case{"previous", Key::Pad1, 4, 3, "c.bmp", "e.bmp"}}) {
        SCOPED_TRACE(c.name);
        Scene v(sixPictures(), 64u << 20, true);
        v.f().File1.setListIndex(-1);  // as after a folder change: the restart opens its first entry
        v.open(c.picked);
        v.press(c.key);
        EXPECT_EQ(v.f().FILE2.listIndex(), c.stepped);
        EXPECT_EQ(v.t.state().CurName, "a.bmp");  // the plain file list's first entry, opened on the way
        EXPECT_EQ(v.store().state(Scene::path(c.ahead)), PictureState::Loaded);
        EXPECT_EQ(v.store().state(Scene::path(c.behind)), PictureState::Loaded);
        const long decodes = v.loadsOf(c.ahead);
        v.press(c.key);  // ready: shown without a decode of its own
        EXPECT_EQ(v.t.state().CurName, c.ahead);
        EXPECT_EQ(v.loadsOf(c.ahead), decodes);
    }
}
