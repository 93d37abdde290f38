// The WebP reader without a toolkit, against libwebp's own decode of the same
// files, whatever their names say: lossy and lossless, with transparency,
// turned by their Exif orientation, through their colour profile; the part
// shown first before the whole; animations with their delays and loops; and
// the files refused.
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
#include "support/reference_pixels.h"
#include "support/temp_dir.h"
#include "support/webp_maker.h"

using namespace plix;
using namespace plix::imaging;
using plix::test::WebpRecipe;
using Bytes = std::vector<unsigned char>;

namespace {

using test::held;
using test::mismatches;
using test::premultiplied;
using test::write;

// A colour profile this test's colour management knows: red and blue swap.
const Bytes kSwapProfile = {'s', 'w', 'a', 'p', ' ', 'r', 'e', 'd', ' ', 'a', 'n', 'd', ' ', 'b', 'l', 'u', 'e'};

// Alpha and green stay where they are while red and blue change places: 0xFF112233 becomes
// 0xFF332211. The swap is its own inverse, so a profile applied twice would give back the file's
// colours and fail the comparison as surely as one left out.
std::uint32_t swapRedAndBlue(std::uint32_t p) { return (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16; }

class SwapTransform : public IColourTransform {
public:
    // Works in place. The stride counts pixels, not bytes, because it steps a pointer to 32-bit
    // pixels; what lies between width and stride is left alone.
    void toSrgb(std::uint32_t* pixels, int width, int height, int stride) const override {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The row offset is widened before the multiplication, so that a large picture
                // cannot overflow int.
                std::uint32_t& p = pixels[std::ptrdiff_t(y) * stride + x];
                // This is a check on the caller: a decoder that handed over premultiplied or
                // transparent pixels would fail here. EXPECT, unlike ASSERT, lets the conversion
                // go on.
                EXPECT_EQ(p >> 24, 0xFFu) << "the colour management takes opaque pixels";
                p = swapRedAndBlue(p);
            }
    }
};

class SwapProfiles : public IColourProfiles {
public:
    // Matches the profile byte for byte and answers null for anything else. The test with an
    // unknown profile counts on that null: its picture must then come out with its colours
    // unchanged.
    std::shared_ptr<const IColourTransform> fromIcc(const unsigned char* icc, std::size_t size) const override {
        if (Bytes(icc, icc + size) != kSwapProfile) return nullptr;
        return std::make_shared<SwapTransform>();
    }
};

// The decoder with this test's colour management.
class ColourDecoder : private test::BudgetFirst, public Decoder {
public:
    // Bases are built in the order they are declared, so BudgetFirst has its budget ready when
    // Decoder's constructor is given it. With the two bases exchanged, Decoder would be given a
    // budget not yet built.
    explicit ColourDecoder(DecodeLimits limits = DecodeLimits(), std::size_t budgetBytes = kReadAheadBytes)
        : BudgetFirst(budgetBytes),
          Decoder(limits, budget, 1.0, {}, std::make_shared<PixelPictures>(), std::make_shared<SwapProfiles>()) {}
};

// libwebp's own decode, premultiplied as the window draws it, through the profile when there is one.
struct Reference : test::ReferencePixels {
    explicit Reference(const Bytes& file, bool swapped) {
        // The flag is true only without a profile. With one, the swap has to come first, so the
        // pixels are premultiplied in the loop below instead; doing it in both places would darken
        // the transparent ones twice.
        pixels = test::libwebpDecode(file, !swapped, width, height);
        if (swapped)
            for (std::uint32_t& p : pixels) p = premultiplied(swapRedAndBlue(p));
    }
};

}  // namespace

