// The picture store within the one memory budget: what it reads ahead, the
// decodes under way and the other holders' shares together.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "form/picture_store.h"
#include "support/fakes.h"
#include "support/manual_queries.h"
#include "support/memory_filesystem.h"
#include "support/memory_loader.h"

using namespace plix;

namespace {

constexpr std::size_t kPicture = 100 * 100 * 4;  // what each picture here costs

// Six pictures in /p (of 100 x 100 unless told), shown in a window of 200 x
// 100 pixels; the loader holds every load until the test lets it go,
// counting it in the budget's decodes meanwhile. Pictures that decode in part,
// as JPEGs do, hand over the screenful their open shows first before the whole.
struct Store {
    explicit Store(std::size_t total, int width = 100, int height = 100, bool inPart = false) : budget(total) {
        files.addFolder("/p");
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
            files.addFile(path(name));
            decoder.addPicture(path(name), width, height);
            if (inPart) loader.decodesInPart(path(name));
        }
        loader.hold();
    }
    static std::string path(const std::string& name) { return "/p/" + name + ".pic"; }
    PictureStore::Opened open(const std::string& name, const std::vector<std::string>& ahead) {
        std::vector<std::string> paths;
        for (const std::string& a : ahead) paths.push_back(path(a));
        return store.open(path(name), paths, view, [this](PicturePtr p, bool refined) { arrived.push_back({p, refined}); });
    }

    const Viewport view{false, 1, 0, 0, 200 * kTwipsPerPixel, 100 * kTwipsPerPixel};
    std::vector<std::pair<PicturePtr, bool>> arrived;  // what the open was handed, and whether as more of it
    MemoryBudget budget;
    test::MemoryFileSystem files;
    test::ManualFileQueries queries{files};
    test::MemoryDecoder decoder;
    test::MemoryPictureLoader loader{decoder, files, &budget};
    PictureStore store{loader, queries, budget};
};

// The clipboard's copy, the decodes under way (the one asked for first) and
// the pictures read ahead never take more than the budget together, and the
// read-ahead gives way to the others as they come and takes the room back.
TEST(PictureStoreBudget, EverythingHeldStaysWithinTheOneBudget) {
    struct Step {
        const char* what;
        std::function<void(Store&)> act;
        std::size_t ahead;                  // what the store holds ahead afterwards
        std::vector<std::string> decoding;  // and the decodes under way
    };
    const std::vector<Step> steps = {
        // Nothing known yet: the decodes ahead start, and the one that passes the budget goes.
        {"a opened, b c d ahead", [](Store& s) { s.open("a", {"b", "c", "d"}); }, 0, {"a", "b"}},
        {"a arrives", [](Store& s) { s.loader.release(Store::path("a")); }, 0, {"b"}},
        {"b arrives", [](Store& s) { s.loader.release(Store::path("b")); }, kPicture, {}},
        {"a copy on the clipboard", [](Store& s) { s.budget.hold("clipboard", kPicture + 1); }, kPicture, {}},
        // The decode asked for comes first, then the clipboard's copy: b goes.
        {"c opened, d b e ahead", [](Store& s) { s.open("c", {"d", "b", "e"}); }, 0, {"c"}},
        {"c arrives", [](Store& s) { s.loader.release(Store::path("c")); }, 0, {}},
        {"the clipboard's copy goes", [](Store& s) { s.budget.hold("clipboard", 0); }, 0, {}},
        {"d opened, e c f ahead", [](Store& s) { s.open("d", {"e", "c", "f"}); }, 0, {"d", "e"}},
        {"d and e arrive", [](Store& s) { s.loader.releaseAll(); }, kPicture, {}},
        // Spare pixel memory gives way to the read-ahead.
        {"spares", [](Store& s) { s.budget.hold(MemoryBudget::kSpares, 2 * kPicture); }, kPicture, {}},
    };
    Store s(3 * kPicture - 1);  // room for two pictures and a little
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(s);
        const std::size_t spares = s.budget.heldBy(MemoryBudget::kSpares);
        EXPECT_LE(s.budget.held() - spares, s.budget.total());
        EXPECT_EQ(s.budget.heldBy(PictureStore::kHolder), s.store.aheadBytes());
        EXPECT_EQ(s.store.aheadBytes(), step.ahead);
        std::vector<std::string> decoding;
        for (const std::string& name : step.decoding) decoding.push_back(Store::path(name));
        EXPECT_EQ(s.loader.pending(), decoding);
    }
    EXPECT_EQ(s.store.state(Store::path("e")), PictureState::Loaded);
    EXPECT_EQ(s.store.state(Store::path("c")), PictureState::Empty);
    EXPECT_EQ(s.store.state(Store::path("f")), PictureState::Empty);
}

