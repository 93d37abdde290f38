// The PNG reader without a toolkit, against libspng's own decode of the same
// files: every colour type and depth under any name, the profile and the
// orientation applied, the part shown first, animated files playing their
// frames, and damaged, cut and hostile files refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/decoder.h"
#include "imaging/orientation.h"
#include "support/plain_decoder.h"
#include "support/png_maker.h"
#include "support/reference_pixels.h"
#include "support/temp_dir.h"

using namespace plix;
using namespace plix::imaging;
using plix::test::PngBytes;
using plix::test::PngRecipe;

namespace {

using test::held;
using test::mismatches;
using test::premultiplied;
using test::write;

// A made-up profile, and the colour management that knows it: its colours
// go round (red from green, green from blue, blue from red).
const PngBytes kProfile(300, 0x5A);

std::uint32_t roundTheColours(std::uint32_t p) {
    return (p & 0xFF000000u) | (p & 0xFF00) << 8 | (p & 0xFF) << 8 | (p >> 16 & 0xFF);
}

class RoundProfiles : public IColourProfiles {
    class Round : public IColourTransform {
    public:
        void toSrgb(std::uint32_t* pixels, int width, int height, int stride) const override {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    std::uint32_t& p = pixels[std::ptrdiff_t(y) * stride + x];
                    EXPECT_EQ(p >> 24, 0xFFu) << "the colour's conversion takes opaque pixels";
                    p = roundTheColours(p);
                }
        }
    };

public:
    std::shared_ptr<const IColourTransform> fromIcc(const unsigned char* icc, std::size_t size) const override {
        if (PngBytes(icc, icc + size) != kProfile) return nullptr;
        return std::make_shared<Round>();
    }
};

struct ColourDecoder : private test::BudgetFirst, public Decoder {
    explicit ColourDecoder(DecodeLimits limits = DecodeLimits())
        : test::BudgetFirst(kReadAheadBytes),
          Decoder(limits, budget, 1.0, {}, std::make_shared<PixelPictures>(), std::make_shared<RoundProfiles>()) {}
};

// libspng's own decode: its size and every pixel, premultiplied as the window's are.
struct Reference : test::ReferencePixels {
    explicit Reference(const PngBytes& file, bool profile = false) {
        const PngBytes rgba = test::spngDecode(file, width, height);
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
            std::uint32_t p = std::uint32_t(rgba[i + 3]) << 24 | std::uint32_t(rgba[i]) << 16 |
                              std::uint32_t(rgba[i + 1]) << 8 | rgba[i + 2];
            if (profile) p = roundTheColours(p);
            opaque = opaque && p >> 24 == 0xFF;
            pixels.push_back(premultiplied(p));
        }
    }
    bool opaque = true;
};

struct Shown {
    std::vector<PicturePtr> parts;
    Decoded decoded;
};

Shown decode(Decoder& decoder, const std::string& path, const std::optional<FirstPart>& first = std::nullopt) {
    Shown shown;
    shown.decoded = decoder.decodeWithFrames(path, DecodeStop::never(), first,
                                             [&shown](PicturePtr p) { shown.parts.push_back(std::move(p)); });
    return shown;
}

// The window of 20 x 15 pixels, at 100 %, with the pan bars at x and y.
Viewport window(int panX, int panY) { return {false, 1.0, panX, panY, 20 * kTwipsPerPixel, 15 * kTwipsPerPixel}; }

}  // namespace

