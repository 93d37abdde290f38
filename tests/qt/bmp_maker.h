#pragma once
// BMP files made byte by byte for the decoder tests, each with the pixels a
// reader must decode from it. No toolkit: the bytes and the pixels are plain.
//
// makeBmp(layout) lays out the file header, one of the four info headers, the
// colour masks, the palette and the rows (bottom-up unless top-down, each
// padded to four bytes) or the RLE stream. The picture is a fixed pattern of
// the layout's size, so every variant holds edges, extremes and odd columns.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plix::test {

enum class BmpHeader { Core = 12, Info = 40, V4 = 108, V5 = 124 };
enum class BmpCompression { None = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

struct BmpLayout {
    int width = 9;
    int height = 8;
    int bits = 24;  // 1, 4, 8, 16, 24 or 32
    BmpHeader header = BmpHeader::Info;
    BmpCompression compression = BmpCompression::None;
    bool topDown = false;                       // negative height, rows from the top
    std::array<std::uint32_t, 4> masks{};       // red, green, blue, alpha with BitFields
    int paletteSize = -1;                       // entries stored; -1: all the depth allows (none above 8 bits)
    int colorsUsed = -1;                        // the header's count; -1: 0 for a full palette, else paletteSize
    int indexLimit = -1;                        // indices the pattern uses; -1: paletteSize
    std::vector<std::uint32_t> palette{};       // 0xRRGGBB entries; empty: made up
    bool rleHoles = false;                      // leave pixels out with deltas, early ends of line and of bitmap
    std::uint8_t unusedByte = 0x5A;             // the fourth byte of a 32-bit pixel without bit fields
};

struct BmpFixture {
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, top row first
    int tolerance = 0;                  // per channel, where channels of fewer than 8 bits are widened
    std::uint32_t indexZero = 0xFF000000u;  // the colour of index 0 (black for direct colour)
    std::size_t pixelOffset = 0;        // where the pixel data begins
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

namespace bmp_detail {

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

inline void append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// A channel of n bits widened to 8 by repeating its high bits (31 becomes 255).
inline int widen(std::uint32_t v, int n) {
    if (n <= 0) return 0;
    if (n >= 8) return int(v >> (n - 8)) & 0xFF;
    const std::uint32_t top = (1u << n) - 1;
    return int((v * 255 + top / 2) / top);
}

inline std::uint32_t madeUpColour(int i) {
    if (i == 0) return 0x203040;
    return std::uint32_t(((i * 53 + 17) & 0xFF) << 16 | ((i * 101 + 7) & 0xFF) << 8 | ((i * 29 + 200) & 0xFF));
}

// The pattern's value for a channel of n bits; the top-left pixel is the
// largest value, the next one zero.
inline std::uint32_t patternValue(int x, int y, int channel, int n) {
    const std::uint32_t top = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    if (x == 0 && y == 0) return top;
    if (x == 1 && y == 0) return 0;
    return std::uint32_t(x * 37 + y * 91 + channel * 53 + x * y * 11) & top;
}

inline int patternIndex(int x, int y, int count) { return count <= 0 ? 0 : (x * 3 + y * 5 + (x ^ y)) % count; }

// Pixels an RLE stream with holes leaves out: a run inside a row (a delta on
// the row), the end of one row and the start of the next (a delta across
// rows), the right half of a row (end of line) and the last row in the file
// (end of bitmap). fileRow counts rows in the order they are stored; the
// pattern needs at least 8 columns and 8 rows.
inline bool isHole(int x, int fileRow, int w, int h) {
    if (fileRow == 1) return x >= 2 && x < 5;
    if (fileRow == 3) return x >= w - 3;
    if (fileRow == 4) return x < w - 2;
    if (fileRow == h - 3) return x >= w / 2;
    return fileRow == h - 1;
}

class Maker {
public:
    explicit Maker(const BmpLayout& s) : s_(s) {
        indexed_ = s.bits <= 8;
        paletteSize_ = s.paletteSize >= 0 ? s.paletteSize : (indexed_ ? 1 << s.bits : 0);
        for (int i = 0; i < paletteSize_; ++i)
            palette_.push_back(std::size_t(i) < s.palette.size() ? s.palette[std::size_t(i)] : madeUpColour(i));
        indexLimit_ = s.indexLimit >= 0 ? s.indexLimit : paletteSize_;
        masks_ = effectiveMasks();
    }

