// The JPEG reader without a toolkit, against libjpeg's own decode of the same
// files: whole, its first part before the whole, that part alone, every EXIF
// orientation, files cut short, and the most scans a file may have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/decoder.h"
#include "support/plain_decoder.h"
#include "imaging/orientation.h"
#include "support/jpeg_maker.h"
#include "support/reference_pixels.h"
#include "support/temp_dir.h"

using namespace plix;
using namespace plix::imaging;
using plix::test::JpegRecipe;
using Bytes = std::vector<unsigned char>;

namespace {

using test::held;
using test::mismatches;
using test::premultiplied;
using test::write;

// libjpeg's own whole decode: its size and every pixel.
struct Reference : test::ReferencePixels {
    explicit Reference(const Bytes& bytes, bool meansOnly = false) {
        pixels = test::libjpegDecode(bytes, width, height, meansOnly);
    }
};

// What a decode handed over: the parts on the way, then the result.
struct Shown {
    std::vector<PicturePtr> parts;
    DecodeResult result;
};

Shown decode(Decoder& decoder, const std::string& path, const std::optional<FirstPart>& first) {
    Shown shown;
    shown.result = decoder.decodeWithFrames(path, DecodeStop::never(), first, [&shown](PicturePtr p) {
                              shown.parts.push_back(std::move(p));
                          }).result;
    return shown;
}

// The window of 20 x 15 pixels, at 100 % (or zoomed by `zoom`), with the pan bars at x and y.
Viewport window(int panX, int panY, double zoom = 0) {
    return {zoom > 0, zoom > 0 ? zoom : 1.0, panX, panY, 20 * kTwipsPerPixel, 15 * kTwipsPerPixel};
}

// Decodes with a budget of `budgetBytes` for its spare memory and the rest.
test::PlainDecoder plainDecoder(std::size_t budgetBytes = kReadAheadBytes) {
    return test::PlainDecoder(DecodeLimits(), budgetBytes);
}

struct Kind {
    const char* name;
    JpegRecipe recipe;
};

std::vector<Kind> kinds() {
    return {
        {"baseline 4:2:0", {.width = 333, .height = 250}},
        {"baseline 4:4:4", {.width = 97, .height = 61, .lumaH = 1, .lumaV = 1}},
        {"baseline 4:2:2", {.width = 130, .height = 77, .lumaH = 2, .lumaV = 1}},
        {"grey", {.width = 90, .height = 70, .grey = true}},
        {"restart markers", {.width = 200, .height = 120, .restartRows = 1}},
        {"arithmetic coding", {.width = 120, .height = 80, .arithmetic = true}},
        {"progressive 4:2:0", {.width = 333, .height = 250, .progressive = true}},
        {"progressive 4:4:4", {.width = 77, .height = 95, .progressive = true, .lumaH = 1, .lumaV = 1}},
        {"CMYK", {.width = 60, .height = 40, .cmyk = true}},
    };
}

}  // namespace

TEST(JpegReader, DecodesEveryPixelAsLibjpegItselfDoes) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder();
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const Bytes bytes = test::makeJpeg(k.recipe);
        const Reference ref(bytes);
        ASSERT_FALSE(ref.pixels.empty());
        const DecodeResult r = decoder.decodeFile(write(dir.file("k.jpg"), bytes));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        ASSERT_EQ(r.picture->width(), ref.width);
        ASSERT_EQ(r.picture->height(), ref.height);
        std::string first;
        EXPECT_EQ(mismatches(*r.picture, ref, 1, &first), 0) << first;
    }
}

