// AVIF files through the decoder, against libavif's own decode of the same
// files: told by their first bytes whatever their name, every pixel with its
// alpha, its rotation and mirroring and its colour profile applied, a
// sequence played frame by frame with its durations, and files cut short or
// declaring a size past the limit refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/decoder.h"
#include "imaging/format.h"
#include "support/avif_maker.h"
#include "support/temp_dir.h"

using namespace plix;
using namespace plix::imaging;
using plix::test::AvifPixels;
using plix::test::AvifRecipe;
using Bytes = std::vector<unsigned char>;

namespace {

using test::write;

// The profile the fake colour management knows: it swaps red and blue.
const Bytes kSwapProfile = {'p', 'l', 'i', 'x', '-', 's', 'w', 'a', 'p', 0, 1, 2, 3, 4, 5, 6};

std::uint32_t swapped(std::uint32_t p) { return (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16; }

class SwapTransform : public IColourTransform {
public:
    explicit SwapTransform(std::atomic<bool>& sawAlpha) : sawAlpha_(sawAlpha) {}
    void toSrgb(std::uint32_t* pixels, int width, int height, int stride) const override {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t& p = pixels[std::ptrdiff_t(y) * stride + x];
                if (p >> 24 != 0xFF) sawAlpha_ = true;
                p = swapped(p);
            }
    }

private:
    std::atomic<bool>& sawAlpha_;
};

class SwapProfiles : public IColourProfiles {
public:
    std::shared_ptr<const IColourTransform> fromIcc(const unsigned char* icc, std::size_t size) const override {
        if (Bytes(icc, icc + size) != kSwapProfile) return nullptr;
        return std::make_shared<SwapTransform>(sawAlpha);
    }
    mutable std::atomic<bool> sawAlpha{false};  // a transform was given a pixel that is not opaque
};

// A decoder without a toolkit, with the fake colour management.
struct AvifDecoder {
    explicit AvifDecoder(DecodeLimits limits = DecodeLimits())
        : decoder(limits, budget, 1.0, {}, std::make_shared<PixelPictures>(), profiles) {}
    MemoryBudget budget{kReadAheadBytes};
    std::shared_ptr<SwapProfiles> profiles = std::make_shared<SwapProfiles>();
    Decoder decoder;
};

// The stored pixels turned a quarter anticlockwise `quarters` times, then
// mirrored (0: top and bottom exchanged, 1: left and right), as a viewer
// stands the picture upright.
AvifPixels upright(AvifPixels p, int quarters, int mirror) {
    for (int q = 0; q < quarters; ++q) {
        AvifPixels t{p.height, p.width, std::vector<std::uint32_t>(p.pixels.size())};
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) t.pixels[std::size_t(y) * std::size_t(t.width) + std::size_t(x)] = p.at(p.width - 1 - y, x);
        p = std::move(t);
    }
    if (mirror < 0) return p;
    AvifPixels m = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            m.pixels[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                mirror == 0 ? p.at(x, p.height - 1 - y) : p.at(p.width - 1 - x, y);
    return m;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

// How many of the picture's pixels (as its memory holds them) are further
// than `tolerance` from the expected ones; the first in *first.
int mismatches(const Picture& picture, const AvifPixels& expected, int tolerance, std::string* first) {
    const Pixels& pixels = static_cast<const PixelPicture&>(picture).pixels();
    if (pixels.width != expected.width || pixels.height != expected.height) {
        *first = "size " + std::to_string(pixels.width) + " x " + std::to_string(pixels.height);
        return 1;
    }
    int bad = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const std::uint32_t got = pixels.row(y)[x], want = expected.at(x, y);
            if (channelDistance(got, want) <= tolerance || bad++ > 0) continue;
            *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) + ", not " +
                     std::to_string(want);
        }
    return bad;
}

Bytes make(const AvifRecipe& recipe) {
    Bytes bytes = test::makeAvif(recipe);
    EXPECT_FALSE(bytes.empty()) << "the encoder made no file";
    return bytes;
}

// The file with the size its container declares (ispe) replaced.
Bytes declaring(Bytes bytes, std::uint32_t width, std::uint32_t height) {
    const unsigned char ispe[] = {'i', 's', 'p', 'e'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(ispe), std::end(ispe));
    EXPECT_NE(at, bytes.end());
    if (at == bytes.end() || bytes.end() - at < 16) return bytes;
    unsigned char* p = &*at + 8;  // after the version and flags
    for (const std::uint32_t v : {width, height}) {
        p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
        p += 4;
    }
    return bytes;
}

}  // namespace