TEST(PngReader, EveryColourTypeAndDepthDecodesAsLibspngItselfDoesWhateverTheName) {
    test::TempDir dir("png");
    ColourDecoder decoder;
    struct Kind {
        const char* name;
        PngRecipe recipe;
    };
    const Kind kinds[] = {
        {"RGBA", {.width = 61, .height = 40}},
        {"RGB", {.width = 50, .height = 33, .colourType = SPNG_COLOR_TYPE_TRUECOLOR}},
        {"RGB with a transparent colour", {.width = 50, .height = 33, .colourType = SPNG_COLOR_TYPE_TRUECOLOR, .transparency = true}},
        {"grey", {.width = 37, .height = 20, .colourType = SPNG_COLOR_TYPE_GRAYSCALE}},
        {"grey, 16-bit", {.width = 37, .height = 20, .colourType = SPNG_COLOR_TYPE_GRAYSCALE, .bitDepth = 16}},
        {"grey and alpha", {.width = 30, .height = 25, .colourType = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA}},
        {"RGBA, 16-bit", {.width = 45, .height = 31, .bitDepth = 16}},
        {"RGB, 16-bit, a transparent colour", {.width = 45, .height = 31, .colourType = SPNG_COLOR_TYPE_TRUECOLOR, .bitDepth = 16, .transparency = true}},
        {"palette", {.width = 40, .height = 30, .colourType = SPNG_COLOR_TYPE_INDEXED}},
        {"palette with alphas", {.width = 40, .height = 30, .colourType = SPNG_COLOR_TYPE_INDEXED, .transparency = true}},
        {"interlaced RGBA", {.width = 43, .height = 29, .interlaced = true}},
        {"interlaced palette", {.width = 43, .height = 29, .colourType = SPNG_COLOR_TYPE_INDEXED, .interlaced = true}},
    };
    for (const Kind& k : kinds) {
        const PngBytes bytes = test::makePng(k.recipe);
        const Reference ref(bytes);
        ASSERT_FALSE(ref.pixels.empty()) << k.name;
        for (const char* name : {"k.jpg", "k.bmp", "k.acg"}) {
            SCOPED_TRACE(std::string(k.name) + " as " + name);
            const DecodeResult r = decoder.decodeFile(write(dir.file(name), bytes));
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            ASSERT_EQ(r.picture->width(), ref.width);
            ASSERT_EQ(r.picture->height(), ref.height);
            std::string first;
            EXPECT_EQ(mismatches(*r.picture, ref, 1, &first), 0) << first;
            EXPECT_EQ(static_cast<const PixelPicture&>(*r.picture).pixels().opaque, ref.opaque);
        }
    }
}

// The embedded profile turns the colours (alpha aside) and the eXIf chunk
// stands the picture upright, whole or shown part first, interlaced or not.
TEST(PngReader, TheProfileAndTheOrientationAreApplied) {
    test::TempDir dir("png");
    ColourDecoder decoder;
    for (const bool interlaced : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE((interlaced ? "interlaced, orientation " : "orientation ") + std::to_string(orientation));
            const PngBytes bytes =
                test::makePng({.width = 53, .height = 31, .interlaced = interlaced, .orientation = orientation, .icc = kProfile});
            const Reference ref(bytes, true);
            for (const std::optional<FirstPart>& first : {std::optional<FirstPart>(), std::optional(FirstPart{window(0, 0)})}) {
                const Shown shown = decode(decoder, write(dir.file("o.jpg"), bytes), first);
                ASSERT_EQ(shown.decoded.result.state, DecodeState::Loaded) << shown.decoded.result.error;
                const Picture& p = *shown.decoded.result.picture;
                EXPECT_EQ(p.width(), orientation >= 5 ? 31 : 53);
                std::string at;
                EXPECT_EQ(mismatches(p, ref, orientation, &at), 0) << at;
                for (const PicturePtr& part : shown.parts) EXPECT_EQ(mismatches(*part, ref, orientation, &at), 0) << at;
            }
        }
    // A profile the colour management does not know leaves the colours as they are.
    const PngBytes other = test::makePng({.width = 20, .height = 10, .icc = PngBytes(200, 0x11)});
    const DecodeResult r = decoder.decodeFile(write(dir.file("other.bmp"), other));
    ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
    std::string at;
    EXPECT_EQ(mismatches(*r.picture, Reference(other), 1, &at), 0) << at;
}

