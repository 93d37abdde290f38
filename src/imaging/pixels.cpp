/*
 * Turns whole-picture coordinates into a place in the known part, which must contain them, and
 * divides the alpha out: 64 at alpha 128 gives 128.
 */
#include "pixels.h"

#include <algorithm>

namespace plix::imaging {

std::uint32_t PixelPicture::pixel(int x, int y) const {
    const std::uint32_t p = pixels_.row(y - extent_.known.y)[x - extent_.known.x];
    const std::uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto straight = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | straight(p >> 16 & 0xFF) << 16 | straight(p >> 8 & 0xFF) << 8 | straight(p & 0xFF);
}

}  // namespace plix::imaging
