// The built-in pictures: well-formed BMP files of their sizes and depths, and the credits
// banner lettered with the maker's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "resources/resources.h"

using plix::resources::Blob;

namespace {

// Reads a little-endian number by starting at the highest byte, so p[0] ends up lowest: 36 00 00
// 00 gives 54. The result holds at most four bytes, and the caller must have made sure that they
// exist.
std::uint32_t le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The header of an uncompressed palettised BMP, read independently of the program's decoder.
struct Bmp {
    // Borrowed, not owned: the blob or vector must outlive the Bmp, which is why tests keep
    // composed bytes in a named variable first.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    int width = 0, height = 0, bits = 0, colours = 0;
    std::size_t offset = 0, stride = 0;

    explicit Bmp(Blob b) : data(b.data), size(b.size) {}
    explicit Bmp(const std::vector<unsigned char>& v) : data(v.data()), size(v.size()) {}

    // Empty when well-formed, else what is wrong.
    std::string check() {
        // Has to come first: the 14-byte file header and 40-byte info header make 54 bytes, and
        // the field reads below stay within them.
        if (data == nullptr || size < 54) return "too short";
        if (data[0] != 'B' || data[1] != 'M') return "no BM signature";
        if (le(data + 2, 4) != size) return "file size field " + std::to_string(le(data + 2, 4)) + " for " + std::to_string(size) + " bytes";
        if (le(data + 14, 4) != 40) return "not a 40-byte info header";
        width = static_cast<int>(le(data + 18, 4));
        // A top-down BMP stores a negative height; the cast brings the sign back so that the test
        // for positive sizes below rejects it.
        height = static_cast<int>(le(data + 22, 4));
        if (le(data + 26, 2) != 1) return "planes != 1";
        bits = static_cast<int>(le(data + 28, 2));
        if (le(data + 30, 4) != 0) return "compressed";
        if (bits != 1 && bits != 4 && bits != 8) return "not palettised";
        colours = static_cast<int>(le(data + 46, 4));
        // Zero in this field stands for a full palette, so 4 bits give 16 colours.
        if (colours == 0) colours = 1 << bits;
        if (colours > (1 << bits)) return "more palette entries than the depth allows";
        offset = le(data + 10, 4);
        // Palette entries take four bytes each, so 16 colours put the pixels at 54 + 64 = 118.
        if (offset != 54 + 4 * static_cast<std::size_t>(colours)) return "pixels do not follow the palette";
        if (width <= 0 || height <= 0) return "not a bottom-up picture";
        // Rows are padded to whole 32-bit words: 242 pixels at 1 bit give 273 / 32 = 8 words, or
        // 32 bytes.
        stride = static_cast<std::size_t>((width * bits + 31) / 32) * 4;
        if (offset + stride * static_cast<std::size_t>(height) > size) return "pixel rows run past the end";
        // Comes last because index() relies on the offset, stride and sizes checked above to stay
        // inside the data.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (index(x, y) >= colours) return "pixel beyond the palette";
        return {};
    }
    // Usable only after check() has succeeded, as that fills in the fields used here; x and y are
    // not range-checked.
    int index(int x, int y) const {  // y counts from the top
        // Rows are stored bottom first, so y = 0 reads the last one.
        const unsigned char byte = data[offset + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x * bits / 8)];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 1 bit, x = 10 is in byte 1 and shifts by 5.
        const int shift = 8 - bits - (x * bits) % 8;
        return (byte >> shift) & ((1 << bits) - 1);
    }
    // Palette entries are stored blue, green, red and an unused byte; the result is 0xRRGGBB.
    std::uint32_t rgb(int paletteIndex) const {
        const unsigned char* p = data + 54 + 4 * paletteIndex;
        return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
    // Compares the colour and not the index, so either palette entry may be the black one.
    bool black(int x, int y) const { return rgb(index(x, y)) == 0x000000; }
};

struct PictureCase {
    const char* name;
    Blob (*blob)();
    int width, height, bits, maxColours;
    int minColoursUsed;  // a drawn picture, not an empty one
};

class BuiltInPicture : public testing::TestWithParam<PictureCase> {};

// A failed check() ends the test at once, since the pixel reads below depend on it. Colours are
// counted from the indices that pixels use, so palette entries without a pixel add nothing.
TEST_P(BuiltInPicture, IsAWellFormedBmpOfItsSizeAndDepth) {
    const PictureCase& c = GetParam();
    Bmp bmp(c.blob());
    ASSERT_EQ(bmp.check(), "");
    EXPECT_EQ(bmp.width, c.width);
    EXPECT_EQ(bmp.height, c.height);
    EXPECT_EQ(bmp.bits, c.bits);
    EXPECT_LE(bmp.colours, c.maxColours);
    std::set<int> used;
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x) used.insert(bmp.index(x, y));
    EXPECT_GE(static_cast<int>(used.size()), c.minColoursUsed);
}