// Shown part first, the file ends with the same pixels as the whole decode:
// the part handed over once the whole's rows cover it, of a file of one scan
// or of several.
TEST(JpegReader, APartShownFirstEndsWithThePixelsOfTheWholeDecode) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder();
    struct Case {
        const char* name;
        JpegRecipe recipe;
        Viewport view;
        std::size_t parts;
    };
    const Case cases[] = {
        {"baseline, top left", {.width = 333, .height = 250}, window(0, 0), 1},
        {"baseline, panned to the middle, zoomed", {.width = 333, .height = 250}, window(50, 50, 2.0), 1},
        {"progressive, top left", {.width = 333, .height = 250, .progressive = true}, window(0, 0), 1},
        {"progressive, panned towards the bottom right", {.width = 333, .height = 250, .progressive = true}, window(60, 60), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = test::makeJpeg(c.recipe);
        const Reference ref(bytes);
        const Shown shown = decode(decoder, write(dir.file("p.jpg"), bytes), FirstPart{c.view});
        ASSERT_EQ(shown.result.state, DecodeState::Loaded) << shown.result.error;
        ASSERT_TRUE(isWhole(*shown.result.picture));
        std::string first;
        EXPECT_EQ(mismatches(*shown.result.picture, ref, 1, &first), 0) << first;
        ASSERT_EQ(shown.parts.size(), c.parts);
        const PixelRect wanted = c.view.shown(ref.width, ref.height, 1.0);
        ASSERT_FALSE(wanted.empty());
        for (std::size_t i = 0; i < shown.parts.size(); ++i) {
            SCOPED_TRACE("part " + std::to_string(i));
            const Picture& part = *shown.parts[i];
            EXPECT_EQ(part.width(), ref.width);
            EXPECT_EQ(part.height(), ref.height);
            EXPECT_TRUE(part.known().contains(wanted));
            EXPECT_EQ(mismatches(part, ref, 1, &first), 0) << first;
        }
    }
}

// A neighbour read ahead holds the part its open shows first and nothing
// more: the pixels of the whole decode there, in memory of the part's size,
// whichever way the picture stands.
TEST(JpegReader, ThePartAloneHoldsThePixelsOfTheWholeDecodeAndNoMore) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder();
    const Viewport views[] = {window(0, 0), window(40, 70), window(60, 60, 3.0), window(10, 0, 0.25)};
    for (const bool progressive : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE((progressive ? "progressive, orientation " : "baseline, orientation ") + std::to_string(orientation));
            const JpegRecipe recipe{.width = 181, .height = 133, .progressive = progressive, .orientation = orientation};
            const Bytes bytes = test::makeJpeg(recipe);
            const Reference ref(bytes);
            const Orientation turn(orientation, ref.width, ref.height);
            for (const Viewport& view : views) {
                const Shown shown = decode(decoder, write(dir.file("n.jpg"), bytes), FirstPart{view, FirstPart::Mode::Alone});
                ASSERT_EQ(shown.result.state, DecodeState::Loaded) << shown.result.error;
                EXPECT_TRUE(shown.parts.empty());
                const auto& part = static_cast<const PixelPicture&>(*shown.result.picture);
                ASSERT_FALSE(part.known().empty());
                EXPECT_EQ(part.width(), turn.uprightWidth());
                EXPECT_EQ(part.height(), turn.uprightHeight());
                EXPECT_EQ(part.known(), view.shown(turn.uprightWidth(), turn.uprightHeight(), 1.0));
                EXPECT_LT(part.known().area(), std::size_t(ref.width) * std::size_t(ref.height));
                EXPECT_LE(part.pixels().memory->size(), part.known().area() * 4 + 4095);
                std::string first;
                EXPECT_EQ(mismatches(part, ref, orientation, &first), 0) << first;
            }
        }
}

// The part alone, asked for only where it is quicker than the whole (beside
// the whole decode of an open): a baseline file gives it, a progressive one a
// coarse view of it (below); a file of another format gives nothing and is
// not decoded.
TEST(JpegReader, ThePartAloneWhereQuickerComesOfJpegFilesOnly) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder();
    const FirstPart quick{window(0, 0), FirstPart::Mode::AloneIfQuicker};
    const Shown baseline = decode(decoder, write(dir.file("b.jpg"), test::makeJpeg({.width = 181, .height = 133})), quick);
    ASSERT_EQ(baseline.result.state, DecodeState::Loaded) << baseline.result.error;
    EXPECT_FALSE(isWhole(*baseline.result.picture));
    const Shown progressive = decode(
        decoder, write(dir.file("p.jpg"), test::makeJpeg({.width = 181, .height = 133, .progressive = true})), quick);
    ASSERT_EQ(progressive.result.state, DecodeState::Loaded) << progressive.result.error;
    EXPECT_FALSE(isWhole(*progressive.result.picture));
    // A picture the window shows whole: its part is its whole, decoded once.
    const Shown small = decode(decoder, write(dir.file("s.jpg"), test::makeJpeg({.width = 16, .height = 12})), quick);
    EXPECT_EQ(small.result.error, kNoQuickerPart);
    const Bytes bmp = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                       24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decode(decoder, write(dir.file("o.bmp"), bmp), quick).result.error, kNoQuickerPart);
    // The whole pictures say so too: worth holding by the part once off the screen, or not.
    const FirstPart before{window(0, 0)};
    EXPECT_TRUE(decode(decoder, dir.file("b.jpg"), before).result.quickPart);
    EXPECT_FALSE(decode(decoder, dir.file("p.jpg"), before).result.quickPart);
}