    BmpFixture make() {
        BmpFixture f;
        f.width = s_.width;
        f.height = s_.height;
        f.indexZero = indexed_ && !palette_.empty() ? 0xFF000000u | palette_[0] : 0xFF000000u;
        f.tolerance = tolerance();
        f.bytes = headers();
        f.pixelOffset = f.bytes.size();
        const std::vector<std::uint8_t> data = rle() ? rleData() : rows();
        f.bytes.insert(f.bytes.end(), data.begin(), data.end());
        put32(f.bytes, 2, std::uint32_t(f.bytes.size()));
        put32(f.bytes, 10, std::uint32_t(f.pixelOffset));
        if (s_.header != BmpHeader::Core) put32(f.bytes, 34, std::uint32_t(data.size()));
        f.pixels = expectedPixels(f.indexZero);
        return f;
    }

private:
    bool rle() const { return s_.compression == BmpCompression::Rle8 || s_.compression == BmpCompression::Rle4; }
    int fileRowOf(int y) const { return s_.topDown ? y : s_.height - 1 - y; }
    int yOfFileRow(int r) const { return s_.topDown ? r : s_.height - 1 - r; }

    std::array<std::uint32_t, 4> effectiveMasks() const {
        if (s_.compression == BmpCompression::BitFields) return s_.masks;
        if (s_.bits == 16) return {0x7C00, 0x03E0, 0x001F, 0};
        if (s_.bits >= 24) return {0xFF0000, 0x00FF00, 0x0000FF, 0};
        return {};
    }

    int tolerance() const {
        int fewest = 8;
        for (int c = 0; c < 3; ++c)
            if (masks_[std::size_t(c)]) fewest = std::min(fewest, std::popcount(masks_[std::size_t(c)]));
        return (1 << (8 - fewest)) - 1;
    }

    std::vector<std::uint8_t> headers() const {
        const std::size_t infoSize = std::size_t(s_.header);
        std::vector<std::uint8_t> b(14 + infoSize, 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 14, std::uint32_t(infoSize));
        if (s_.header == BmpHeader::Core) {
            put16(b, 18, std::uint32_t(s_.width));
            put16(b, 20, std::uint32_t(s_.height));
            put16(b, 22, 1);
            put16(b, 24, std::uint32_t(s_.bits));
        } else {
            infoFields(b);
        }
        if (s_.compression == BmpCompression::BitFields && s_.header == BmpHeader::Info)
            for (int c = 0; c < 3; ++c) append32(b, masks_[std::size_t(c)]);
        for (std::uint32_t colour : palette_) {
            b.push_back(std::uint8_t(colour & 0xFF));
            b.push_back(std::uint8_t((colour >> 8) & 0xFF));
            b.push_back(std::uint8_t((colour >> 16) & 0xFF));
            if (s_.header != BmpHeader::Core) b.push_back(0);
        }
        return b;
    }

    void infoFields(std::vector<std::uint8_t>& b) const {
        put32(b, 18, std::uint32_t(s_.width));
        put32(b, 22, std::uint32_t(s_.topDown ? -s_.height : s_.height));
        put16(b, 26, 1);
        put16(b, 28, std::uint32_t(s_.bits));
        put32(b, 30, std::uint32_t(s_.compression));
        put32(b, 38, 2835);  // 72 dots per inch
        put32(b, 42, 2835);
        const int full = indexed_ ? 1 << s_.bits : 0;
        const int used = s_.colorsUsed >= 0 ? s_.colorsUsed : (paletteSize_ == full ? 0 : paletteSize_);
        put32(b, 46, std::uint32_t(used));
        if (s_.header == BmpHeader::Info) return;
        if (s_.compression == BmpCompression::BitFields)
            for (int c = 0; c < 4; ++c) put32(b, 54 + 4 * std::size_t(c), masks_[std::size_t(c)]);
        put32(b, 70, 0x73524742);  // 'sRGB'
        if (s_.header == BmpHeader::V5) put32(b, 122, 4);  // rendering intent: images
    }

    // The value stored for (x, y): a palette index, or the packed channels.
    std::uint32_t stored(int x, int y) const {
        if (indexed_) return std::uint32_t(patternIndex(x, y, indexLimit_));
        std::uint32_t v = 0;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t m = masks_[std::size_t(c)];
            if (m) v |= (patternValue(x, y, c, std::popcount(m)) << std::countr_zero(m)) & m;
        }
        if (s_.bits == 32 && s_.compression != BmpCompression::BitFields)
            v |= std::uint32_t(s_.unusedByte ^ std::uint8_t(x + y)) << 24;
        return v;
    }

    std::vector<std::uint8_t> rows() const {
        const std::size_t stride = (std::size_t(s_.width) * std::size_t(s_.bits) + 31) / 32 * 4;
        std::vector<std::uint8_t> data(stride * std::size_t(s_.height), 0);
        for (int r = 0; r < s_.height; ++r) {
            std::uint8_t* row = data.data() + stride * std::size_t(r);
            for (int x = 0; x < s_.width; ++x) putPixel(row, x, stored(x, yOfFileRow(r)));
        }
        return data;
    }