INSTANTIATE_TEST_SUITE_P(All, BuiltInPicture,
                         testing::Values(PictureCase{"icon", plix::resources::icon, 48, 48, 4, 16, 10},
                                         PictureCase{"startup", plix::resources::startup, 160, 151, 4, 16, 14},
                                         PictureCase{"banner", plix::resources::banner, 242, 80, 1, 2, 2},
                                         PictureCase{"placeholder", plix::resources::placeholder, 160, 120, 4, 16, 6}),
                         [](const testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- banner

constexpr int kNameTop = 58;  // the rows the maker's name is lettered into, to the bottom

// Bounds of the black pixels, both ends inclusive. They start inside out so that the first pixel
// found sets all four; with a count of 0 they mean nothing. The 1000 must stay above any picture
// size measured.
struct Ink {
    int left = 1000, right = -1, top = 1000, bottom = -1;
    int count = 0;
};

// Scans rows y0 up to but not including y1, so adjoining bands can share kNameTop without counting
// a row twice.
Ink inkIn(const Bmp& b, int y0, int y1) {
    Ink k;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.black(x, y)) {
                k.left = std::min(k.left, x);
                k.right = std::max(k.right, x);
                k.top = std::min(k.top, y);
                k.bottom = std::max(k.bottom, y);
                ++k.count;
            }
    return k;
}

std::vector<unsigned char> banner(const std::string& maker) { return plix::resources::composeBanner(maker); }

TEST(Banner, IsBlackLetteringOnWhite) {
    Bmp b(plix::resources::banner());
    ASSERT_EQ(b.check(), "");
    // A set, so the order of the two palette entries does not matter, while two equal entries
    // would fail.
    std::set<std::uint32_t> colours = {b.rgb(0), b.rgb(1)};
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0x000000, 0xFFFFFF}));
    const Ink all = inkIn(b, 0, b.height);
    EXPECT_GT(all.count, 0);
    EXPECT_LT(all.count, b.width * b.height / 2);  // white ground
}

TEST(Banner, IsComposedWithTheConfiguredMaker) {
    // Composing again with the same name must give the same bytes, so the result may depend on
    // nothing but the name.
    const std::vector<unsigned char> expected = banner(std::string(plix::resources::makerName()));
    const Blob b = plix::resources::banner();
    EXPECT_EQ(std::vector<unsigned char>(b.data, b.data + b.size), expected);
    EXPECT_FALSE(plix::resources::makerName().empty());
}

TEST(Banner, MakerNameChangesOnlyTheNameBand) {
    const auto a = banner("PLIX Project"), b = banner("Someone Else");
    Bmp ba(a), bb(b);
    ASSERT_EQ(ba.check(), "");
    ASSERT_EQ(bb.check(), "");
    EXPECT_NE(a, b);
    // Stops at the first differing pixel and reports its position, as one shifted letter would
    // otherwise flood the output.
    for (int y = 0; y < kNameTop; ++y)
        for (int x = 0; x < ba.width; ++x) ASSERT_EQ(ba.black(x, y), bb.black(x, y)) << x << "," << y;
    EXPECT_GT(inkIn(ba, kNameTop, ba.height).count, 0);
    // The product name's lettering fills the band above the name.
    const Ink lettering = inkIn(ba, 0, kNameTop);
    EXPECT_GT(lettering.right - lettering.left, ba.width / 2);
}

TEST(Banner, EmptyMakerLeavesTheNameBandWhite) {
    // A name of spaces alone must leave no ink either.
    for (const char* maker : {"", "   "}) {
        const auto bytes = banner(maker);
        Bmp b(bytes);
        ASSERT_EQ(b.check(), "");
        EXPECT_EQ(inkIn(b, kNameTop, b.height).count, 0) << '"' << maker << '"';
    }
}

TEST(Banner, NameIsCentred) {
    for (const char* maker : {"PLIX Project", "Ab", "W", "  padded  "}) {
        const auto bytes = banner(maker);
        Bmp b(bytes);
        ASSERT_EQ(b.check(), "");
        const Ink name = inkIn(b, kNameTop, b.height);
        ASSERT_GT(name.count, 0) << maker;
        // Both margins count the white columns outside the ink. Ink in columns 100 to 141 of 242
        // leaves 100 on each side; one column less leaves 201 to share, hence the tolerance of 1.
        const int leftMargin = name.left, rightMargin = b.width - 1 - name.right;
        EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << maker << ": " << leftMargin << " vs " << rightMargin;
    }
}

TEST(Banner, LongNameIsLetteredSmallerAndKeptInside) {
    const auto shortBytes = banner("Maker");
    const auto longBytes = banner("A rather long maker's name, Inc., which cannot fit at double size at all");
    Bmp s(shortBytes), l(longBytes);
    ASSERT_EQ(s.check(), "");
    ASSERT_EQ(l.check(), "");
    EXPECT_EQ(l.width, 242);
    EXPECT_EQ(l.height, 80);
    const Ink big = inkIn(s, kNameTop, s.height), small = inkIn(l, kNameTop, l.height);
    // The bounds are inclusive, so a height needs the + 1. The gap between 14 and 9 rows shows
    // that the long name took a smaller size, not just a slightly lower set of letters.
    EXPECT_GE(big.bottom - big.top + 1, 14);
    EXPECT_LE(small.bottom - small.top + 1, 9);
    EXPECT_GE(small.left, 4);
    // The last column is 241, so ink may reach 237 at most, leaving four white columns as on the
    // left.
    EXPECT_LE(small.right, l.width - 1 - 4);
}

TEST(Banner, CharactersOutsideTheFontStillShow) {
    // Letters the pixel font lacks, and a broken UTF-8 sequence, are drawn as boxes.
    for (const char* maker : {"製作所", "\xE8\xA3", "caf\xC3\xA9"}) {
        const auto bytes = banner(maker);
        Bmp b(bytes);
        ASSERT_EQ(b.check(), "");
        EXPECT_GT(inkIn(b, kNameTop, b.height).count, 0) << maker;
    }
    // Ink alone would not prove that the last character was drawn, because "caf" leaves ink by
    // itself; the two banners must differ.
    EXPECT_NE(banner("caf\xC3\xA9"), banner("caf"));
}

}  // namespace
