/*
 * Maps places between an upright picture and its pixels as stored, for each of the eight EXIF
 * orientations, and copies decoded rows to where they belong upright. Both rectangle conversions
 * and write() go through stored(), so a change to its formulas reaches them all. exifOrientation()
 * stands apart: it searches Exif data for the code and answers 1 for whatever it cannot read.
 */
#include "orientation.h"

#include <algorithm>
#include <cstring>

namespace plix::imaging {

Orientation::Orientation(int code, int storedWidth, int storedHeight)
    : code_(code >= 1 && code <= 8 ? code : 1), w_(storedWidth), h_(storedHeight) {}

// With a 4 by 3 picture stored under code 6, the upright one is 3 by 4: its (0, 0) comes from
// stored (0, 2), its (2, 3) from (3, 0). Places outside the picture are not refused; write() may
// ask for one.
void Orientation::stored(int x, int y, int& sx, int& sy) const {
    switch (code_) {
    case 2: sx = w_ - 1 - x; sy = y; return;
    case 3: sx = w_ - 1 - x; sy = h_ - 1 - y; return;
    case 4: sx = x; sy = h_ - 1 - y; return;
    case 5: sx = y; sy = x; return;
    case 6: sx = y; sy = h_ - 1 - x; return;
    case 7: sx = w_ - 1 - y; sy = h_ - 1 - x; return;
    case 8: sx = w_ - 1 - y; sy = x; return;
    default: sx = x; sy = y; return;
    }
}

PixelRect Orientation::storedRect(const PixelRect& upright) const {
    if (upright.empty()) return {};
    int ax = 0, ay = 0, bx = 0, by = 0;
    stored(upright.x, upright.y, ax, ay);
    stored(upright.right() - 1, upright.bottom() - 1, bx, by);
    // Opposite corners stay opposite but may change order, hence min and abs. Both corners lie
    // inside the rectangle, hence the + 1.
    return {std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
}

PixelRect Orientation::uprightRect(const PixelRect& s) const {
    if (s.empty()) return {};
    // The inverse of each orientation is one of the eight too: 6 and 8 swap.
    const int inverse = code_ == 6 ? 8 : code_ == 8 ? 6 : code_;
    // The inverse starts from the upright picture, so it is given the upright size.
    return Orientation(inverse, uprightWidth(), uprightHeight()).storedRect(s);
}

void Orientation::write(const std::uint32_t* from, int x, int y, int width, int rows, const Target& to) const {
    const PixelRect area = to.area.intersected(uprightRect({x, y, width, rows}));
    if (area.empty()) return;
    // Along an upright row the stored place moves by one pixel across or down.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stored(area.x, area.y, x0, y0);
    stored(area.x + 1, area.y, x1, y1);
    // Under code 6 this is -width: the next upright pixel lies one stored row up.
    const std::ptrdiff_t step = std::ptrdiff_t(x1 - x0) + std::ptrdiff_t(y1 - y0) * width;
    for (int uy = area.y; uy < area.bottom(); ++uy) {
        int sx = 0, sy = 0;
        stored(area.x, uy, sx, sy);
        const std::uint32_t* in = from + std::ptrdiff_t(sy - y) * width + (sx - x);
        std::uint32_t* out = to.pixels + std::ptrdiff_t(uy - to.area.y) * to.stride + (area.x - to.area.x);
        if (step == 1) {
            std::memcpy(out, in, std::size_t(area.width) * 4);
            continue;
        }
        for (int i = 0; i < area.width; ++i, in += step) out[i] = *in;
    }
}

namespace {

std::uint32_t read16(const unsigned char* p, bool little) {
    return little ? std::uint32_t(p[0] | p[1] << 8) : std::uint32_t(p[0] << 8 | p[1]);
}

std::uint32_t read32(const unsigned char* p, bool little) {
    return little ? read16(p, true) | read16(p + 2, true) << 16 : read16(p, false) << 16 | read16(p + 2, false);
}

}  // namespace

int exifOrientation(const unsigned char* data, std::size_t size) {
    if (size < 6 + 8 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const unsigned char* tiff = data + 6;
    const std::size_t n = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    if (read16(tiff + 2, little) != 42) return 1;
    const std::uint32_t ifd = read32(tiff + 4, little);
    // In this order, n - ifd cannot wrap below zero.
    if (ifd > n || n - ifd < 2) return 1;
    const std::uint32_t entries = read16(tiff + ifd, little);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a two-byte count: with ifd 8, entry 1 starts at 8 + 2 + 12 =
        // 22 and needs n to be at least 34.
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > n) return 1;
        if (read16(tiff + at, little) != 0x0112) continue;
        // A SHORT, its value in the first two bytes of the value field.
        if (read16(tiff + at + 2, little) != 3) return 1;
        const std::uint32_t value = read16(tiff + at + 8, little);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

}  // namespace plix::imaging
