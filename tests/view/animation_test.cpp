// Playing an animated picture on the virtual clock: the frame on show at
// given times, the plays, damaged and late frames, and what is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "form/animation_player.h"
#include "platform/keys.h"
#include "support/fake_animation.h"
#include "support/test_viewer.h"
#include "support/virtual_clock.h"

using namespace plix;
using plix::test::FakeAnimation;
using plix::test::TestViewer;
using plix::test::VirtualClock;

namespace {

// Distinct and opaque, so one pixel tells which frame is on show, and none equals the 0 that
// onShow() gives for no picture.
constexpr std::uint32_t A = 0xFFFF0000u, B = 0xFF00FF00u, C = 0xFF0000FFu, D = 0xFFFFFFFFu;

// A player on its own, without the viewer. The clock and the view are declared before the player
// that is given them, so they outlive it.
struct Player {
    VirtualClock clock;
    PictureView view{"Image1", nullptr};
    AnimationPlayer player{clock, view};
    std::shared_ptr<FakeAnimation> animation;

    explicit Player(std::vector<FakeAnimation::FakeFrame> frames, int plays = 1)
        : animation(std::make_shared<FakeAnimation>(std::move(frames), plays)) {}
    // Puts the first frame in the view and starts the player at the clock's present time, which is
    // 0 in these tests; the times they name count from there.
    void play() {
        PicturePtr first = animation->first();
        view.setPicture(first);
        player.play(std::move(first), animation);
    }
    std::uint32_t onShow() const { return view.picture() ? view.picture()->pixel(0, 0) : 0; }
    // Moves the clock to the absolute time `at`.
    void to(std::int64_t at) { clock.advance(at - clock.now()); }
};

struct Moment {
    std::int64_t at;
    std::uint32_t shows;
};

// One animation and what it should show. A plays of 0 means for ever, and damaged holds frame
// indexes counted from 0, so {2} spoils the third frame.
struct TimelineCase {
    const char* name;
    std::vector<FakeAnimation::FakeFrame> frames;
    int plays;
    std::vector<int> damaged;
    // The order matters because one player runs through them all and the clock is only moved
    // forward.
    std::vector<Moment> moments;  // in time order
    bool playingAtEnd;
};

class Timeline : public testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, ShowsEachFrameForItsDelay) {
    const TimelineCase& c = GetParam();
    Player p(c.frames, c.plays);
    // Damage is set before playing, as play() asks for frame 1 at once.
    for (int d : c.damaged) p.animation->damage(d);
    p.play();
    for (const Moment& m : c.moments) {
        p.to(m.at);
        EXPECT_EQ(p.onShow(), m.shows) << "at " << m.at << " ms";
    }
    EXPECT_EQ(p.player.playing(), c.playingAtEnd);
    EXPECT_LE(p.animation->framesAlive(), 3);
}

// Each change is checked on its very millisecond, often with the one before it. In ThreePlays the
// plays start at 0, 100 and 200 ms, and B, on show from 250, stays after the end at 300. Delays of
// 0, 10 and 19 ms each last 100 ms, so B, C and D come at 100, 200 and 300, while 20 ms is kept as
// given. A damaged frame ends the playing even where it would go on for ever: with C damaged, B
// stays and D is not reached.
INSTANTIATE_TEST_SUITE_P(
    Frames, Timeline,
    testing::Values(
        TimelineCase{"OncePlayedStaysOnTheLast", {{A, 100}, {B, 200}, {C, 50}}, 1, {},
                     {{0, A}, {99, A}, {100, B}, {299, B}, {300, C}, {349, C}, {350, C}, {5000, C}}, false},
        TimelineCase{"ForEver", {{A, 100}, {B, 100}}, 0, {},
                     {{0, A}, {100, B}, {200, A}, {300, B}, {10000, A}, {10150, B}}, true},
        TimelineCase{"ThreePlays", {{A, 50}, {B, 50}}, 3, {},
                     {{0, A}, {50, B}, {100, A}, {150, B}, {200, A}, {250, B}, {300, B}, {1000, B}}, false},
        TimelineCase{"ShortDelaysCountAsATenth", {{A, 0}, {B, 10}, {C, 19}, {D, 20}}, 1, {},
                     {{99, A}, {100, B}, {199, B}, {200, C}, {299, C}, {300, D}, {320, D}}, false},
        TimelineCase{"DamagedFrameEndsOnTheOneBefore", {{A, 100}, {B, 100}, {C, 100}, {D, 100}}, 0, {2},
                     {{0, A}, {100, B}, {200, B}, {5000, B}}, false},
        TimelineCase{"DamagedSecondFrameLeavesTheFirst", {{A, 100}, {B, 100}}, 0, {1},
                     {{0, A}, {100, A}, {1000, A}}, false}),
    [](const testing::TestParamInfo<TimelineCase>& i) { return std::string(i.param.name); });