// Each recipe is encoded once and decoded under three misleading names, so that only the content
// can tell the decoder what it is. The reference comes from the same bytes, which leaves the
// encoder's losses out of the comparison.
TEST(WebpReader, DecodesEveryPixelAsLibwebpItselfDoesUprightAndInSrgbWhateverTheName) {
    test::TempDir dir("webp");
    ColourDecoder decoder;
    struct Kind {
        const char* name;
        WebpRecipe recipe;
    };
    // Fields a recipe does not name keep their defaults; an orientation left out reads as 0 and an
    // absent profile as empty.
    const Kind kinds[] = {
        {"lossy", {.width = 133, .height = 75}},
        {"lossless", {.width = 61, .height = 47, .lossless = true}},
        {"lossy, transparent", {.width = 90, .height = 64, .alpha = true}},
        {"lossless, transparent", {.width = 70, .height = 33, .lossless = true, .alpha = true}},
        {"lossy, a quarter clockwise", {.width = 97, .height = 41, .orientation = 6}},
        {"lossless, transparent, half a turn", {.width = 40, .height = 30, .lossless = true, .alpha = true, .orientation = 3}},
        {"lossy, about the diagonal", {.width = 50, .height = 36, .orientation = 5}},
        {"lossy, transparent, with a profile", {.width = 80, .height = 50, .alpha = true, .icc = kSwapProfile}},
        {"lossless, with a profile, a quarter anticlockwise",
         {.width = 45, .height = 28, .lossless = true, .orientation = 8, .icc = kSwapProfile}},
        {"a profile the colour management does not know", {.width = 30, .height = 20, .icc = {'n', 'o', 'n', 'e'}}},
    };
    for (const Kind& k : kinds) {
        const Bytes bytes = test::makeWebp(k.recipe);
        // Compared with the known profile, not just tested for being there: the file with the
        // unknown one is expected to look as if it had none.
        const Reference ref(bytes, k.recipe.icc == kSwapProfile);
        ASSERT_FALSE(ref.pixels.empty()) << k.name;
        const int orientation = k.recipe.orientation ? k.recipe.orientation : 1;
        // Exif orientations 5 to 8 exchange the sides: the 97 x 41 file with orientation 6 must
        // come out 41 wide and 97 high. 2 to 4 keep the size.
        const bool turns = orientation >= 5;
        for (const char* name : {"k.jpg", "k.bmp", "k.acg"}) {
            SCOPED_TRACE(std::string(k.name) + " as " + name);
            const DecodeResult r = decoder.decodeFile(write(dir.file(name), bytes));
            // Has to stop the test on failure, since the lines below follow r.picture.
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            ASSERT_TRUE(isWhole(*r.picture));
            ASSERT_EQ(r.picture->width(), turns ? ref.height : ref.width);
            ASSERT_EQ(r.picture->height(), turns ? ref.width : ref.height);
            // The cast is to a reference, so a picture of another class throws and fails the test.
            // A picture counts as opaque exactly when its recipe asked for no alpha.
            EXPECT_EQ(dynamic_cast<const PixelPicture&>(*r.picture).pixels().opaque, !k.recipe.alpha);
            std::string first;
            // The reference lies as the file stores it, not turned, so the orientation goes along
            // for the comparison to find each pixel's place.
            EXPECT_EQ(mismatches(*r.picture, ref, orientation, &first), 0) << first;
        }
    }
}

