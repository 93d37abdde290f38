// The frames of made GIF files as the animation hands them out, the GIF
// loaded as the viewer loads it: composed over the ones before by each
// disposal, transparency, the plays, the delays as written and a frame the
// file cuts short.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/gif_reader.h"
#include "imaging/picture_loader.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "qt/decode/qt_picture.h"
#include "qt/services/qt_scheduler.h"
#include "qt/widgets/qt_binding.h"
#include "support/fake_animation.h"
#include "support/gif_maker.h"
#include "support/post_box.h"
#include "support/test_viewer.h"

using namespace plix;
using namespace plix::test;

namespace {

// Colours 0 to 3 of the made files' palette, so a pixel written with index 2 must be read back as
// G.
constexpr std::uint32_t W = kGifPalette[0], R = kGifPalette[1], G = kGifPalette[2], B = kGifPalette[3];
// What pixelsOf puts for any pixel with zero alpha.
constexpr std::uint32_t T = 0;  // transparent

// The window's thread: what the workers post, run when the test waits; counted.
class CountingPostBox : public PostBox {
public:
    // Called on the workers' threads, hence the atomic count. It lets a test see that a task was
    // posted without running it.
    void post(std::function<void()> task) override {
        ++posts;
        PostBox::post(std::move(task));
    }
    std::atomic<int> posts{0};
};

// Members go in reverse order, so the loader ends before the decoder it was made with, then the
// budget, and the window they post to after them.
struct Fixture {
    QTemporaryDir dir;
    CountingPostBox window;
    std::unique_ptr<MemoryBudget> budget;  // the decoder's, made with it
    std::unique_ptr<qt::QtDecoder> decoder;
    std::unique_ptr<imaging::PictureLoader> loader;
    int files = 0;

    // Each call takes a new name (made-1.gif, made-2.gif), so one fixture can open several files
    // without one replacing another. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before the path is used.
    std::string write(const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.filePath(QString("made-%1.gif").arg(++files)).toStdString();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // As the viewer opens it: the loader decodes the first picture and brings the frames after it.
    AnimationPtr open(const std::vector<std::uint8_t>& bytes, std::size_t limitBytes = std::size_t(1) << 30) {
        // The loader was built on the decoder and the decoder on the budget, so they are taken
        // down in that order before the budget is replaced. An animation from an earlier open
        // should not be used after this.
        loader.reset();
        decoder.reset();
        budget = std::make_unique<MemoryBudget>(kReadAheadBytes);
        decoder = std::make_unique<qt::QtDecoder>(imaging::DecodeLimits(limitBytes), *budget);
        loader = std::make_unique<imaging::PictureLoader>(*decoder, window);
        return load(write(bytes));
    }
    // Null for a still picture as well as for a file that can't be read; a test that must tell
    // them apart has to look at the result's state itself.
    AnimationPtr load(const std::string& path) {
        std::optional<DecodeResult> result;
        loader->load(path, [&result](DecodeResult r) { result = std::move(r); });
        EXPECT_TRUE(window.runUntil([&] { return result.has_value(); })) << "the load never ended";
        return result ? result->animation : nullptr;
    }
    // Asks for the frame and waits until it is handed over on the "window's thread".
    std::optional<Frame> frame(IAnimation& a, int index) {
        // The outer optional tells that the frame was handed over; an empty inner one is the
        // animation's answer that the frame can't be shown.
        std::optional<std::optional<Frame>> got;
        a.frame(index, [&got](std::optional<Frame> f) { got = std::move(f); });
        EXPECT_TRUE(window.runUntil([&] { return got.has_value(); })) << "frame " << index << " was never handed over";
        // A frame that never came is also returned as none, but the expectation above has failed
        // the test by then.
        return got.value_or(std::nullopt);
    }
};

// Row by row; a transparent pixel as T, whatever colour it keeps.
std::vector<std::uint32_t> pixelsOf(const Picture& p) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            // The colour under a zero alpha has no meaning, so it is dropped to let whole rows be
            // compared for equality.
            const std::uint32_t v = p.pixel(x, y);
            px.push_back(v >> 24 == 0 ? T : v);
        }
    return px;
}