// The coarse view of a progressive file's part: the file's block means
// (libjpeg's own eighth-size decode of its first scan) drawn smooth, every
// pixel between the four means nearest to it, over the part and nothing
// more, whichever way the picture stands and wherever the part lies.
TEST(JpegReader, TheCoarseViewOfAProgressiveFileLiesBetweenItsBlockMeans) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder();
    const Viewport views[] = {window(0, 0), window(45, 70), window(60, 60, 3.0), window(10, 0, 0.25)};
    for (const bool grey : {false, true})
        for (const int orientation : {1, 3, 6, 7}) {
            SCOPED_TRACE(std::string(grey ? "grey" : "colour") + ", orientation " + std::to_string(orientation));
            const Bytes bytes = test::makeJpeg(
                {.width = 181, .height = 133, .progressive = true, .grey = grey, .orientation = orientation});
            const Reference means(bytes, true);
            ASSERT_EQ(means.width, 23);
            const Orientation turn(orientation, 181, 133);
            for (const Viewport& view : views) {
                const Shown shown = decode(decoder, write(dir.file("c.jpg"), bytes), FirstPart{view, FirstPart::Mode::AloneIfQuicker});
                ASSERT_EQ(shown.result.state, DecodeState::Loaded) << shown.result.error;
                const Picture& part = *shown.result.picture;
                EXPECT_EQ(part.width(), turn.uprightWidth());
                EXPECT_EQ(part.known(), view.shown(turn.uprightWidth(), turn.uprightHeight(), 1.0));
                int outside = 0;
                for (int y = part.known().y; y < part.known().bottom(); ++y)
                    for (int x = part.known().x; x < part.known().right(); ++x) {
                        int sx = 0, sy = 0;
                        turn.stored(x, y, sx, sy);
                        // The means whose centres ((i + 0.5) * 8) lie nearest on either side.
                        const int i0 = std::clamp((2 * sx - 7) / 16 - (2 * sx < 7), 0, means.width - 1);
                        const int j0 = std::clamp((2 * sy - 7) / 16 - (2 * sy < 7), 0, means.height - 1);
                        const int i1 = std::min(i0 + 1, means.width - 1), j1 = std::min(j0 + 1, means.height - 1);
                        for (int c = 0; c < 3; ++c) {
                            const auto ch = [c](std::uint32_t p) { return int(p >> (8 * c) & 0xFF); };
                            const int corner[] = {ch(means.at(i0, j0)), ch(means.at(i1, j0)), ch(means.at(i0, j1)),
                                                  ch(means.at(i1, j1))};
                            const int v = ch(part.pixel(x, y));
                            if (v < *std::min_element(corner, corner + 4) - 1 || v > *std::max_element(corner, corner + 4) + 1)
                                ++outside;
                        }
                    }
                EXPECT_EQ(outside, 0);
            }
        }
}