TEST(AvifReader, IsToldByItsFileTypeBox) {
    auto box = [](char size, const char* major, const char* compatible) {
        // The box's size, its type, the major brand, the minor version, the compatible brands.
        const std::string b = std::string{0, 0, 0, size} + "ftyp" + major + std::string(4, '\0') + compatible;
        return Bytes(b.begin(), b.end());
    };
    struct Case {
        const char* what;
        Bytes head;
        bool avif;
    };
    const Case cases[] = {
        {"a still", box(28, "avif", "mif1miafMA1B"), true},
        {"a sequence", box(32, "avis", "avifmsf1iso8mif1"), true},
        {"named among the compatible brands", box(32, "mif1", "miafMA1Aavif"), true},
        {"a sequence among them", box(24, "msf1", "avis"), true},
        {"HEIF pictures", box(32, "heic", "mif1heicmiafMiHE"), false},
        {"a brand past the box's end", box(20, "mif1", "miafavif"), false},
        {"no file type box", Bytes{0, 0, 0, 24, 'f', 'r', 'e', 'e', 'a', 'v', 'i', 'f'}, false},
        {"cut before its brand", Bytes{0, 0, 0, 28, 'f', 't', 'y', 'p', 'a', 'v'}, false},
    };
    for (const Case& c : cases) {
        const FormatRow* format = formatOf(c.head.data(), c.head.size());
        EXPECT_EQ(format ? std::string(format->name) : "", c.avif ? "avif" : "") << c.what;
    }
    EXPECT_FALSE(formatOf(cases[0].head.data(), cases[0].head.size())->quickerPart);
}

// Whatever its name, a still decodes to libavif's own pixels, premultiplied,
// standing as its rotation and mirroring say.
TEST(AvifReader, DecodesStillsToLibavifsPixelsUprightWhateverTheirName) {
    test::TempDir dir("avif");
    AvifDecoder d;
    struct Case {
        const char* what;
        AvifRecipe recipe;
    };
    std::vector<Case> cases = {
        {"opaque", {.width = 16, .height = 16}},
        {"odd sizes", {.width = 23, .height = 9, .seed = 3}},
        {"with alpha", {.width = 16, .height = 12, .alpha = true}},
        {"4:2:0 of odd sizes", {.width = 23, .height = 9, .yuv = AVIF_PIXEL_FORMAT_YUV420}},
        {"10 bits, 4:2:2, with alpha", {.width = 16, .height = 12, .depth = 10, .yuv = AVIF_PIXEL_FORMAT_YUV422, .alpha = true}},
        {"12 bits, grey", {.width = 16, .height = 12, .depth = 12, .yuv = AVIF_PIXEL_FORMAT_YUV400}},
    };
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int mirror = -1; mirror <= 1; ++mirror)
            if (rotation != 0 || mirror != -1)
                cases.push_back({"turned", {.width = 13, .height = 7, .rotation = rotation, .mirror = mirror}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", rotation " + std::to_string(c.recipe.rotation) + ", mirror " +
                     std::to_string(c.recipe.mirror));
        const Bytes bytes = make(c.recipe);
        const std::optional<AvifPixels> ref = test::libavifDecode(bytes);
        ASSERT_TRUE(ref);
        const AvifPixels expected = upright(*ref, c.recipe.rotation, c.recipe.mirror);
        for (const char* name : {"p.jpg", "p.bmp", "p.acg"}) {
            SCOPED_TRACE(name);
            const DecodeResult r = d.decoder.decodeFile(write(dir.file(name), bytes));
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            EXPECT_EQ(r.picture->width(), expected.width);
            EXPECT_EQ(r.picture->height(), expected.height);
            std::string first;
            EXPECT_EQ(mismatches(*r.picture, expected, 0, &first), 0) << first;
            EXPECT_EQ(static_cast<const PixelPicture&>(*r.picture).pixels().opaque, !c.recipe.alpha);
        }
    }
}

// An embedded profile is applied to the colours as they are, before the
// alpha multiplies them; the colour management sees opaque pixels only.
TEST(AvifReader, AppliesItsProfileToTheColoursBeforeTheAlpha) {
    test::TempDir dir("avif");
    for (const bool alpha : {false, true})
        for (const int rotation : {0, 1}) {
            SCOPED_TRACE(std::string(alpha ? "with alpha" : "opaque") + ", rotation " + std::to_string(rotation));
            AvifDecoder d;
            const Bytes bytes = make({.width = 16, .height = 10, .alpha = alpha, .icc = kSwapProfile, .rotation = rotation});
            std::optional<AvifPixels> ref = test::libavifDecode(bytes, 0, false);
            ASSERT_TRUE(ref);
            for (std::uint32_t& p : ref->pixels) {
                const std::uint32_t s = swapped(p), a = p >> 24;
                auto times = [a](std::uint32_t c) { return c * a / 255; };
                p = a << 24 | times(s >> 16 & 0xFF) << 16 | times(s >> 8 & 0xFF) << 8 | times(s & 0xFF);
            }
            const DecodeResult r = d.decoder.decodeFile(write(dir.file("c.jpg"), bytes));
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            std::string first;
            EXPECT_EQ(mismatches(*r.picture, upright(*ref, rotation, -1), 1, &first), 0) << first;
            EXPECT_FALSE(d.profiles->sawAlpha);
        }
}