// Rows come in order: the part the window shows first is handed over as soon
// as they cover it, with the whole's pixels; alone, it is all there is, in
// memory of its size; an interlaced file hands over the whole alone. No part
// is quicker alone than with the whole.
TEST(PngReader, ThePartShownFirstComesFirstWithTheWholesPixels) {
    test::TempDir dir("png");
    ColourDecoder decoder;
    struct Case {
        const char* name;
        PngRecipe recipe;
        FirstPart first;
        std::size_t parts;
    };
    const Case cases[] = {
        {"top left", {.width = 200, .height = 150}, {window(0, 0)}, 1},
        {"panned to the middle", {.width = 200, .height = 150}, {window(30, 40)}, 1},
        {"panned to the bottom: no part before the whole", {.width = 200, .height = 150}, {window(60, 70)}, 0},
        {"turned a quarter", {.width = 200, .height = 150, .orientation = 6}, {window(30, 40)}, 1},
        {"interlaced", {.width = 200, .height = 150, .interlaced = true}, {window(0, 0)}, 0},
        {"alone", {.width = 200, .height = 150}, {window(60, 70), FirstPart::Mode::Alone}, 0},
        {"alone, turned half a turn", {.width = 200, .height = 150, .orientation = 3}, {window(10, 20), FirstPart::Mode::Alone}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PngBytes bytes = test::makePng(c.recipe);
        const Reference ref(bytes);
        const int orientation = std::max(1, c.recipe.orientation);
        const Orientation turn(orientation, ref.width, ref.height);
        const PixelRect wanted = c.first.view.shown(turn.uprightWidth(), turn.uprightHeight(), 1.0);
        const Shown shown = decode(decoder, write(dir.file("p.jpg"), bytes), c.first);
        ASSERT_EQ(shown.decoded.result.state, DecodeState::Loaded) << shown.decoded.result.error;
        const auto& picture = static_cast<const PixelPicture&>(*shown.decoded.result.picture);
        std::string at;
        EXPECT_EQ(mismatches(picture, ref, orientation, &at), 0) << at;
        if (c.first.alone()) {
            EXPECT_EQ(picture.known(), wanted);
            EXPECT_LE(picture.pixels().memory->size(), wanted.area() * 4 + 4095);
        } else {
            EXPECT_TRUE(isWhole(picture));
        }
        ASSERT_EQ(shown.parts.size(), c.parts);
        for (const PicturePtr& part : shown.parts) {
            EXPECT_TRUE(part->known().contains(wanted));
            EXPECT_FALSE(isWhole(*part));
            EXPECT_EQ(mismatches(*part, ref, orientation, &at), 0) << at;
        }
    }
    const Shown quick = decode(decoder, write(dir.file("q.jpg"), test::makePng({.width = 200, .height = 150})),
                               FirstPart{window(0, 0), FirstPart::Mode::AloneIfQuicker});
    EXPECT_EQ(quick.decoded.result.error, kNoQuickerPart);
}

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kClear = 0;

// Frames over an 8 x 8 picture: red all over, a green square over it
// cleared after, a blue corner drawn over what is left put back after, a
// half-transparent white band drawn over it all.
std::vector<test::ApngFrameRecipe> everyWay() {
    return {
        {.x = 0, .y = 0, .width = 8, .height = 8, .colour = kRed, .delayNumerator = 1, .delayDenominator = 10},
        {.x = 2, .y = 2, .width = 4, .height = 4, .colour = kGreen, .delayNumerator = 50, .delayDenominator = 1000,
         .dispose = 1, .dataChunks = 2},
        {.x = 0, .y = 0, .width = 2, .height = 2, .colour = kBlue, .delayNumerator = 3, .delayDenominator = 0,
         .dispose = 2, .blend = 1},
        {.x = 0, .y = 6, .width = 8, .height = 2, .colour = 0x80FFFFFFu, .delayNumerator = 0, .delayDenominator = 10,
         .blend = 1, .dataChunks = 3},
    };
}

// Frame after frame: the picture at a few places, not premultiplied.
struct Seen {
    int frame, x, y;
    std::uint32_t pixel;
};
const Seen kEveryWaySeen[] = {
    {0, 0, 0, kRed},   {0, 7, 7, kRed},
    {1, 3, 3, kGreen}, {1, 1, 1, kRed},  {1, 6, 6, kRed},
    {2, 3, 3, kClear}, {2, 1, 1, kBlue}, {2, 2, 2, kClear}, {2, 7, 0, kRed},
    {3, 1, 1, kRed},   {3, 3, 3, kClear}, {3, 0, 7, 0xFFFF8080u}, {3, 7, 5, kRed},
};

}  // namespace