// Each of the eight orientations, read from the Exif segment: the rows go
// straight to their upright places, whole or shown part first.
TEST(JpegReader, EveryExifOrientationStandsUpright) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder();
    struct Case {
        int orientation;
        int stored[2];   // where the picture's upright top-left pixel is stored: 0 first, 1 last
    };
    const Case cases[] = {{1, {0, 0}}, {2, {1, 0}}, {3, {1, 1}}, {4, {0, 1}},
                          {5, {0, 0}}, {6, {0, 1}}, {7, {1, 1}}, {8, {1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const Bytes bytes = test::makeJpeg({.width = 120, .height = 70, .orientation = c.orientation});
        const Reference ref(bytes);
        const Orientation turn(c.orientation, ref.width, ref.height);
        for (const std::optional<FirstPart>& first : {std::optional<FirstPart>(), std::optional(FirstPart{window(0, 0)})}) {
            const Shown shown = decode(decoder, write(dir.file("o.jpg"), bytes), first);
            ASSERT_EQ(shown.result.state, DecodeState::Loaded) << shown.result.error;
            const Picture& p = *shown.result.picture;
            EXPECT_EQ(p.width(), c.orientation >= 5 ? 70 : 120);
            EXPECT_EQ(p.height(), c.orientation >= 5 ? 120 : 70);
            EXPECT_EQ(p.pixel(0, 0), ref.at(c.stored[0] * (ref.width - 1), c.stored[1] * (ref.height - 1)));
            std::string at;
            EXPECT_EQ(mismatches(p, ref, c.orientation, &at), 0) << at;
            for (const PicturePtr& part : shown.parts) EXPECT_EQ(mismatches(*part, ref, c.orientation, &at), 0) << at;
        }
    }
}

// A file cut short shows what it holds, as libjpeg shows it (the rest decoded
// from nothing), shown part first or not; memory that held another picture
// before shows none of it.
TEST(JpegReader, ACutFileShowsWhatItHoldsAndNothingStale) {
    test::TempDir dir("jpeg");
    test::PlainDecoder decoder = plainDecoder(std::size_t(64) << 20);
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes whole = test::makeJpeg({.width = 640, .height = 480, .progressive = progressive, .seed = 5});
        const Bytes other = test::makeJpeg({.width = 640, .height = 480, .progressive = progressive, .seed = 9});
        for (const double kept : {0.3, 0.7}) {
            const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(double(whole.size()) * kept));
            const Reference ref(cut);
            ASSERT_FALSE(ref.pixels.empty());
            for (const std::optional<FirstPart>& first : {std::optional<FirstPart>(), std::optional(FirstPart{window(0, 0)})}) {
                // The other picture's memory is kept for the next one of its size.
                ASSERT_EQ(decoder.decodeFile(write(dir.file("other.jpg"), other)).state, DecodeState::Loaded);
                ASSERT_GT(decoder.pixels().spareBytes(), 0u);
                const Shown shown = decode(decoder, write(dir.file("cut.jpg"), cut), first);
                ASSERT_EQ(shown.result.state, DecodeState::Loaded) << shown.result.error;
                std::string at;
                EXPECT_EQ(mismatches(*shown.result.picture, ref, 1, &at), 0) << at;
                if (!progressive) {
                    for (const PicturePtr& part : shown.parts) EXPECT_EQ(mismatches(*part, ref, 1, &at), 0) << at;
                }
            }
        }
    }
}

// A file of more scans than any photograph has is refused: packed close, by
// the walk over the file's head before anything is decoded; spread out
// beyond it, by the reader as it counts them.
TEST(JpegReader, AFileOfTooManyScansIsRefusedWherePutTheyAre) {
    test::TempDir dir("jpeg");
    Bytes file = test::makeJpeg({.width = 64, .height = 48, .progressive = true});
    file.resize(file.size() - 2);  // the end of image goes after the scans added
    const Bytes emptyScan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0x10};  // a refinement of the first component's DC
    const Bytes padding = [] {
        Bytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
        comment.resize(2 + 0xFFFF, 'x');
        Bytes all;
        for (int i = 0; i < 5; ++i) all.insert(all.end(), comment.begin(), comment.end());  // 320 KiB
        return all;
    }();
    struct Case {
        const char* name;
        bool spread;
        int scans;
        const char* error;  // empty: it loads
    };
    const Case cases[] = {
        {"packed, under the most", false, kMostJpegScans - 20, ""},
        {"packed, over", false, kMostJpegScans, "too many scans"},
        {"spread, under the most", true, kMostJpegScans - 20, ""},
        {"spread, over", true, kMostJpegScans, "too many scans"},
    };
    test::PlainDecoder decoder = plainDecoder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = file;
        if (c.spread) bytes.insert(bytes.end(), padding.begin(), padding.end());
        for (int i = 0; i < c.scans; ++i) bytes.insert(bytes.end(), emptyScan.begin(), emptyScan.end());
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        for (const std::optional<FirstPart>& first : {std::optional<FirstPart>(), std::optional(FirstPart{window(0, 0)})}) {
            const DecodeResult r = decode(decoder, write(dir.file("scans.jpg"), bytes), first).result;
            EXPECT_EQ(r.error, c.error);
        }
    }
}
