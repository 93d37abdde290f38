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

// Two channels of a pixel at a time, each in a 16-bit lane: blue and red
// (mask 0x00FF00FF), then green and the pad byte moved down; blending with
// weights in sixteenths twice never carries out of a lane (255 * 256 < 65536).
constexpr std::uint32_t kLanes = 0x00FF00FFu;

void drawEightfold(const SmallRows& small, int x, int y, int width, int rows, std::uint32_t* out) {
    if (small.width <= 0 || small.height <= 0 || width <= 0) return;
    // Each column's two small columns (their places in `lanes`) and weights.
    struct Tap {
        std::uint32_t p, q, wp, wq;
    };
    std::vector<Tap> across(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
        const Step s = stepOf(x + i, small.width);
        across[std::size_t(i)] = {2 * std::uint32_t(s.at), 2 * std::uint32_t(std::min(s.at + 1, small.width - 1)),
                                  std::uint32_t(16 - s.toward), std::uint32_t(s.toward)};
    }
    // The small columns drawn from, each blended between two small rows:
    // blue and red, green, each channel in sixteenths.
    const int left = int(across.front().p / 2), right = int(across.back().q / 2);
    std::vector<std::uint32_t> lanes(static_cast<std::size_t>(small.width) * 2);
    for (int r = 0; r < rows; ++r, out += width) {
        const Step down = stepOf(y + r, small.height);
        const int below = std::min(down.at + 1, small.height - 1);
        const std::uint32_t* a = small.pixels.data() + std::size_t(down.at - small.firstRow) * std::size_t(small.width);
        const std::uint32_t* b = small.pixels.data() + std::size_t(below - small.firstRow) * std::size_t(small.width);
        const std::uint32_t wa = std::uint32_t(16 - down.toward), wb = std::uint32_t(down.toward);
        for (int i = left; i <= right; ++i) {
            lanes[2 * std::size_t(i)] = (a[i] & kLanes) * wa + (b[i] & kLanes) * wb;
            lanes[2 * std::size_t(i) + 1] = (a[i] >> 8 & kLanes) * wa + (b[i] >> 8 & kLanes) * wb;
        }
        for (int i = 0; i < width; ++i) {
            const Tap t = across[std::size_t(i)];
            const std::uint32_t blueRed = ((lanes[t.p] * t.wp + lanes[t.q] * t.wq + 0x00800080u) >> 8) & kLanes;
            const std::uint32_t green = ((lanes[t.p + 1] * t.wp + lanes[t.q + 1] * t.wq + 0x00800080u) >> 8) & 0xFFu;
            out[i] = 0xFF000000u | blueRed | green << 8;
        }
    }
}

}  // namespace plix::imaging