// Pictures of 4000 x 3000 that decode in part: a neighbour read ahead holds
// the screenful its open shows first, and an open of it shows that part at
// once, then the whole.
struct PartStore : Store {
    PartStore() : Store(std::size_t(512) << 20, 4000, 3000, true) {}
};

TEST(PictureStoreParts, ANeighbourHeldByItsFirstPartIsShownByItAndCompletesWhenOpened) {
    PartStore s;
    s.open("a", {"b"});
    s.loader.releaseAll();
    // b is read ahead by the part its open shows first: a few pixels more
    // than the window, not the whole picture.
    EXPECT_EQ(s.loader.partsOnly, std::vector<std::string>{PartStore::path("b")});
    ASSERT_EQ(s.store.state(PartStore::path("b")), PictureState::Loaded);
    const PicturePtr held = s.store.picture(PartStore::path("b"));
    EXPECT_FALSE(isWhole(*held));
    EXPECT_TRUE(held->known().contains({0, 0, 200, 100}));
    EXPECT_LT(s.store.aheadBytes(), std::size_t(4000) * 3000 * 4 / 100);
    EXPECT_EQ(s.budget.heldBy(PictureStore::kHolder), s.store.aheadBytes());

    s.arrived.clear();
    const PictureStore::Opened opened = s.open("b", {"c"});
    ASSERT_TRUE(opened.ready);  // shown by its part at once
    EXPECT_EQ(opened.picture, held);
    EXPECT_EQ(s.loader.pending().front(), PartStore::path("b"));  // the rest is decoded first
    s.loader.release(PartStore::path("b"));
    ASSERT_EQ(s.arrived.size(), 1u);
    EXPECT_TRUE(s.arrived[0].second);  // more of the picture on show
    EXPECT_TRUE(isWhole(*s.arrived[0].first));
    EXPECT_EQ(s.arrived[0].first->width(), 4000);
    EXPECT_TRUE(isWhole(*s.store.picture(PartStore::path("b"))));

    // Off the screen, it keeps its first part alone again: a step back is
    // shown by it at once, and a step on holds no whole picture behind.
    s.open("c", {"b"});
    s.loader.releaseAll();
    ASSERT_EQ(s.store.state(PartStore::path("b")), PictureState::Loaded);
    EXPECT_FALSE(isWhole(*s.store.picture(PartStore::path("b"))));
    EXPECT_EQ(s.loader.partsOnly.back(), PartStore::path("b"));
    EXPECT_LT(s.store.aheadBytes(), std::size_t(4000) * 3000 * 4 / 100);
}

// A picture whose part alone takes as long as its whole (a progressive
// JPEG) stays whole once off the screen: a step back shows it at once.
TEST(PictureStoreParts, APictureWhosePartIsNoQuickerStaysWholeOffTheScreen) {
    PartStore s;
    s.loader.decodesInPart(PartStore::path("a"), false);
    s.open("a", {});
    s.loader.releaseAll();
    ASSERT_TRUE(isWhole(*s.store.picture(PartStore::path("a"))));
    s.open("b", {"a"});
    s.loader.releaseAll();
    EXPECT_TRUE(isWhole(*s.store.picture(PartStore::path("a"))));
    EXPECT_TRUE(std::find(s.loader.partsOnly.begin(), s.loader.partsOnly.end(), PartStore::path("a")) ==
                s.loader.partsOnly.end());
}