// A sequence plays: its first frame is the picture, the frames after it are
// libavif's own, each with its duration, read on in turn and again from
// behind; it plays for ever. A still, or frames not asked for, give none.
TEST(AvifReader, PlaysASequenceWithItsDurations) {
    test::TempDir dir("avif");
    AvifDecoder d;
    const AvifRecipe recipe{.width = 16, .height = 16, .framesMs = {100, 250, 40}};
    const Bytes bytes = make(recipe);
    const std::string path = write(dir.file("a.acg"), bytes);
    Decoded decoded = d.decoder.decodeWithFrames(path, DecodeStop::never());
    ASSERT_EQ(decoded.result.state, DecodeState::Loaded) << decoded.result.error;
    std::string first;
    EXPECT_EQ(mismatches(*decoded.result.picture, *test::libavifDecode(bytes, 0), 0, &first), 0) << first;
    ASSERT_TRUE(decoded.frames);
    IFrameSource& frames = *decoded.frames;
    EXPECT_EQ(frames.frameCount(), 3);
    EXPECT_EQ(frames.plays(), 0);
    EXPECT_EQ(frames.firstDelayMs(), 100);
    for (const int index : {1, 2, 1, 2}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const std::optional<Frame> frame = frames.read(index, DecodeStop::never());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->delayMs, recipe.framesMs[std::size_t(index)]);
        EXPECT_EQ(mismatches(*frame->picture, *test::libavifDecode(bytes, index), 0, &first), 0) << first;
    }
    EXPECT_FALSE(frames.read(3, DecodeStop::never()));
    DecodeStop stopped;
    stopped.cancel();
    EXPECT_FALSE(frames.read(1, stopped));
    EXPECT_TRUE(frames.read(2, DecodeStop::never())) << "a stopped read leaves the next one be";

    EXPECT_FALSE(d.decoder.decodeWithFrames(write(dir.file("s.jpg"), make({})), DecodeStop::never()).frames);
    EXPECT_EQ(d.decoder.decodeFile(path).state, DecodeState::Loaded);
}

// Damaged, cut or hostile files fail with the placeholder, those past the
// limit before any pixel memory is taken.
TEST(AvifReader, RefusesCutAndHostileFiles) {
    test::TempDir dir("avif");
    AvifDecoder d;
    const Bytes still = make({.width = 32, .height = 32, .alpha = true});
    const Bytes sequence = make({.width = 16, .height = 16, .framesMs = {50, 50}});
    struct Case {
        const char* what;
        Bytes bytes;
        DecodeFailure cause;  // None: any failure
    };
    std::vector<Case> cases = {
        {"declaring 16000 x 16000, past the limit", declaring(still, 16000, 16000), DecodeFailure::Refused},
        {"declaring 60000 x 60000", declaring(still, 60000, 60000), DecodeFailure::None},
        {"declaring no size", declaring(still, 0, 0), DecodeFailure::None},
    };
    for (const std::size_t keep : {std::size_t(40), still.size() / 3, still.size() / 2, still.size() - 8})
        cases.push_back({"a still cut short", Bytes(still.begin(), still.begin() + std::ptrdiff_t(keep)), DecodeFailure::None});
    cases.push_back({"a sequence cut short", Bytes(sequence.begin(), sequence.begin() + std::ptrdiff_t(sequence.size() / 2)),
                     DecodeFailure::None});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodeResult r = d.decoder.decodeFile(write(dir.file("h.jpg"), c.bytes));
        EXPECT_EQ(r.state, DecodeState::Failed);
        EXPECT_FALSE(r.picture);
        if (c.cause != DecodeFailure::None) {
            EXPECT_EQ(r.failure, c.cause) << r.error;
        }
    }

    DecodeStop stopped;
    stopped.cancel();
    const Decoded r = d.decoder.decodeWithFrames(write(dir.file("s.jpg"), still), stopped);
    EXPECT_EQ(r.result.failure, DecodeFailure::Stopped);
}