TEST(AnimationPlayer, HoldsNoMoreThanThreeFramesOfALongFile) {
    std::vector<FakeAnimation::FakeFrame> frames;
    for (int i = 0; i < 500; ++i) frames.push_back({0xFF000000u | std::uint32_t(i), 100});
    Player p(frames, 0);
    p.play();
    // Steps of 10 ms look at the count ten times within each frame's delay, so a pile-up between
    // two changes would show too.
    for (int ms = 0; ms < 120000; ms += 10) {  // more than two plays
        p.to(ms);
        ASSERT_LE(p.animation->framesAlive(), 3) << "at " << ms << " ms";
    }
    // The last step is at 119,990 ms, inside the frame numbered 1199 when counting on across
    // plays. That is frame 199 of the third play.
    EXPECT_EQ(p.player.frameOnShow(), 1199 % 500);
}

TEST(AnimationPlayer, DecodesTheNextFrameWhileOneIsOnShow) {
    Player p({{A, 100}, {B, 100}, {C, 100}});
    // Held before play(), so that the very first request waits and can be told apart from its
    // delivery.
    p.animation->hold();
    p.play();
    EXPECT_EQ(p.animation->asked, std::vector<int>{1});  // asked for at once, shown in 100 ms
    ASSERT_TRUE(p.animation->release());
    p.to(100);
    EXPECT_EQ(p.onShow(), B);
    // Frame 2 is asked for by the time B is on show; it is listed although the hold keeps it from
    // arriving.
    EXPECT_EQ(p.animation->asked, (std::vector<int>{1, 2}));
}

TEST(AnimationPlayer, ALateFrameShowsWhenItArrivesAndKeepsItsWholeDelay) {
    Player p({{A, 100}, {B, 100}, {C, 100}});
    p.animation->hold();
    p.play();
    p.to(250);
    EXPECT_EQ(p.onShow(), A);  // its time has come, the frame has not
    ASSERT_TRUE(p.animation->release());
    EXPECT_EQ(p.onShow(), B);
    // C is now at hand at 250 ms but has to wait. B came on show at 250 rather than at 100, so its
    // 100 ms run to 350, not to 200.
    ASSERT_TRUE(p.animation->release());
    p.to(349);
    EXPECT_EQ(p.onShow(), B);
    p.to(350);
    EXPECT_EQ(p.onShow(), C);
}

TEST(AnimationPlayer, StopKeepsTheFrameAndDropsTheDecodeAndTheTimer) {
    Player p({{A, 100}, {B, 100}, {C, 100}}, 0);
    p.play();  // frame 1 is at hand at once
    // The hold comes after play() so that frame 1 has been delivered and only the request for
    // frame 2 is left waiting. Held earlier, the picture at 150 ms would still be A.
    p.animation->hold();
    p.to(150);
    ASSERT_EQ(p.animation->waiting(), 1u);  // frame 2, asked for when frame 1 went on show
    p.player.stop();
    EXPECT_EQ(p.animation->cancels, 1);
    // No timer may be left on the clock, or a later tick could still change the picture.
    EXPECT_EQ(p.clock.runningCount(), 0u);
    p.to(1000);
    EXPECT_EQ(p.onShow(), B);
    EXPECT_FALSE(p.player.playing());
}

