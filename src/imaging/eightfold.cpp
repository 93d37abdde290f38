#include "eightfold.h"

#include <algorithm>

namespace plix::imaging {

namespace {

// The small pixel at or before full-size place p, and how far (in sixteenths)
// p's centre lies towards the next one: centre (p + 0.5) / 8 - 0.5.
struct Step {
    int at;
    int toward;
};

Step stepOf(int p, int smallSize) {
    const int sixteenths = 2 * p - (kEightfold - 1);  // ((p + 0.5) / 8 - 0.5) * 16
    if (sixteenths < 0) return {0, 0};
    const int at = sixteenths / 16;
    if (at >= smallSize - 1) return {smallSize - 1, 0};
    return {at, sixteenths % 16};
}

}  // namespace

void smallRowsFor(int from, int to, int smallHeight, int& first, int& last) {
    first = stepOf(from, smallHeight).at;
    const Step end = stepOf(std::max(from, to - 1), smallHeight);
    last = std::min(smallHeight - 1, end.at + (end.toward ? 1 : 0));
}

void drawEightfold(const SmallRows& small, int x, int y, int width, int rows, std::uint32_t* out) {
    if (small.width <= 0 || small.height <= 0 || width <= 0) return;
    std::vector<Step> across(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) across[std::size_t(i)] = stepOf(x + i, small.width);
    // The small columns drawn from, each row of them blended between two
    // small rows, each channel in sixteenths.
    const int left = across.front().at, right = std::min(across.back().at + 1, small.width - 1);
    std::vector<std::uint16_t> blended(static_cast<std::size_t>(small.width) * 4);
    for (int r = 0; r < rows; ++r, out += width) {
        const Step down = stepOf(y + r, small.height);
        const int below = std::min(down.at + 1, small.height - 1);
        const std::uint32_t* a = small.pixels.data() + std::size_t(down.at - small.firstRow) * std::size_t(small.width);
        const std::uint32_t* b = small.pixels.data() + std::size_t(below - small.firstRow) * std::size_t(small.width);
        for (int i = left; i <= right; ++i)
            for (int c = 0; c < 3; ++c) {
                const unsigned pa = (a[i] >> (8 * c)) & 0xFF, pb = (b[i] >> (8 * c)) & 0xFF;
                blended[std::size_t(i) * 4 + std::size_t(c)] = std::uint16_t(pa * unsigned(16 - down.toward) + pb * unsigned(down.toward));
            }
        for (int i = 0; i < width; ++i) {
            const Step s = across[std::size_t(i)];
            const std::uint16_t* p = &blended[std::size_t(s.at) * 4];
            const std::uint16_t* q = &blended[std::size_t(std::min(s.at + 1, small.width - 1)) * 4];
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = (unsigned(p[c]) * unsigned(16 - s.toward) + unsigned(q[c]) * unsigned(s.toward) + 128) >> 8;
                pixel |= v << (8 * c);
            }
            out[i] = pixel;
        }
    }
}

}  // namespace plix::imaging
