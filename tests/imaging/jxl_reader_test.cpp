// The JPEG XL reader without a toolkit, against libjxl's own decode of the
// same files: every kind of still under any name, upright once, colours
// turned into sRGB, animations frame by frame with their delays and loops,
// and files cut short, damaged or declaring a size past the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/decoder.h"
#include "imaging/jxl_reader.h"
#include "support/jxl_maker.h"
#include "support/temp_dir.h"

using namespace plix;
using namespace plix::imaging;
using plix::test::JxlRecipe;
using plix::test::JxlReference;
using Bytes = std::vector<std::uint8_t>;

namespace {

using test::write;

std::uint32_t swapRedAndBlue(std::uint32_t p) { return (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16; }

// Colour management that tells whether it was used: its conversion swaps red
// and blue, and notes any pixel handed to it that is not opaque.
class SwappingProfiles : public IColourProfiles {
public:
    class Swap : public IColourTransform {
    public:
        explicit Swap(const SwappingProfiles& owner) : owner_(owner) {}
        void toSrgb(std::uint32_t* pixels, int width, int height, int stride) const override {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    std::uint32_t& p = pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
                    if (p >> 24 != 0xFF) owner_.notOpaque = true;
                    p = swapRedAndBlue(p);
                }
        }

    private:
        const SwappingProfiles& owner_;
    };
    std::shared_ptr<const IColourTransform> fromIcc(const unsigned char*, std::size_t size) const override {
        if (size > 0) ++profiles;
        return std::make_shared<Swap>(*this);
    }
    mutable int profiles = 0;
    mutable bool notOpaque = false;
};

struct TestDecoder {
    explicit TestDecoder(DecodeLimits limits = DecodeLimits())
        : profiles(std::make_shared<SwappingProfiles>()), budget(kReadAheadBytes),
          decoder(limits, budget, 1.0, {}, std::make_shared<PixelPictures>(), profiles) {}
    std::shared_ptr<SwappingProfiles> profiles;
    MemoryBudget budget;
    Decoder decoder;
};

std::uint32_t premultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    auto c = [a](std::uint32_t v) { return (v * a + 127) / 255; };
    return a << 24 | c(p >> 16 & 0xFF) << 16 | c(p >> 8 & 0xFF) << 8 | c(p & 0xFF);
}

// How many of the picture's pixels (premultiplied, as held) differ by more
// than a step from the reference frame's, with `colour` applied to it; the
// first in *first.
int mismatches(const Picture& picture, const JxlReference& ref, int frame, std::string* first,
               std::uint32_t (*colour)(std::uint32_t) = nullptr) {
    const auto* held = dynamic_cast<const PixelPicture*>(&picture);
    if (!held) return -1;
    int bad = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const std::uint32_t want = premultiplied(colour ? colour(ref.at(frame, x, y)) : ref.at(frame, x, y));
            const std::uint32_t got = held->pixels().row(y)[x];
            bool near = true;
            for (int shift = 0; shift < 32; shift += 8)
                near = near && std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) <= 1;
            if (near || bad++ > 0) continue;
            *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) + ", not " +
                     std::to_string(want);
        }
    return bad;
}

bool anyClear(const JxlReference& ref, int frame) {
    return std::any_of(ref.frames[std::size_t(frame)].begin(), ref.frames[std::size_t(frame)].end(),
                       [](std::uint32_t p) { return p >> 24 != 0xFF; });
}

}  // namespace