// A frame of one pixel placed on the screen; everything around it must come from the frames
// before.
GifFrame dot(int x, int y, std::uint8_t index, GifDisposal disposal = GifDisposal::None) {
    GifFrame f;
    f.left = x;
    f.top = y;
    f.width = f.height = 1;
    f.pixels = {index};
    f.disposal = disposal;
    return f;
}

// A 3 x 2 screen: all red, then a green dot at (1, 0) left as `disposal`
// says, then a blue dot at (2, 1).
GifRecipe threeDots(GifDisposal disposal) {
    GifRecipe s;
    s.width = 3;
    s.height = 2;
    // The size is set first because gifFill takes the recipe to make a frame that covers its
    // screen.
    s.frames = {gifFill(s, 1), dot(1, 0, 2, disposal), dot(2, 1, 3)};
    return s;
}

struct ComposeCase {
    const char* name;
    GifRecipe gif;
    std::vector<std::vector<std::uint32_t>> frames;  // from the second on, row by row
};

GifRecipe transparentOver() {
    GifRecipe s = threeDots(GifDisposal::None);
    s.frames[1] = gifFill(s, 0);
    // Index 0 is the transparent one, so only (1, 0) is drawn and the red of the first frame must
    // show through at the other five pixels.
    s.frames[1].pixels = {0, 2, 0, 0, 0, 0};
    s.frames[1].transparent = 0;
    s.frames.resize(2);
    return s;
}

GifRecipe transparentFirst() {
    GifRecipe s = threeDots(GifDisposal::None);
    // Here the first frame itself is mostly transparent: only (1, 0) is red. The green dot then
    // lands on a transparent pixel, giving T R T T T G.
    s.frames[0].pixels = {0, 1, 0, 0, 0, 0};
    s.frames[0].transparent = 0;
    s.frames[1] = dot(2, 1, 2);
    s.frames.resize(2);
    return s;
}

class Compose : public testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, EachFrameIsTheWholeScreenOverTheOnesBefore) {
    const ComposeCase& c = GetParam();
    Fixture fx;
    AnimationPtr a = fx.open(makeGif(c.gif));
    ASSERT_TRUE(a);
    // The first picture comes with the load and is not in the expected list, so the file has one
    // frame more.
    ASSERT_EQ(a->frameCount(), int(c.frames.size()) + 1);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        // Frame 0 is the first picture, so entry i of the list is frame i + 1.
        std::optional<Frame> f = fx.frame(*a, int(i) + 1);
        ASSERT_TRUE(f && f->picture) << "frame " << i + 1;
        // Even a dot of one pixel must come back as the whole screen.
        EXPECT_EQ(f->picture->width(), c.gif.width);
        EXPECT_EQ(f->picture->height(), c.gif.height);
        EXPECT_EQ(pixelsOf(*f->picture), c.frames[i]) << "frame " << i + 1;
        // The cast holds because the fixture's decoder is the Qt one. Only these two formats are
        // accepted for a frame.
        const QImage::Format format = static_cast<const qt::QtPicture&>(*f->picture).image().format();
        EXPECT_TRUE(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) << format;
    }
}

// Six values are the two rows of three. The disposal of the green dot acts only once it has been
// shown, so the first three cases agree on the second frame and differ on the third at (1, 0): G
// when left, W when cleared to the background, R when the state before it is put back.
INSTANTIATE_TEST_SUITE_P(
    Gif, Compose,
    testing::Values(ComposeCase{"LeftInPlace", threeDots(GifDisposal::None), {{R, G, R, R, R, R}, {R, G, R, R, R, B}}},
                    ComposeCase{"RestoredToBackground", threeDots(GifDisposal::Background),
                                {{R, G, R, R, R, R}, {R, W, R, R, R, B}}},
                    ComposeCase{"RestoredToPrevious", threeDots(GifDisposal::Previous),
                                {{R, G, R, R, R, R}, {R, R, R, R, R, B}}},
                    ComposeCase{"TransparentOverOpaque", transparentOver(), {{R, G, R, R, R, R}}},
                    ComposeCase{"OpaqueOverTransparent", transparentFirst(), {{T, R, T, T, T, G}}}),
    [](const testing::TestParamInfo<ComposeCase>& i) { return std::string(i.param.name); });