// A neighbour read ahead by its first part keeps the file's bytes beside it,
// counted in the budget with the part, when the loader kept them: the step
// onto it decodes the whole from those bytes, asking nothing of the file
// system (its check runs beside, unanswered here, as a far share's would be).
// A loader that keeps nothing reads the file again for the whole.
TEST(PictureStoreParts, AStepOntoANeighbourReadAheadDecodesItsWholeFromTheBytesKept) {
    const std::size_t kFile = 3u << 20;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "bytes kept" : "nothing kept");
        PartStore s;
        s.loader.keepFiles(keep);
        s.files.setSize(PartStore::path("b"), std::int64_t(kFile));
        s.open("a", {"b"});
        s.loader.releaseAll();
        ASSERT_EQ(s.store.state(PartStore::path("b")), PictureState::Loaded);
        const PicturePtr held = s.store.picture(PartStore::path("b"));
        ASSERT_FALSE(isWhole(*held));
        const std::size_t part = pictureCost(*held);
        EXPECT_EQ(s.store.aheadBytes(), part + (keep ? kFile : 0));
        EXPECT_EQ(s.budget.heldBy(PictureStore::kHolder), s.store.aheadBytes());
        const std::size_t readsBefore = s.loader.fileReads.size();

        s.queries.hold();  // the share answers only when told
        s.arrived.clear();
        ASSERT_TRUE(s.open("b", {}).ready);
        ASSERT_EQ(s.loader.pending(), std::vector<std::string>{PartStore::path("b")});
        s.loader.release(PartStore::path("b"));
        ASSERT_EQ(s.arrived.size(), 1u);
        EXPECT_TRUE(s.arrived[0].second);
        EXPECT_TRUE(isWhole(*s.arrived[0].first));
        EXPECT_EQ(s.queries.pending(), std::vector<std::string>{"stamp " + PartStore::path("b")});
        EXPECT_EQ(s.loader.fileReads.size() - readsBefore, keep ? 0u : 1u);
        // The whole on show keeps no bytes of its file: nothing is held ahead.
        EXPECT_EQ(s.store.aheadBytes(), 0u);
        s.queries.answerAll();
        EXPECT_EQ(s.arrived.size(), 1u);  // the same file: nothing follows
    }
}

TEST(PictureStoreParts, AnOpenShowsItsFirstPartThenTheWholeAndNothingAfter) {
    PartStore s;
    EXPECT_FALSE(s.open("a", {}).ready);
    s.loader.releasePart(PartStore::path("a"));
    ASSERT_EQ(s.arrived.size(), 1u);
    EXPECT_FALSE(s.arrived[0].second);
    EXPECT_FALSE(isWhole(*s.arrived[0].first));
    s.loader.release(PartStore::path("a"));
    ASSERT_EQ(s.arrived.size(), 2u);
    EXPECT_TRUE(s.arrived[1].second);
    EXPECT_TRUE(isWhole(*s.arrived[1].first));
    // A part that comes late for an open given up is never shown.
    s.open("b", {});
    s.open("c", {});
    s.loader.releasePart(PartStore::path("b"));
    EXPECT_EQ(s.arrived.size(), 2u);
    // A step on while the rest is decoded gives that decode up: the picture
    // left is read ahead by its first part again, never held whole.
    s.loader.releasePart(PartStore::path("c"));
    s.open("d", {"c"});
    EXPECT_EQ(s.loader.cancelled.back(), PartStore::path("c"));
    s.loader.releaseAll();
    EXPECT_EQ(s.loader.partsOnly.back(), PartStore::path("c"));
    EXPECT_FALSE(isWhole(*s.store.picture(PartStore::path("c"))));
}

}  // namespace