// An animated PNG plays its frames, each drawn over those before it as it
// says, with its delay and the file's play count; its first frame is the
// picture, be it the picture's own data or, when that is none of the
// frames, the first frame after it (the picture's own data is what a still
// decode shows then). Frames read again start the file over.
TEST(PngReader, AnAnimationPlaysItsFramesWithTheirDelaysAndPlays) {
    test::TempDir dir("png");
    ColourDecoder decoder;
    for (const bool firstIsPicture : {true, false}) {
        SCOPED_TRACE(firstIsPicture ? "the picture is the first frame" : "the picture is none of the frames");
        const std::string path = write(dir.file("a.bmp"), test::makeApng({.plays = 3, .firstIsPicture = firstIsPicture,
                                                                          .picture = 0xFF123456u, .frames = everyWay()}));
        const Shown shown = decode(decoder, path);
        ASSERT_EQ(shown.decoded.result.state, DecodeState::Loaded) << shown.decoded.result.error;
        ASSERT_TRUE(shown.decoded.frames);
        IFrameSource& frames = *shown.decoded.frames;
        EXPECT_EQ(frames.frameCount(), 4);
        EXPECT_EQ(frames.plays(), 3);
        EXPECT_EQ(frames.firstDelayMs(), 100);
        std::vector<PicturePtr> pictures = {shown.decoded.result.picture};
        const int delays[] = {100, 50, 30, 0};
        for (int i = 1; i < 4; ++i) {
            std::optional<Frame> f = frames.read(i, DecodeStop::never());
            ASSERT_TRUE(f) << "frame " << i;
            EXPECT_EQ(f->delayMs, delays[i]) << "frame " << i;
            pictures.push_back(f->picture);
        }
        for (const Seen& s : kEveryWaySeen) {
            const std::uint32_t got = pictures[std::size_t(s.frame)]->pixel(s.x, s.y);
            EXPECT_EQ(got, s.pixel) << "frame " << s.frame << " at (" << s.x << ", " << s.y << "): " << std::hex << got;
        }
        // Back to an earlier frame: the same pixels again.
        const std::optional<Frame> again = frames.read(2, DecodeStop::never());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->picture->pixel(1, 1), kBlue);
        EXPECT_EQ(again->picture->pixel(3, 3), kClear);
        const DecodeResult still = decoder.decodeFile(path);
        ASSERT_EQ(still.state, DecodeState::Loaded) << still.error;
        EXPECT_EQ(still.picture->pixel(4, 4), firstIsPicture ? kRed : 0xFF123456u);
    }
    // A turned animation: every frame stands as the picture does.
    std::vector<test::ApngFrameRecipe> corner = everyWay();
    corner.resize(3);
    const Shown turned = decode(decoder, write(dir.file("t.jpg"), test::makeApng({.frames = corner, .orientation = 3})));
    ASSERT_TRUE(turned.decoded.frames);
    const std::optional<Frame> f = turned.decoded.frames->read(2, DecodeStop::never());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->picture->pixel(6, 6), kBlue);
    EXPECT_EQ(f->picture->pixel(1, 1), kRed);
}

namespace {

PngBytes withCrc(PngBytes file, std::size_t chunkAt) {
    const std::uint32_t n = std::uint32_t(file[chunkAt] << 24 | file[chunkAt + 1] << 16 | file[chunkAt + 2] << 8 | file[chunkAt + 3]);
    const std::uint32_t crc = test::pngCrc32(&file[chunkAt + 4], n + 4);
    for (int i = 0; i < 4; ++i) file[chunkAt + 8 + n + std::size_t(i)] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return file;
}

// Where the first chunk of the type begins.
std::size_t chunkAt(const PngBytes& file, const char* type) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
        at += 12 + std::size_t(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
    }
    return 0;
}

PngBytes changed(PngBytes file, std::size_t at, std::initializer_list<unsigned char> bytes, bool fixCrcOf = false,
                 std::size_t chunk = 0) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(at));
    return fixCrcOf ? withCrc(std::move(file), chunk) : file;
}

}  // namespace