// The packed GIFs the benchmark plays: stripes and noise whose codes grow to
// 12 bits and fill the table more than once decode as the plain ones.
TEST(GifAnimation, PackedCodesDecodeAsPlainOnes) {
    GifRecipe s;
    s.width = 200;
    s.height = 150;
    // A fixed seed makes the same noise in each run; the unsigned product wraps, which is well
    // defined.
    std::uint32_t seed = 12345;
    for (int f = 0; f < 3; ++f) {
        GifFrame frame = gifFill(s, 0);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Diagonal bands 16 pixels wide that move 4 pixels a frame: at x 12, y 0 the first
                // frame gives 12 / 16 = 0 and the second 16 / 16 = 1.
                const int stripe = (x + y + 4 * f) / 16 % 4;
                // The upper 75 rows are stripes, which pack well; the lower 75 are noise of two
                // bits, which keeps adding new codes to the table.
                frame.pixels[std::size_t(y * s.width + x)] = std::uint8_t(y < 75 ? stripe : seed >> 16 & 3);
            }
        s.frames.push_back(std::move(frame));
    }
    GifRecipe packed = s;
    packed.packed = true;
    // Shows that packing really took place, or the comparison below would prove little.
    EXPECT_LT(makeGif(packed).size(), makeGif(s).size());
    // Two fixtures, because opening a second file in one replaces the loader and decoder the first
    // animation came from.
    Fixture plainFx, packedFx;
    AnimationPtr a = plainFx.open(makeGif(s)), b = packedFx.open(makeGif(packed));
    ASSERT_TRUE(a && b);
    for (int i = 1; i < 3; ++i) {
        std::optional<Frame> fa = plainFx.frame(*a, i), fb = packedFx.frame(*b, i);
        ASSERT_TRUE(fa && fb);
        EXPECT_EQ(pixelsOf(*fa->picture), pixelsOf(*fb->picture)) << "frame " << i;
    }
}

TEST(GifAnimation, PlaysAsBrowsersReadTheLoopCount) {
    struct Case {
        std::optional<int> loops;
        int plays;
    };
    // A written count is the repeats after the first play, so 1 gives 2 plays and 3 gives 4. Zero,
    // endless in a GIF, stays 0, and a file without a count plays once.
    for (const Case& c : {Case{std::nullopt, 1}, Case{0, 0}, Case{1, 2}, Case{3, 4}}) {
        Fixture fx;
        GifRecipe s = threeDots(GifDisposal::None);
        s.loops = c.loops;
        AnimationPtr a = fx.open(makeGif(s));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->plays(), c.plays) << "loop count " << c.loops.value_or(-1);
    }
}

TEST(GifAnimation, DelaysAreThoseTheFileWrites) {
    Fixture fx;
    GifRecipe s = threeDots(GifDisposal::None);
    s.frames.push_back(dot(0, 1, 2));
    s.frames[0].delayCs = 5;
    s.frames[1].delayCs = 1;
    s.frames[2].delayCs = 0;
    s.frames[3].delayCs = 250;
    AnimationPtr a = fx.open(makeGif(s));
    ASSERT_TRUE(a);
    // Files write hundredths of a second, so 5 becomes 50 ms. The first delay comes from the
    // animation, since frame 0 is not asked for.
    EXPECT_EQ(a->firstDelayMs(), 50);
    std::vector<int> delays;
    // A frame that fails gives the delay of an empty Frame, so the comparison below shows it
    // without a crash.
    for (int i = 1; i < 4; ++i) delays.push_back(fx.frame(*a, i).value_or(Frame{}).delayMs);
    // Short delays are passed on unchanged: 1 stays 10 ms and 0 stays 0, with no minimum put in
    // here.
    EXPECT_EQ(delays, (std::vector<int>{10, 0, 2500}));
}

TEST(GifAnimation, AFrameTheFileCutsShortIsDamaged) {
    GifRecipe s;
    s.width = s.height = 20;
    s.frames = {gifFill(s, 1), gifFill(s, 2), gifFill(s, 3)};
    for (std::size_t cut : {4u, 60u}) {  // just the trailer and a little, half the third frame's data
        Fixture fx;
        std::vector<std::uint8_t> bytes = makeGif(s);
        bytes.resize(bytes.size() - cut);
        AnimationPtr a = fx.open(bytes);
        ASSERT_TRUE(a);
        // The third frame still counts, as only its end is missing; the damage shows when it is
        // read.
        EXPECT_EQ(a->frameCount(), 3);
        std::optional<Frame> second = fx.frame(*a, 1);
        ASSERT_TRUE(second);
        // The last pixel of the second frame, so it was decoded to its end and the cut did not
        // reach back to it.
        EXPECT_EQ(second->picture->pixel(19, 19), G);
        // A damaged frame is handed over as none rather than half drawn, even when only its last
        // few bytes are missing.
        EXPECT_FALSE(fx.frame(*a, 2)) << "cut by " << cut;
    }
}