TEST(AnimationPlayer, PlayingAnotherStopsTheFirstAtOnce) {
    Player p({{A, 100}, {B, 100}}, 0);
    p.animation->hold();
    p.play();
    // Delays of 30 ms are long enough to be kept as given, so D is due at 30 and C again at 60.
    auto other = std::make_shared<FakeAnimation>(std::vector<FakeAnimation::FakeFrame>{{C, 30}, {D, 30}}, 0);
    PicturePtr first = other->first();
    p.view.setPicture(first);
    p.player.play(first, other);
    EXPECT_EQ(p.animation->cancels, 1);
    // The cancelled request has left the queue, so there is nothing to deliver to a player that
    // has moved on.
    EXPECT_TRUE(p.animation->release() == false);
    p.to(30);
    EXPECT_EQ(p.onShow(), D);
    p.to(60);
    EXPECT_EQ(p.onShow(), C);
    EXPECT_EQ(p.animation->framesAlive(), 0);  // nothing of the first is held
}

// The player has no budget of its own here and streams, so the second play asks for frames 1 and 2
// again. Frame 0 is not in the list: it was handed to play() and is used again at 300 ms.
TEST(AnimationPlayer, StartsOverFromTheFirstFrameWithoutDecodingIt) {
    Player p({{A, 100}, {B, 100}, {C, 100}}, 2);
    p.play();
    p.to(300);
    EXPECT_EQ(p.onShow(), A);
    p.to(400);
    EXPECT_EQ(p.animation->asked, (std::vector<int>{1, 2, 1, 2}));
}

// The screen's ratio changes while an animation plays: every frame from then
// on, kept, read ahead or still to come, shows at the new ratio, none of them
// decoded again.
TEST(AnimationPlayer, FramesTakeANewRatioWithoutADecode) {
    for (const bool keeping : {false, true}) {
        SCOPED_TRACE(keeping ? "frames kept" : "frames streamed");
        VirtualClock clock;
        PictureView view{"Image1", nullptr};
        // With a budget of 0 the player streams; 1,048,576 bytes are far more than the 9,600 that
        // the two frames after the first need.
        MemoryBudget budget(keeping ? std::size_t(1) << 20 : 0);
        AnimationPlayer player(clock, view, budget);
        auto animation = std::make_shared<FakeAnimation>(
            std::vector<FakeAnimation::FakeFrame>{{A, 100}, {B, 100}, {C, 100}}, 2);
        player.play(animation->first(), animation);
        ASSERT_EQ(player.keepsFrames(), keeping);
        clock.advance(150);  // B on show, C ready
        // The change falls in the middle of B, so the checks below meet C, decoded before it, then
        // A from the start, then B and C of the second play.
        player.setPixelRatio(2);
        std::vector<std::uint32_t> shown;
        for (int at = 200; at <= 500; at += 100) {
            clock.advance(at - clock.now());
            shown.push_back(view.picture()->pixel(0, 0));
            EXPECT_DOUBLE_EQ(view.picture()->pixelRatio(), 2) << at;
            // The frames are 40 pixels wide; at a ratio of 2 they take up 20 pixels of the form.
            EXPECT_FLOAT_EQ(view.width(), 20 * kTwipsPerPixel) << at;
        }
        EXPECT_EQ(shown, (std::vector<std::uint32_t>{C, A, B, C}));
        // A stream's second 1 and 2 belong to its second play. A decode caused by the new ratio
        // would add to either list.
        EXPECT_EQ(animation->asked, (keeping ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 1, 2}));
    }
}