// The rows covering the part the window shows first are handed over before
// the rest has been decoded, and are those of the whole, each row finished
// (turned, in sRGB) as it comes.
TEST(WebpReader, ThePartShownFirstComesBeforeTheWholeWithItsPixels) {
    test::TempDir dir("webp");
    ColourDecoder decoder;
    struct Case {
        const char* name;
        WebpRecipe recipe;
    };
    // Tall pictures, most at full quality, make files long enough to arrive in several pieces. The
    // mirrored one uses orientation 2, which swaps left and right only: the top rows stay on top
    // and can still come first.
    const Case cases[] = {
        {"lossy", {.width = 600, .height = 1400, .quality = 100}},
        {"lossless, transparent", {.width = 500, .height = 900, .lossless = true, .alpha = true}},
        {"lossy, mirrored", {.width = 600, .height = 1400, .quality = 100, .orientation = 2}},
        {"lossy, transparent, with a profile", {.width = 600, .height = 1400, .alpha = true, .quality = 100, .icc = kSwapProfile}},
    };
    // A window of 20 x 15 pixels, not panned, its size given in twips. It is far smaller than the
    // pictures, so the part it needs can be ready early.
    const Viewport window{false, 1.0, 0, 0, 20 * kTwipsPerPixel, 15 * kTwipsPerPixel};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = test::makeWebp(c.recipe);
        // The file must be longer than 262144 bytes; a small one might be read whole before a
        // first part could be told from the rest.
        ASSERT_GT(bytes.size(), std::size_t(4 * 64 * 1024)) << "a file of several pieces";
        std::vector<PicturePtr> parts;
        // The callback collects the parts handed over on the way, while r holds the whole decoded
        // at the end.
        const DecodeResult r = decoder
                                   .decodeWithFrames(write(dir.file("p.jpg"), bytes), DecodeStop::never(),
                                                     FirstPart{window, FirstPart::Mode::ThenWhole},
                                                     [&parts](PicturePtr p) { parts.push_back(std::move(p)); })
                                   .result;
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        std::string first;
        // A profile being there is enough here to expect the swap, as the only one among these
        // cases is kSwapProfile.
        EXPECT_EQ(mismatches(*r.picture, Reference(bytes, !c.recipe.icc.empty()), c.recipe.orientation ? c.recipe.orientation : 1, &first), 0) << first;
        // Exactly one part is due; this must hold before parts[0] is read.
        ASSERT_EQ(parts.size(), 1u);
        const PicturePtr& part = parts[0];
        // Worked out from the size of the finished picture, which is the upright size, not the
        // file's.
        const PixelRect shown = window.shown(r.picture->width(), r.picture->height(), 1.0);
        EXPECT_TRUE(part->known().contains(shown));
        // For a picture 1400 high the part must have fewer than 700 rows. It may hold more than
        // the window shows, which is why the check above asks for containment and not equality.
        EXPECT_LT(part->known().height, r.picture->height() / 2) << "the first rows, not the whole";
        // Only pixels inside known() are compared; the part makes no promise about the others.
        for (int y = part->known().y; y < part->known().bottom(); ++y)
            for (int x = part->known().x; x < part->known().right(); ++x)
                ASSERT_EQ(held(*part, x, y), held(*r.picture, x, y)) << x << ", " << y;
    }
}