TEST(GifAnimation, StartsOverWhenAnEarlierFrameIsAskedFor) {
    Fixture fx;
    AnimationPtr a = fx.open(makeGif(threeDots(GifDisposal::None)));
    ASSERT_TRUE(a);
    ASSERT_TRUE(fx.frame(*a, 1));
    ASSERT_TRUE(fx.frame(*a, 2));
    // Frames are composed onward from the ones before, so going back means composing again from
    // the start.
    std::optional<Frame> again = fx.frame(*a, 1);
    ASSERT_TRUE(again);
    // The last pixel must be red again: a blue one would be left over from frame 2.
    EXPECT_EQ(pixelsOf(*again->picture), (std::vector<std::uint32_t>{R, G, R, R, R, R}));
}

TEST(GifAnimation, NoneForAStillOrAnotherFile) {
    Fixture fx;
    GifRecipe one = threeDots(GifDisposal::None);
    one.frames.resize(1);
    EXPECT_FALSE(fx.open(makeGif(one)));
    // Six bytes that begin like a BMP and hold no picture.
    EXPECT_FALSE(fx.open({'B', 'M', 0, 0, 0, 0}));
    // A missing file must still end the load with a result, or load itself would report that it
    // never ended.
    EXPECT_FALSE(fx.load(fx.dir.filePath("missing.gif").toStdString()));
}

// The first picture and two frames beside it must fit in one decode's limit;
// a GIF with a larger screen is shown still. A frame of another size than the
// first picture ends the animation before it.
TEST(GifAnimation, PlaysOnlyWithinTheDecodeLimitAndAtTheFirstPicturesSize) {
    GifRecipe s;
    s.width = 100;
    s.height = 50;
    s.frames = {gifFill(s, 1), gifFill(s, 2)};
    // Four bytes a pixel make 20,000 bytes, so the limit lies at 60,000: it plays there and not at
    // 59,999.
    const std::size_t frame = 100 * 50 * 4;
    Fixture fx;
    EXPECT_TRUE(fx.open(makeGif(s), 3 * frame));
    EXPECT_FALSE(fx.open(makeGif(s), 3 * frame - 1));
    const imaging::DecodeLimits gib(std::size_t(1) << 30);
    // 8000 x 8000 takes 256,000,000 bytes a frame and 768,000,000 for three, under the
    // 1,073,741,824 of the limit.
    EXPECT_TRUE(gib.gifMayPlay(8000, 8000));
    // Three of these need 1,200,000,000 bytes, just over the limit.
    EXPECT_FALSE(gib.gifMayPlay(10000, 10000));
    // The largest screen a GIF can name: three frames take over 51 thousand million bytes, which
    // would wrap in 32 bits and might seem to fit.
    EXPECT_FALSE(gib.gifMayPlay(65535, 65535)) << "no overflow";

    const std::vector<std::uint8_t> bytes = makeGif(s);
    const auto source = std::make_shared<imaging::MemoryBytes>(bytes.data(), bytes.size());
    imaging::GifLayout layout = imaging::readGifLayout(*source);
    // Checked before the layout is moved into the frames below; it must not be read after that.
    ASSERT_TRUE(layout.valid && layout.frames() >= 2);
    // Built by hand with a first picture of 100 x 51 while the file's screen is 100 x 50, to get
    // the mismatch without a special file.
    imaging::GifFrames other(source, std::move(layout), std::make_unique<imaging::GifFrameDecoder>(*source), 0, 100, 51,
                             std::make_shared<qt::QtPictures>(), 1.0);
    EXPECT_FALSE(other.read(1, imaging::DecodeStop::never())) << "a frame of another size than the first picture";
}