// Frames of 40 x 30 cost 4,800 bytes. Within its budget an animation keeps
// each frame as it comes and plays on from them: three plays of four frames
// ask for each frame after the first once. One that does not fit streams, as
// does one whose frames pass what the other holders leave.
TEST(AnimationPlayer, KeepsItsFramesWithinTheBudgetAndDecodesEachOnce) {
    constexpr std::size_t kFrame = 40 * 30 * 4;
    struct Case {
        const char* name;
        std::size_t total, others;
        bool keeps;
    };
    // The first frame is not counted, so four frames need 3 x 4,800 = 14,400 bytes. The first case
    // has exactly that and the second one byte less. In the third, 19,200 less the 4,801 held by
    // the clipboard leaves 14,399, again one byte short.
    for (const Case& c : {Case{"fits", 3 * kFrame, 0, true}, Case{"too small a budget", 3 * kFrame - 1, 0, false},
                          Case{"the clipboard's copy leaves too little", 4 * kFrame, kFrame + 1, false}}) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        PictureView view{"Image1", nullptr};
        MemoryBudget budget(c.total);
        // Held before play(), as the choice between keeping and streaming can be read as soon as
        // play() returns.
        budget.hold("clipboard", c.others);
        AnimationPlayer player(clock, view, budget);
        auto animation = std::make_shared<FakeAnimation>(
            std::vector<FakeAnimation::FakeFrame>{{A, 100}, {B, 100}, {C, 100}, {D, 100}}, 3);
        player.play(animation->first(), animation);
        EXPECT_EQ(player.keepsFrames(), c.keeps);
        // The three frames after the first kept, or the three a stream holds at most.
        EXPECT_EQ(budget.heldBy(AnimationPlayer::kHolder), 3 * kFrame);
        std::vector<std::uint32_t> shown;
        // Three plays of 400 ms end at 1,200 ms, so the thirteenth look finds D still there after
        // the end.
        for (int at = 0; at <= 1200; at += 100) {
            clock.advance(at - clock.now());
            shown.push_back(view.picture()->pixel(0, 0));
        }
        EXPECT_EQ(shown, (std::vector<std::uint32_t>{A, B, C, D, A, B, C, D, A, B, C, D, D}));
        const std::vector<int> once{1, 2, 3}, everyPlay{1, 2, 3, 1, 2, 3, 1, 2, 3};
        EXPECT_EQ(animation->asked, c.keeps ? once : everyPlay);
        EXPECT_FALSE(player.playing());
        // The end of the last play gives back the whole holding, though the last frame stays in
        // the view.
        EXPECT_EQ(budget.heldBy(AnimationPlayer::kHolder), 0u);
    }
}

// ---------------------------------------------------------------- In the viewer

// A viewer in /p listing the given GIFs, each 200 x 100 of three frames of
// 100 ms played for ever, and still.bmp; the ordered list holds them all.
struct Gifs {
    TestViewer t;
    std::map<std::string, std::shared_ptr<FakeAnimation>> animations;

    explicit Gifs(std::vector<std::string> gifs = {"a.gif"}) {
        t.s.files.addFolder("/p");
        t.s.files.addFolder("/q");
        // Colours run on from file to file: a.gif has 1, 2 and 3, b.gif has 4, 5 and 6. One pixel
        // thus tells both the file and the frame.
        std::uint32_t colour = 1;
        for (const std::string& n : gifs) {
            auto a = std::make_shared<FakeAnimation>(
                std::vector<FakeAnimation::FakeFrame>{{0xFF000000u | colour, 100}, {0xFF000000u | (colour + 1), 100},
                                                 {0xFF000000u | (colour + 2), 100}},
                0, 200, 100);
            colour += 3;
            t.s.files.addFile("/p/" + n);
            t.s.decoder.addAnimation("/p/" + n, a->first(), a);
            animations[n] = a;
        }
        t.s.files.addFile("/p/still.bmp");
        t.s.decoder.addPicture("/p/still.bmp", 300, 200, 0xFF123456u);
        t.s.files.setWorkingFolder("/p");
        // The files and the working folder are set up by now, since start() creates the viewer and
        // loads it.
        t.start(800 * 15, 600 * 15);
        gifs.push_back("still.bmp");
        t.form().FILE2.setItems(gifs);
    }
    Form1& f() { return t.form(); }
    // Opens a file by selecting it in the ordered list. The name has to be listed: for another,
    // find() gives the end, and the index would be one past the last item.
    void open(const std::string& name) {
        const auto& items = f().FILE2.items();
        f().FILE2.setListIndex(int(std::find(items.begin(), items.end(), name) - items.begin()));
    }
    std::uint32_t onShow() { return f().Image1.picture() ? f().Image1.picture()->pixel(0, 0) : 0; }
    void to(std::int64_t at) { t.s.clock.advance(at - t.s.clock.now()); }
};