TEST(JxlReader, DecodesEveryKindAsLibjxlItselfDoesWhateverTheName) {
    test::TempDir dir("jxl");
    TestDecoder t;
    struct Case {
        const char* name;
        JxlRecipe recipe;
    };
    const Case cases[] = {
        {"lossless", {}},
        {"lossy", {.lossless = false}},
        {"grey", {.grey = true}},
        {"lossless with alpha", {.alpha = true}},
        {"lossy with alpha", {.lossless = false, .alpha = true}},
        {"grey with alpha", {.grey = true, .alpha = true}},
        {"in the container", {.lossless = false, .container = true}},
        {"mirrored", {.orientation = 2}},
        {"half a turn, lossy, with alpha", {.lossless = false, .alpha = true, .orientation = 3}},
        {"turned about the diagonal", {.orientation = 5}},
        {"a quarter clockwise", {.orientation = 6}},
        {"a quarter anticlockwise, lossy", {.lossless = false, .orientation = 8}},
        {"several groups, each on a thread", {.width = 700, .height = 300, .lossless = false}},
        {"several groups, turned, with alpha", {.width = 300, .height = 600, .alpha = true, .orientation = 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = test::makeJxl(c.recipe);
        const JxlReference ref = test::libjxlDecode(bytes);
        ASSERT_EQ(ref.frames.size(), 1u);
        ASSERT_EQ(ref.width, c.recipe.orientation >= 5 ? c.recipe.height : c.recipe.width) << "the file is not turned";
        for (const char* name : {"k.jpg", "k.bmp", "k.acg"}) {
            SCOPED_TRACE(name);
            const DecodeResult r = t.decoder.decodeFile(write(dir.file(name), bytes));
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            // Upright once: libjxl's own decode turns the picture by its orientation.
            ASSERT_EQ(r.picture->width(), ref.width);
            ASSERT_EQ(r.picture->height(), ref.height);
            std::string first;
            EXPECT_EQ(mismatches(*r.picture, ref, 0, &first), 0) << first;
            EXPECT_EQ(dynamic_cast<const PixelPicture&>(*r.picture).pixels().opaque, !anyClear(ref, 0));
        }
    }
    EXPECT_EQ(t.profiles->profiles, 0) << "a picture in sRGB needs no conversion";
}

// Colours in another space than sRGB are turned into it: by the decoder
// where it may choose the pixels' space (a lossy file), else through the
// profile of the pixels it gives, which takes opaque pixels, the alpha kept
// aside.
TEST(JxlReader, ColoursInAnotherSpaceAreTurnedIntoSrgb) {
    test::TempDir dir("jxl");
    struct Case {
        const char* name;
        JxlRecipe recipe;
        bool converted;
    };
    const Case cases[] = {
        {"Display P3, lossless", {.displayP3 = true}, true},
        {"Display P3, lossless, with alpha, turned", {.alpha = true, .orientation = 6, .displayP3 = true}, true},
        {"Display P3, lossy: the decoder gives sRGB", {.lossless = false, .displayP3 = true}, false},
        {"sRGB, lossless", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDecoder t;
        const Bytes bytes = test::makeJxl(c.recipe);
        const JxlReference ref = test::libjxlDecode(bytes);
        ASSERT_EQ(ref.frames.size(), 1u);
        const DecodeResult r = t.decoder.decodeFile(write(dir.file("p.jxl"), bytes));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        EXPECT_EQ(t.profiles->profiles, c.converted ? 1 : 0);
        std::string first;
        EXPECT_EQ(mismatches(*r.picture, ref, 0, &first, c.converted ? swapRedAndBlue : nullptr), 0) << first;
        EXPECT_FALSE(t.profiles->notOpaque);
    }
}

TEST(JxlReader, AnAnimationPlaysItsFramesWithTheirDelaysAndLoops) {
    test::TempDir dir("jxl");
    struct Case {
        const char* name;
        JxlRecipe recipe;
        std::vector<int> delaysMs;
    };
    const Case cases[] = {
        {"three frames, played three times",
         {.ticks = {10, 25, 7}, .ticksPerSecond = 100, .loops = 3},
         {100, 250, 70}},
        // A frame of no duration is drawn with the one after it.
        {"four frames, one of no time, lossy, with alpha, turned, for ever",
         {.lossless = false, .alpha = true, .orientation = 6, .ticks = {1, 2, 0, 3}, .ticksPerSecond = 40},
         {25, 50, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDecoder t;
        const Bytes bytes = test::makeJxl(c.recipe);
        const JxlReference ref = test::libjxlDecode(bytes);
        const int count = int(c.delaysMs.size());
        ASSERT_EQ(int(ref.frames.size()), count);
        const std::string path = write(dir.file("a.jpg"), bytes);
        const Decoded d = t.decoder.decodeWithFrames(path, DecodeStop::never());
        ASSERT_EQ(d.result.state, DecodeState::Loaded) << d.result.error;
        std::string first;
        EXPECT_EQ(mismatches(*d.result.picture, ref, 0, &first), 0) << first;
        ASSERT_TRUE(d.frames);
        EXPECT_EQ(d.frames->frameCount(), count);
        EXPECT_EQ(d.frames->plays(), int(c.recipe.loops));
        EXPECT_EQ(d.frames->firstDelayMs(), c.delaysMs[0]);
        // In turn, then from the start again, as the animation loops.
        for (const int index : {1, 2, 3, 1, 2}) {
            if (index >= count) continue;
            SCOPED_TRACE(index);
            const std::optional<Frame> frame = d.frames->read(index, DecodeStop::never());
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->delayMs, c.delaysMs[std::size_t(index)]);
            ASSERT_EQ(frame->picture->width(), ref.width);
            EXPECT_EQ(mismatches(*frame->picture, ref, index, &first), 0) << first;
        }
        // A frame further on, the ones before it passed over.
        const Decoded again = t.decoder.decodeWithFrames(path, DecodeStop::never());
        ASSERT_TRUE(again.frames);
        const std::optional<Frame> last = again.frames->read(count - 1, DecodeStop::never());
        ASSERT_TRUE(last);
        EXPECT_EQ(mismatches(*last->picture, ref, count - 1, &first), 0) << first;
        // A still picture's decode has no frames.
        EXPECT_FALSE(t.decoder.decodeWithFrames(write(dir.file("s.jpg"), test::makeJxl({})), DecodeStop::never()).frames);
    }
}

TEST(JxlReader, RefusesFilesCutShortDamagedOrDeclaringTooMuch) {
    test::TempDir dir("jxl");
    TestDecoder t(DecodeLimits::mebibytes(64));
    const Bytes still = test::makeJxl({.width = 300, .height = 200, .lossless = false});
    const Bytes animation = test::makeJxl({.width = 60, .height = 40, .ticks = {5, 5, 5}});
    Bytes damaged = still;
    for (std::size_t i = damaged.size() / 4; i < damaged.size(); i += 7) damaged[i] = std::uint8_t(damaged[i] * 31 + 17);
    struct Case {
        const char* name;
        Bytes bytes;
        DecodeFailure failure;
    };
    const Case cases[] = {
        {"the signature alone", {0xFF, 0x0A}, DecodeFailure::Unreadable},
        {"cut in its header", Bytes(still.begin(), still.begin() + 12), DecodeFailure::Unreadable},
        {"cut halfway", Bytes(still.begin(), still.begin() + std::ptrdiff_t(still.size() / 2)), DecodeFailure::Unreadable},
        {"cut in its last bytes", Bytes(still.begin(), still.end() - 3), DecodeFailure::Unreadable},
        {"cut in its first frame", Bytes(animation.begin(), animation.begin() + 40), DecodeFailure::Unreadable},
        {"scrambled after its header", damaged, DecodeFailure::Unreadable},
        {"declaring 60000 x 60000", test::jxlDeclaring(60000, 60000), DecodeFailure::Refused},
        {"declaring a side past the largest", test::jxlDeclaring(70000, 1), DecodeFailure::Refused},
        {"declaring more than the limit with the decoder's memory", test::jxlDeclaring(2000, 2000), DecodeFailure::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = t.decoder.decodeFile(write(dir.file("bad.jpg"), c.bytes));
        EXPECT_EQ(r.state, DecodeState::Failed);
        EXPECT_EQ(r.failure, c.failure) << r.error;
    }
    // An animation cut in its last frame shows its first; the frame cut short cannot be read.
    const Bytes cut(animation.begin(), animation.end() - 10);
    const Decoded d = t.decoder.decodeWithFrames(write(dir.file("cut.jxl"), cut), DecodeStop::never());
    ASSERT_EQ(d.result.state, DecodeState::Loaded) << d.result.error;
    if (d.frames) {
        EXPECT_TRUE(d.frames->read(1, DecodeStop::never()));
        EXPECT_FALSE(d.frames->read(2, DecodeStop::never()));
    }
    // A stopped decode ends as stopped.
    DecodeStop stop;
    stop.cancel();
    EXPECT_EQ(t.decoder.decodeWithFrames(write(dir.file("s.jxl"), still), stop).result.failure, DecodeFailure::Stopped);
}

// The picture the window waits for takes the machine's cores, up to the cap;
// one read ahead (its first part alone asked for) takes two whatever the
// machine, so that the pictures read ahead side by side leave cores for it.
TEST(JxlReader, ThePictureWaitedForGetsTheMachinesThreadsOneReadAheadTwo) {
    DecodeLimits limits;
    PixelPool pixels(std::size_t{1} << 20);
    const Viewport view{};
    struct Case {
        const char* open;
        std::optional<FirstPart> first;
        unsigned cores;
        int threads;
    };
    const Case cases[] = {
        {"shown, its first part then the whole", FirstPart{view, FirstPart::Mode::ThenWhole}, 64, kJxlMostThreads},
        {"shown, its part already at hand", std::nullopt, 64, kJxlMostThreads},
        {"shown on a machine of six cores", FirstPart{view, FirstPart::Mode::ThenWhole}, 6, 5},
        {"shown on a machine of two", std::nullopt, 2, kJxlAheadThreads},
        {"shown where the machine's cores are unknown", std::nullopt, 0, kJxlAheadThreads},
        {"read ahead", FirstPart{view, FirstPart::Mode::Alone}, 16, kJxlAheadThreads},
        {"read ahead on a machine of six", FirstPart{view, FirstPart::Mode::Alone}, 6, kJxlAheadThreads},
        {"a part alone where quicker", FirstPart{view, FirstPart::Mode::AloneIfQuicker}, 16, kJxlAheadThreads},
    };
    for (const Case& c : cases) {
        const ReadSettings settings{limits, pixels, 1.0, false, c.first, nullptr};
        EXPECT_EQ(jxlDecodeThreads(settings, c.cores), c.threads) << c.open;
    }
}