// A file damaged, cut short or declaring what no picture may be is refused,
// before any pixel memory is taken where its header tells; a frame damaged
// is not shown, the frames before it play.
TEST(PngReader, DamagedCutAndHostileFilesAreRefused) {
    test::TempDir dir("png");
    ColourDecoder decoder;
    const PngBytes good = test::makePng({.width = 120, .height = 90, .seed = 3});
    const std::size_t idat = chunkAt(good, "IDAT");
    ASSERT_GT(idat, 0u);
    struct Case {
        const char* name;
        PngBytes bytes;
        DecodeFailure failure;
    };
    const Case cases[] = {
        {"cut in the header", PngBytes(good.begin(), good.begin() + 20), DecodeFailure::Unreadable},
        {"cut in the data", PngBytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)), DecodeFailure::Unreadable},
        {"a byte of the data changed", changed(good, idat + 40, {0x55, 0xAA}), DecodeFailure::Unreadable},
        {"the data's stream broken, its CRC right", changed(good, idat + 8, {0xFF, 0xFF, 0xFF}, true, idat), DecodeFailure::Unreadable},
        {"60000 x 60000 declared", changed(good, 16, {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60}, true, 8), DecodeFailure::Refused},
        {"a billion rows of one pixel", changed(good, 16, {0, 0, 0, 1, 0x3B, 0x9A, 0xCA, 0}, true, 8), DecodeFailure::Refused},
        {"no width", changed(good, 16, {0, 0, 0, 0}, true, 8), DecodeFailure::Unreadable},
        {"a chunk of 4 GiB", changed(good, idat, {0xFF, 0xFF, 0xFF, 0xF0}), DecodeFailure::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = decode(decoder, write(dir.file("bad.jpg"), c.bytes), FirstPart{window(0, 0)});
        EXPECT_EQ(shown.decoded.result.state, DecodeState::Failed);
        EXPECT_EQ(shown.decoded.result.failure, c.failure) << shown.decoded.result.error;
        EXPECT_FALSE(shown.decoded.frames);
    }
    // An interlaced picture's rows wait whole beside it: both must fit the limit.
    ColourDecoder small(DecodeLimits(std::size_t(120) * 90 * 4 * 3 / 2));
    EXPECT_EQ(small.decodeFile(write(dir.file("i.jpg"), test::makePng({.width = 120, .height = 90, .interlaced = true}))).failure,
              DecodeFailure::Refused);
    EXPECT_EQ(small.decodeFile(write(dir.file("n.jpg"), good)).state, DecodeState::Loaded);

    // Frames: one whose data is damaged is not shown; one that lies outside
    // the picture ends the animation before it.
    const PngBytes apng = test::makeApng({.frames = everyWay()});
    std::size_t lastControl = 0;  // the last frame's; its first data chunk follows it
    for (std::size_t at = chunkAt(apng, "fcTL"); at + 12 <= apng.size();) {
        if (std::memcmp(&apng[at + 4], "fcTL", 4) == 0) lastControl = at;
        at += 12 + std::size_t(apng[at] << 24 | apng[at + 1] << 16 | apng[at + 2] << 8 | apng[at + 3]);
    }
    const std::size_t lastData = lastControl + 12 + 26;
    ASSERT_EQ(std::memcmp(&apng[lastData + 4], "fdAT", 4), 0);
    const Shown damaged = decode(decoder, write(dir.file("d.gif"), changed(apng, lastData + 14, {0x99})));
    ASSERT_TRUE(damaged.decoded.frames);
    EXPECT_TRUE(damaged.decoded.frames->read(2, DecodeStop::never()));
    EXPECT_FALSE(damaged.decoded.frames->read(3, DecodeStop::never()));

    std::vector<test::ApngFrameRecipe> outside = everyWay();
    outside[2].x = 7;
    const Shown ended = decode(decoder, write(dir.file("e.gif"), test::makeApng({.frames = outside})));
    ASSERT_TRUE(ended.decoded.frames);
    EXPECT_EQ(ended.decoded.frames->frameCount(), 2);
    // Cut inside the frames: those whole before the cut play.
    const Shown cut = decode(decoder, write(dir.file("c.gif"), PngBytes(apng.begin(), apng.begin() + std::ptrdiff_t(lastData + 20))));
    ASSERT_TRUE(cut.decoded.frames);
    EXPECT_EQ(cut.decoded.frames->frameCount(), 3);
}

// A decode told to stop gives up at its next rows, whatever it was doing: the
// rows after the part shown first, a frame of an animation (which reads again
// from the start on the next request).
TEST(PngReader, ADecodeStopsWhenToldMidway) {
    test::TempDir dir("png");
    ColourDecoder decoder;
    const std::string still = write(dir.file("s.jpg"), test::makePng({.width = 300, .height = 400}));
    DecodeStop stop;
    int parts = 0;
    const Decoded stopped = decoder.decodeWithFrames(still, stop, FirstPart{window(0, 0)}, [&](PicturePtr) {
        ++parts;
        stop.cancel();
    });
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(stopped.result.failure, DecodeFailure::Stopped) << stopped.result.error;

    const Shown animated = decode(decoder, write(dir.file("a.gif"), test::makeApng({.frames = everyWay()})));
    ASSERT_TRUE(animated.decoded.frames);
    DecodeStop cancelled;
    cancelled.cancel();
    EXPECT_FALSE(animated.decoded.frames->read(2, cancelled));
    const std::optional<Frame> after = animated.decoded.frames->read(2, DecodeStop::never());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->picture->pixel(1, 1), kBlue);
}