// A picture read ahead is shown at once, however slow the file's check: the
// check runs beside the step, and what it finds decides what follows.
TEST(PictureStoreCheckBeside, APictureHeldIsShownAtOnceAndTheCheckDecidesWhatFollows) {
    struct Case {
        const char* what;
        std::function<void(Store&)> meanwhile;  // what happens to the files before the check answers
        bool decodedAgain;                      // the file is opened again
        bool replaced;                          // a new picture (nullptr: none) arrives after the one shown
        bool placeholder;                       // what replaces it is no picture: the file has gone
    };
    const Case cases[] = {
        {"the same file", [](Store&) {}, false, false, false},
        {"written again", [](Store& s) { s.files.setTime(Store::path("b"), 7); }, true, true, false},
        {"another size", [](Store& s) { s.files.setSize(Store::path("b"), 99); }, true, true, false},
        {"gone", [](Store& s) { s.files.remove(Store::path("b")); }, false, true, true},
        {"a later open first", [](Store& s) {
             s.files.setTime(Store::path("b"), 7);
             s.open("c", {});  // the person stepped on: b's check has nobody waiting
         }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store s(std::size_t(64) << 20);
        s.open("a", {"b"});
        s.queries.answerAll();
        s.loader.releaseAll();
        ASSERT_EQ(s.store.state(Store::path("b")), PictureState::Loaded);
        const PicturePtr held = s.store.picture(Store::path("b"));

        s.queries.hold();  // the share answers only when told
        s.arrived.clear();
        const PictureStore::Opened opened = s.open("b", {});
        ASSERT_TRUE(opened.ready);  // shown before the check has come back
        EXPECT_EQ(opened.picture, held);
        EXPECT_EQ(s.queries.pending(), std::vector<std::string>{"stamp " + Store::path("b")});
        EXPECT_TRUE(s.loader.pending().empty());

        c.meanwhile(s);
        s.queries.answerAll();
        const bool decoding = !s.loader.pending().empty() && s.loader.pending().front() == Store::path("b");
        EXPECT_EQ(decoding, c.decodedAgain);
        s.loader.releaseAll();
        s.queries.answerAll();
        s.loader.releaseAll();
        if (!c.replaced) {
            // Nothing but the picture of the later open, if any.
            for (const auto& [picture, refined] : s.arrived) EXPECT_EQ(picture, s.store.picture(Store::path("c")));
            continue;
        }
        ASSERT_EQ(s.arrived.size(), 1u);
        EXPECT_FALSE(s.arrived[0].second);  // a new picture, not more of the one shown
        if (c.placeholder) {
            EXPECT_EQ(s.arrived[0].first, nullptr);
        } else {
            ASSERT_NE(s.arrived[0].first, nullptr);
            EXPECT_EQ(s.store.picture(Store::path("b")), s.arrived[0].first);
        }
    }
}

// A picture refused for want of room beside those held then (the picture on
// show, a decode under way) is shown as the placeholder, and decoded again
// when it is opened again; one that holds no picture is not.
TEST(PictureStoreFailures, APictureThatFoundNoRoomIsDecodedAgainWhenOpenedAgain) {
    struct Case {
        const char* what;
        DecodeFailure cause;
        bool decodedAgain;
    };
    const Case cases[] = {
        {"no room beside the picture on show", DecodeFailure::OutOfMemory, true},
        {"not a picture", DecodeFailure::NotAPicture, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store s(std::size_t(64) << 20);
        s.open("a", {});  // nothing read ahead to make way for it
        s.queries.answerAll();
        s.loader.fail(Store::path("a"), c.cause);
        ASSERT_EQ(s.store.state(Store::path("a")), PictureState::Failed);
        ASSERT_EQ(s.arrived.size(), 1u);
        EXPECT_EQ(s.arrived[0].first, nullptr) << "the placeholder";
        s.loader.releaseAll();

        s.open("b", {"a"});  // a is kept ahead as it is: failed
        s.queries.answerAll();
        s.loader.releaseAll();
        s.loader.started.clear();
        s.arrived.clear();
        const PictureStore::Opened opened = s.open("a", {"b"});
        s.queries.answerAll();
        EXPECT_EQ(std::count(s.loader.started.begin(), s.loader.started.end(), Store::path("a")), c.decodedAgain ? 1 : 0);
        s.loader.releaseAll();
        // Shown at once as it was held, or once decoded again.
        const PicturePtr shown = opened.ready ? opened.picture : s.arrived.empty() ? nullptr : s.arrived.back().first;
        EXPECT_EQ(shown != nullptr, c.decodedAgain);
    }
}

// The picture asked for that finds no room while pictures are read ahead is
// not shown as the placeholder: those ahead make way, their decodes
// cancelled, and it is decoded again at once; once only, so that a picture
// that finds no room even alone is shown as the placeholder.
TEST(PictureStoreFailures, ThePicturesAheadMakeWayForThePictureAskedFor) {
    struct Case {
        const char* what;
        bool secondFails;
    };
    const Case cases[] = {{"the second decode has room", false}, {"no room even alone", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store s(std::size_t(64) << 20);
        s.open("a", {"b", "c"});
        s.queries.answerAll();
        ASSERT_EQ(s.loader.pending().size(), 3u) << "a and the two ahead decode";
        s.loader.release(Store::path("b"));  // one read ahead whole, one under way
        s.loader.fail(Store::path("a"), DecodeFailure::OutOfMemory);
        EXPECT_TRUE(s.arrived.empty()) << "no placeholder while room can be made";
        EXPECT_EQ(s.store.state(Store::path("b")), PictureState::Empty) << "the picture read ahead made way";
        EXPECT_NE(std::find(s.loader.cancelled.begin(), s.loader.cancelled.end(), Store::path("c")),
                  s.loader.cancelled.end())
            << "the decode ahead was cancelled";
        EXPECT_EQ(std::count(s.loader.started.begin(), s.loader.started.end(), Store::path("a")), 2);
        if (c.secondFails) {
            s.loader.fail(Store::path("a"), DecodeFailure::OutOfMemory);
            ASSERT_EQ(s.arrived.size(), 1u);
            EXPECT_EQ(s.arrived[0].first, nullptr) << "the placeholder";
            EXPECT_EQ(std::count(s.loader.started.begin(), s.loader.started.end(), Store::path("a")), 2);
        } else {
            s.loader.release(Store::path("a"));
            ASSERT_FALSE(s.arrived.empty());
            EXPECT_NE(s.arrived.back().first, nullptr) << "the picture asked for";
        }
    }
}

// Stepping through pictures that decode in part, the store holds the same
// whatever the pace: each step taken once everything under way has come (a
// person looking at each picture whole), or as soon as the part on show is
// there (a key held, the whole given up for the next), leaves the same
// neighbours held, by their parts alone, and the budget at the same peak: one
// whole decode and the parts ahead, never the picture left kept whole beside
// the next.
TEST(PictureStoreParts, WhatIsHeldAndThePeakOfTheBudgetAreTheSameAtAnyPace) {
    struct Held {
        std::vector<std::pair<PictureState, bool>> entries;  // of each file: its state, and whether whole
        std::size_t ahead = 0;
        bool operator==(const Held&) const = default;
    };
    struct Paced {
        std::vector<Held> steps;  // after each step, once the parts ahead have come
        std::size_t peak = 0;     // what the budget held at its most
    };
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    auto step = [&names](bool person) {
        PartStore s;
        Paced out;
        auto release = [&s, &out](const std::string& path, bool part) {
            if (part) s.loader.releasePart(path);
            else s.loader.release(path);
            out.peak = std::max(out.peak, s.budget.held());
        };
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::vector<std::string> ahead;
            if (i + 1 < names.size()) ahead.push_back(names[i + 1]);
            if (i > 0) ahead.push_back(names[i - 1]);
            s.arrived.clear();
            const bool partAtOnce = s.open(names[i], ahead).ready;
            out.peak = std::max(out.peak, s.budget.held());
            const std::string shown = PartStore::path(names[i]);
            // The part on show, then what is ahead; at a person's pace the
            // whole as well, and whatever its arrival starts.
            for (int turn = 0; turn < 20 && !s.loader.pending().empty(); ++turn) {
                bool released = false;
                for (const std::string& path : s.loader.pending()) {
                    const bool partOnShow = partAtOnce || !s.arrived.empty();
                    if (path == shown && !person && partOnShow) continue;  // the whole, given up at the next step
                    release(path, path == shown && !person);
                    released = true;
                    break;
                }
                if (!released) break;
            }
            Held held;
            for (const std::string& name : names) {
                const std::string path = PartStore::path(name);
                if (path == shown) continue;
                const PicturePtr p = s.store.picture(path);
                held.entries.push_back({s.store.state(path), p && isWhole(*p)});
            }
            held.ahead = s.store.aheadBytes();
            out.steps.push_back(held);
        }
        return out;
    };
    const Paced person = step(true), fast = step(false);
    ASSERT_EQ(person.steps.size(), fast.steps.size());
    for (std::size_t i = 0; i < person.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(person.steps[i], fast.steps[i]);
        for (const auto& [state, whole] : person.steps[i].entries) EXPECT_FALSE(whole) << "a neighbour held whole";
    }
    const std::size_t whole = std::size_t(4000) * 3000 * 4;
    EXPECT_EQ(person.peak, fast.peak);
    EXPECT_LT(person.peak, whole + whole / 10) << "one whole decode and the parts ahead";
}