    void putPixel(std::uint8_t* row, int x, std::uint32_t v) const {
        const int bits = s_.bits;
        if (bits < 8) {
            const std::size_t bit = std::size_t(x) * std::size_t(bits);
            const int shift = 8 - bits - int(bit % 8);
            row[bit / 8] = std::uint8_t(row[bit / 8] | (v << shift));
            return;
        }
        for (int i = 0; i < bits / 8; ++i) row[std::size_t(x) * std::size_t(bits / 8) + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }

    bool hole(int x, int fileRow) const { return s_.rleHoles && isHole(x, fileRow, s_.width, s_.height); }

    // Runs of one index as encoded runs, other stretches of three or more as
    // absolute runs; the cursor moves past holes with deltas and ends of line.
    std::vector<std::uint8_t> rleData() const {
        std::vector<std::uint8_t> out;
        int cx = 0, cr = 0;  // where the reader's cursor is
        for (int r = 0; r < s_.height; ++r) {
            for (int x = 0; x < s_.width;) {
                if (hole(x, r)) {
                    ++x;
                    continue;
                }
                moveCursor(out, cx, cr, x, r);
                int end = x;
                while (end < s_.width && !hole(end, r) && end - x < 255) ++end;
                emitStretch(out, x, end, r);
                cx = end;
                x = end;
            }
        }
        out.push_back(0);
        out.push_back(1);  // end of bitmap
        return out;
    }

    void moveCursor(std::vector<std::uint8_t>& out, int& cx, int& cr, int x, int r) const {
        while (cx != x || cr != r) {
            if (cr != r && x < cx) {
                out.insert(out.end(), {0, 0});  // end of line
                cx = 0;
                ++cr;
                continue;
            }
            const int dx = std::min(x - cx, 255), dr = std::min(r - cr, 255);
            out.insert(out.end(), {0, 2, std::uint8_t(dx), std::uint8_t(dr)});  // delta
            cx += dx;
            cr += dr;
        }
    }

    // Pixels [x, end) of file row r.
    void emitStretch(std::vector<std::uint8_t>& out, int x, int end, int r) const {
        const int y = yOfFileRow(r);
        const bool four = s_.compression == BmpCompression::Rle4;
        while (x < end) {
            int same = x + 1;
            while (same < end && stored(same, y) == stored(x, y)) ++same;
            if (same - x >= 2 || end - x < 3) {
                const int n = std::max(same - x, 1);
                const std::uint32_t i = stored(x, y);
                out.push_back(std::uint8_t(n));
                out.push_back(std::uint8_t(four ? (i << 4 | i) : i));
                x += n;
                continue;
            }
            const int n = end - x;
            out.push_back(0);
            out.push_back(std::uint8_t(n));
            const std::size_t first = out.size();
            for (int i = 0; i < n; ++i) {
                const std::uint32_t v = stored(x + i, y);
                if (!four) out.push_back(std::uint8_t(v));
                else if (i % 2 == 0) out.push_back(std::uint8_t(v << 4));
                else out.back() = std::uint8_t(out.back() | v);
            }
            if ((out.size() - first) % 2) out.push_back(0);
            x = end;
        }
    }

    std::uint32_t expectedDirect(int x, int y) const {
        const std::uint32_t v = stored(x, y);
        int ch[4] = {0, 0, 0, 255};
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t m = masks_[std::size_t(c)];
            if (m) ch[c] = widen((v & m) >> std::countr_zero(m), std::popcount(m));
        }
        return std::uint32_t(ch[3]) << 24 | std::uint32_t(ch[0]) << 16 | std::uint32_t(ch[1]) << 8 | std::uint32_t(ch[2]);
    }

    std::vector<std::uint32_t> expectedPixels(std::uint32_t indexZero) const {
        std::vector<std::uint32_t> p;
        for (int y = 0; y < s_.height; ++y)
            for (int x = 0; x < s_.width; ++x) {
                if (hole(x, fileRowOf(y))) p.push_back(indexZero);
                else if (!indexed_) p.push_back(expectedDirect(x, y));
                else {
                    const std::size_t i = stored(x, y);
                    p.push_back(i < palette_.size() ? 0xFF000000u | palette_[i] : 0xFF000000u);
                }
            }
        return p;
    }

    BmpLayout s_;
    bool indexed_ = false;
    int paletteSize_ = 0;
    int indexLimit_ = 0;
    std::vector<std::uint32_t> palette_;
    std::array<std::uint32_t, 4> masks_{};
};

}  // namespace bmp_detail

inline BmpFixture makeBmp(const BmpLayout& layout) { return bmp_detail::Maker(layout).make(); }

// Writes a 32-bit little-endian value into a made file, to spoil a field.
inline std::vector<std::uint8_t> patched32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
    bmp_detail::put32(bytes, at, v);
    return bytes;
}

inline std::vector<std::uint8_t> patched16(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, 0);
    bmp_detail::put16(bytes, at, v);
    return bytes;
}

}  // namespace plix::test