TEST(AnimatedGif, PlaysInImage1AtItsZoomAndPlaceAndSCopiesTheFrameOnShow) {
    Gifs g;
    g.f().AHO.setValue(1);
    g.f().Combo1.setText("200%");
    g.open("a.gif");
    EXPECT_EQ(g.onShow(), 0xFF000001u);
    const float w = g.f().Image1.width(), h = g.f().Image1.height();
    const float left = g.f().Image1.left(), top = g.f().Image1.top();
    // 200 pixels at 15 twips each, doubled by the 200%, make 6,000 twips.
    EXPECT_FLOAT_EQ(w, 200 * 15 * 2);
    g.to(150);
    EXPECT_EQ(g.onShow(), 0xFF000002u);
    EXPECT_FLOAT_EQ(g.f().Image1.width(), w);
    EXPECT_FLOAT_EQ(g.f().Image1.height(), h);
    EXPECT_FLOAT_EQ(g.f().Image1.left(), left);
    EXPECT_FLOAT_EQ(g.f().Image1.top(), top);

    g.f().Picture2.setVisible(false);  // the window has the keys
    g.f().form.keyDown(code(Key::S));
    ASSERT_TRUE(g.t.s.clipboard.picture);
    // The very picture object on show is compared, not just its colours.
    EXPECT_EQ(g.t.s.clipboard.picture, g.f().Image1.picture());
    EXPECT_EQ(g.t.s.clipboard.picture->pixel(0, 0), 0xFF000002u);
    g.to(300);
    EXPECT_EQ(g.onShow(), 0xFF000001u);  // round again
}

TEST(AnimatedGif, ANewOpenStopsItAtOnceAndTheFrameStaysUntilThePictureComes) {
    Gifs g;
    g.open("a.gif");
    g.to(100);
    FakeAnimation& a = *g.animations["a.gif"];
    // Frame 2 was asked for and delivered when frame 1 went on show at 100 ms, so the hold first
    // catches the request made at 300.
    a.hold();
    g.to(200);  // frame 2 on show, frame 0 at hand, nothing asked for yet
    g.to(300);
    ASSERT_EQ(a.waiting(), 1u);  // frame 1 again
    // With the loader held too, the new picture cannot arrive while the clock runs on, which
    // leaves time to see that the old frame stays.
    g.t.s.loader.hold();
    g.open("still.bmp");
    EXPECT_EQ(a.cancels, 1);
    const std::uint32_t shown = g.onShow();
    g.to(2000);
    EXPECT_EQ(g.onShow(), shown);
    // The three are frames 1 and 2 of the first play and frame 1 of the second.
    EXPECT_EQ(a.asked.size(), 3u);  // nothing asked for since
    g.t.s.loader.release("/p/still.bmp");
    EXPECT_EQ(g.onShow(), 0xFF123456u);
}

TEST(AnimatedGif, AFolderChangeStopsIt) {
    Gifs g;
    g.open("a.gif");
    g.to(100);
    FakeAnimation& a = *g.animations["a.gif"];
    g.f().Dir1.setPath("/q");
    // Counted after the folder change and with no decode held, so only a stop explains that
    // nothing moves in the next 900 ms.
    const std::size_t asked = a.asked.size();
    const std::uint32_t shown = g.onShow();
    g.to(1000);
    EXPECT_EQ(a.asked.size(), asked);
    EXPECT_EQ(g.onShow(), shown);
}

TEST(AnimatedGif, TheSlideshowKeepsItsTimeAndEachStepPlaysTheNewGifFromItsStart) {
    Gifs g({"a.gif", "b.gif"});
    g.f().Command4.click();  // opens the file list's first entry; steps every 3 s
    ASSERT_TRUE(g.f().Timer4.enabled());
    struct Step {
        std::int64_t at;
        int index;  // in the ordered list
        std::uint32_t shows;
    };
    // The click opens a.gif from the file list, so the ordered list still has -1 selected. At
    // 2,950 ms the GIF is 250 ms into its tenth round of 300 and shows its third frame. The step
    // at 3,000 opens entry 0, a.gif again, the one at 6,000 opens b.gif and the one at 9,000
    // still.bmp.
    const Step steps[] = {{2950, -1, 0xFF000003u}, {3000, 0, 0xFF000001u}, {3100, 0, 0xFF000002u},
                              {6000, 1, 0xFF000004u}, {6100, 1, 0xFF000005u}, {9000, 2, 0xFF123456u}};
    for (const Step& m : steps) {
        g.to(m.at);
        EXPECT_EQ(g.f().FILE2.listIndex(), m.index) << "at " << m.at;
        EXPECT_EQ(g.onShow(), m.shows) << "at " << m.at;
    }
    const std::size_t asked = g.animations["b.gif"]->asked.size();
    // 11,000 ms is short of the next step at 12,000, so still.bmp is on show throughout and b.gif
    // must ask for nothing more.
    g.to(11000);
    EXPECT_EQ(g.animations["b.gif"]->asked.size(), asked);
}

}  // namespace