// The part shown first alone (a neighbour read ahead, or quickly beside the
// whole) holds the whole's pixels at its place and nothing more; where it
// reaches half way down the picture or further it is no quicker.
TEST(WebpReader, ThePartAloneHoldsTheWholesPixelsAtItsPlace) {
    test::TempDir dir("webp");
    ColourDecoder decoder;
    // A zoom of 0 stands for none of its own: the first field is then false and the factor 1.0.
    // The window is 40 x 30 pixels.
    const auto window = [](int panX, int panY, double zoom) {
        return Viewport{zoom > 0, zoom > 0 ? zoom : 1.0, panX, panY, 40 * kTwipsPerPixel, 30 * kTwipsPerPixel};
    };
    struct Case {
        const char* name;
        WebpRecipe recipe;
        Viewport view;
        bool quicker;
    };
    // The last field says whether AloneIfQuicker should deliver. Only the view panned to the
    // bottom expects a refusal, because nearly all rows above it would have to be decoded too.
    const Case cases[] = {
        {"lossy, top left", {.width = 333, .height = 250}, window(0, 0, 0), true},
        {"lossy, panned towards the middle, zoomed", {.width = 333, .height = 250}, window(50, 20, 2.0), true},
        {"lossless, transparent, panned right", {.width = 301, .height = 199, .lossless = true, .alpha = true}, window(50, 0, 0), true},
        {"lossy, a quarter clockwise", {.width = 250, .height = 333, .orientation = 6}, window(40, 0, 0), true},
        {"lossy, transparent, with a profile, mirrored", {.width = 333, .height = 250, .alpha = true, .orientation = 2, .icc = kSwapProfile}, window(20, 10, 0), true},
        {"lossy, panned to the bottom", {.width = 333, .height = 250}, window(0, 60, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(dir.file("a.jpg"), test::makeWebp(c.recipe));
        const DecodeResult whole = decoder.decodeFile(path);
        ASSERT_EQ(whole.state, DecodeState::Loaded) << whole.error;
        // True even for the case whose view gains nothing: it tells that the picture can give a
        // part quickly, not that this view would.
        EXPECT_TRUE(whole.quickPart);
        const PixelRect shown = c.view.shown(whole.picture->width(), whole.picture->height(), 1.0);
        // With an empty rectangle the loops below would compare nothing and pass.
        ASSERT_FALSE(shown.empty());
        for (const FirstPart::Mode mode : {FirstPart::Mode::Alone, FirstPart::Mode::AloneIfQuicker}) {
            // No callback is needed: in both modes the part is itself the result.
            const DecodeResult r = decoder.decodeWithFrames(path, DecodeStop::never(), FirstPart{c.view, mode}, nullptr).result;
            if (mode == FirstPart::Mode::AloneIfQuicker && !c.quicker) {
                // A refusal carries no picture to compare, hence the continue. The same view in
                // mode Alone has to be decoded all the same.
                EXPECT_EQ(r.failure, DecodeFailure::NoQuickerPart) << r.error;
                continue;
            }
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            ASSERT_EQ(r.picture->width(), whole.picture->width());
            ASSERT_EQ(r.picture->height(), whole.picture->height());
            // The picture keeps the whole's width and height, and known() must be exactly the
            // visible rectangle, unlike the part handed over before a whole.
            ASSERT_EQ(r.picture->known(), shown);
            for (int y = shown.y; y < shown.bottom(); ++y)
                for (int x = shown.x; x < shown.right(); ++x)
                    ASSERT_EQ(held(*r.picture, x, y), held(*whole.picture, x, y)) << x << ", " << y;
        }
    }
}

// The frames play as libwebp composes them: each drawn over the canvas the
// one before left, or replacing what it covers, or cleared after it; with
// their delays as the file gives them and the number of plays.
TEST(WebpReader, AnAnimationPlaysItsFramesWithTheirDelaysAndLoops) {
    test::TempDir dir("webp");
    ColourDecoder decoder;
    constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kHalfBlue = 0x800000FFu;
    // The second frame covers x 8 to 17 and y 4 to 13, the third x 20 to 31 and y 10 to 23. They
    // do not overlap, so each of the places checked below is touched by one of them at most.
    test::WebpAnimation a{.width = 32, .height = 24, .loops = 3, .frames = {}};
    a.frames = {
        {.x = 0, .y = 0, .width = 32, .height = 24, .colour = kRed, .durationMs = 70},
        {.x = 8, .y = 4, .width = 10, .height = 10, .colour = kHalfBlue, .durationMs = 0, .dispose = true},
        {.x = 20, .y = 10, .width = 12, .height = 14, .colour = kGreen, .durationMs = 250, .blend = false},
    };
    const std::string path = write(dir.file("a.jpg"), test::makeAnimatedWebp(a));
    // Each frame's colour at three places: inside the second frame, inside the third, and outside both.
    struct Expected {
        int delayMs;
        std::uint32_t second, third, outside;
    };
    // Alpha 0x80 is 128 of 255: red keeps 127 (0x7F) and blue gives 128 (0x80). The result is
    // opaque, so premultiplying leaves it as it is.
    const std::uint32_t blueOverRed = premultiplied(0xFF7F0080u);  // half blue drawn over red
    const Expected frames[] = {{70, kRed, kRed, kRed}, {0, blueOverRed, kRed, kRed}, {250, 0, kGreen, kRed}};  // the second cleared after it
    const auto check = [&](const Picture& p, int index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        ASSERT_EQ(p.width(), 32);
        ASSERT_EQ(p.height(), 24);
        EXPECT_EQ(held(p, 10, 6) >> 24, frames[index].second >> 24);
        // Red and blue may be off by 2 for the rounding of the blend; alpha and the unblended
        // places must match exactly.
        EXPECT_NEAR(double(held(p, 10, 6) >> 16 & 0xFF), double(frames[index].second >> 16 & 0xFF), 2);
        EXPECT_NEAR(double(held(p, 10, 6) & 0xFF), double(frames[index].second & 0xFF), 2);
        EXPECT_EQ(held(p, 25, 20), frames[index].third);
        EXPECT_EQ(held(p, 2, 2), frames[index].outside);
    };

    // The first frame comes as the result's picture; the others are read through d.frames.
    const Decoded d = decoder.decodeWithFrames(path, DecodeStop::never());
    ASSERT_EQ(d.result.state, DecodeState::Loaded) << d.result.error;
    check(*d.result.picture, 0);
    ASSERT_TRUE(d.frames);
    EXPECT_EQ(d.frames->frameCount(), 3);
    EXPECT_EQ(d.frames->plays(), 3);
    EXPECT_EQ(d.frames->firstDelayMs(), 70);
    // Going from 2 back to 1 needs the canvas composed afresh from the first frame. Green left
    // over from the third would show at 25, 20, where red is expected.
    for (int index : {1, 2, 1, 2}) {  // back to the second: the frames start over
        const std::optional<Frame> f = d.frames->read(index, DecodeStop::never());
        ASSERT_TRUE(f) << index;
        EXPECT_EQ(f->delayMs, frames[index].delayMs);
        check(*f->picture, index);
    }
    // Three frames have the indices 0 to 2, so 3 gives nothing.
    EXPECT_FALSE(d.frames->read(3, DecodeStop::never()));
    DecodeStop cancelled;
    cancelled.cancel();
    EXPECT_FALSE(d.frames->read(1, cancelled));
    EXPECT_TRUE(d.frames->read(2, DecodeStop::never())) << "a stopped read leaves the next one whole";

    // Not asked for its frames, or without room for them in the budget: its first frame, still.
    EXPECT_EQ(decoder.decodeFile(path).state, DecodeState::Loaded);
    // The budget is 12288 bytes, four canvases of 32 x 24 x 4 = 3072. That is enough for the still
    // picture, but the frames must be declined without failing the decode.
    ColourDecoder small(DecodeLimits(), 32 * 24 * 4 * 4);
    const Decoded still = small.decodeWithFrames(path, DecodeStop::never());
    ASSERT_EQ(still.result.state, DecodeState::Loaded) << still.result.error;
    EXPECT_FALSE(still.frames);
    check(*still.result.picture, 0);
}

TEST(WebpReader, DamagedCutAndHostileFilesAreRefused) {
    test::TempDir dir("webp");
    // The limit decides some cases below: 8000 x 8000 pixels of 4 bytes are 256000000 bytes, well
    // past 64 MiB, or 67108864.
    test::PlainDecoder decoder(DecodeLimits::mebibytes(64));
    const Bytes lossy = test::makeWebp({.width = 120, .height = 90});
    const Bytes lossless = test::makeWebp({.width = 120, .height = 90, .lossless = true, .alpha = true});
    test::WebpAnimation a{.width = 32, .height = 24, .loops = 0, .frames = {}};
    a.frames = {{.width = 32, .height = 24, .colour = 0xFFFF0000u}, {.width = 16, .height = 12, .colour = 0xFF00FF00u}};
    const Bytes animated = test::makeAnimatedWebp(a);
    // Takes the first n bytes; n must not exceed the size.
    const auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    // Its first chunks, saying a canvas of w x h, then a bitstream of 1 x 1.
    const auto declaring = [](int w, int h, bool animation) {
        // The declared canvas is the only large thing here, so a refusal has to come from the
        // header, before memory is taken for the pixels.
        std::vector<test::WebpChunk> chunks{test::webpExtended(animation ? 0x12 : 0x10, w, h)};
        if (animation) chunks.push_back({"ANIM", Bytes(6, 0)});
        // For an animation each encoded chunk is replaced by a frame chunk of 16 zero bytes, with
        // no bitstream in it.
        for (const test::WebpChunk& c : test::webpEncoded(Bytes(4, 255), 1, 1, true, 100))
            chunks.push_back(animation ? test::WebpChunk{"ANMF", Bytes(16, 0)} : c);
        return test::webpRiff(chunks);
    };
    Bytes vp8lHuge = lossless;  // the lossless bitstream's own header saying 16384 x 16384
    // Width and height are stored less one, in 14 bits each, right after the signature byte at 20.
    // These three bytes and the low half of the fourth set all 28 bits, so both read 16383 + 1 =
    // 16384. The high half of the fourth is kept, as it belongs to other fields.
    vp8lHuge[21] = 0xFF;
    vp8lHuge[22] = 0xFF;
    vp8lHuge[23] = 0xFF;
    vp8lHuge[24] = (vp8lHuge[24] & 0xF0) | 0x0F;
    Bytes garbled = lossy;
    // The first 40 bytes stay whole, so the file is still recognised as WebP and the damage is met
    // further in. XOR with a value other than 0 changes every byte it touches.
    for (std::size_t i = 40; i < garbled.size(); i += 3) garbled[i] ^= 0x5A;
    struct Case {
        const char* name;
        Bytes bytes;
        DecodeFailure cause;
    };
    // Refused is for sizes past the limits, Unreadable for broken contents. The 2 x 2 canvas
    // around a 1 x 1 picture is small enough but contradicts itself, so it counts as the second.
    const Case cases[] = {
        {"lossy, cut in half", cut(lossy, lossy.size() / 2), DecodeFailure::Unreadable},
        {"lossless, cut in half", cut(lossless, lossless.size() / 2), DecodeFailure::Unreadable},
        {"cut inside its header", cut(lossy, 24), DecodeFailure::Unreadable},
        {"animated, cut in half", cut(animated, animated.size() / 2), DecodeFailure::Unreadable},
        {"garbled", garbled, DecodeFailure::Unreadable},
        {"a canvas of 60000 x 60000", declaring(60000, 60000, false), DecodeFailure::Refused},
        {"a canvas of 8000 x 8000, past the limit", declaring(8000, 8000, false), DecodeFailure::Refused},
        {"an animation of 16000 x 16000", declaring(16000, 16000, true), DecodeFailure::Refused},
        {"a lossless bitstream of 16384 x 16384", vp8lHuge, DecodeFailure::Refused},
        {"a canvas of another size than its picture", declaring(2, 2, false), DecodeFailure::Unreadable},
        {"no chunks", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, DecodeFailure::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decoder.decodeWithFrames(write(dir.file("bad.jpg"), c.bytes), DecodeStop::never());
        EXPECT_EQ(d.result.state, DecodeState::Failed);
        // A failed decode must hand out neither a picture nor frames, not even the rows or frames
        // decoded before the damage.
        EXPECT_FALSE(d.result.picture);
        EXPECT_FALSE(d.frames);
        EXPECT_EQ(d.result.failure, c.cause) << d.result.error;
    }
    // A RIFF file of another kind is no picture at all.
    EXPECT_EQ(decoder.decodeFile(write(dir.file("wave.jpg"), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})).failure,
              DecodeFailure::NotAPicture);
    // The file is a good one, so the failure can only come from the stop, and must be told apart
    // from a fault of the file.
    DecodeStop cancelled;
    cancelled.cancel();
    EXPECT_EQ(decoder.decodeWithFrames(write(dir.file("ok.jpg"), lossy), cancelled).result.failure, DecodeFailure::Stopped);
}