TEST(GifAnimation, ACancelledOrDroppedFrameIsNeverHandedOver) {
    Fixture fx;
    AnimationPtr a = fx.open(makeGif(threeDots(GifDisposal::None)));
    ASSERT_TRUE(a);
    int handed = 0;
    const int postsBefore = fx.window.posts;
    const IAnimation::Ticket t = a->frame(1, [&handed](std::optional<Frame>) { ++handed; });
    // Cancelled at once, whether or not the worker has begun on it.
    a->cancel(t);
    a->frame(2, [&handed](std::optional<Frame>) { ++handed; });
    // The loop waits for the post without running it, as runUntil would hand the frame over. The
    // deadline ends it if nothing is posted.
    const auto deadline = std::chrono::steady_clock::now() + PostBox::kDeadline;
    while (fx.window.posts == postsBefore && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(fx.window.posts, postsBefore) << "frame 2 was never read";
    a.reset();  // the frame read is on its way to the window's thread
    fx.window.runPosted();
    // Covers both ways: the first callback was cancelled by its ticket, the second lost its
    // animation while its task was waiting to run.
    EXPECT_EQ(handed, 0);
}

// The loader hands a GIF of several frames over with its animation, whose
// frames then come through the window's event loop.
TEST(GifAnimation, ComesWithTheLoadersResultForAGifOfSeveralFrames) {
    // Used only to write the files; the loader here is a separate one that posts to Qt's event
    // loop instead of the test's box.
    Fixture fx;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    qt::QtScheduler window;
    imaging::PictureLoader loader(decoder, window);
    GifRecipe still = threeDots(GifDisposal::None);
    still.frames.resize(1);
    const struct {
        GifRecipe gif;
        bool animated;
    } cases[] = {{threeDots(GifDisposal::None), true}, {still, false}};
    for (const auto& c : cases) {
        const std::string path = fx.write(makeGif(c.gif));
        std::optional<DecodeResult> result;
        loader.load(path, [&result](DecodeResult r) { result = std::move(r); });
        // qWaitFor runs the event loop while it waits, without which the posted result would not
        // arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        ASSERT_EQ(result->state, DecodeState::Loaded);
        // A still loads just as well, only without an animation.
        ASSERT_EQ(result->animation != nullptr, c.animated);
        if (!c.animated) continue;
        EXPECT_EQ(result->animation->frameCount(), 3);
        std::optional<std::optional<Frame>> frame;
        // Frame 2 is asked for without frame 1, yet the green dot of frame 1 must be in it.
        result->animation->frame(2, [&frame](std::optional<Frame> f) { frame = std::move(f); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.has_value(); }, 20000));
        ASSERT_TRUE(*frame);
        EXPECT_EQ(pixelsOf(*(*frame)->picture), (std::vector<std::uint32_t>{R, G, R, R, R, B}));
    }
}

// The real window draws each frame as the player puts it into Image1.
TEST(GifAnimation, TheWindowShowsEachFrameInTurn) {
    TestViewer t;
    auto animation = std::make_shared<FakeAnimation>(
        std::vector<FakeAnimation::FakeFrame>{{0xFFFF0000u, 100}, {0xFF00FF00u, 100}, {0xFF0000FFu, 100}}, 0, 64, 48);
    t.s.files.addFolder("/p");
    t.s.files.addFile("/p/a.gif");
    t.s.decoder.addAnimation("/p/a.gif", animation->first(), animation);
    t.s.files.setWorkingFolder("/p");
    t.start(800 * 15, 600 * 15);
    qt::WindowBinding window(t.form().form, t.s.exit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.mainWindow()));
    // Choosing the first file in the list makes the viewer load and show it.
    t.form().File1.setListIndex(0);
    QWidget* image = window.widgetOf(t.form().Image1);
    ASSERT_TRUE(image);
    // The first colour stands again at the end: after the third frame the animation starts over.
    for (const std::uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u}) {
        const QImage shown = image->grab().toImage();
        ASSERT_EQ(shown.size(), QSize(64, 48));
        EXPECT_EQ(shown.pixel(10, 10), colour) << t.s.clock.now() << " ms";
        // The clock is a fake one, so the 100 ms of each frame pass at once and the next frame is
        // due exactly then.
        t.s.clock.advance(100);
    }
}

}  // namespace
