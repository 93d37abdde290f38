/*
 * Takes pool memory for a rectangle of a picture and reaches parts of it by picture coordinates.
 */
#include "canvas.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace plix::imaging {

// With the area at (10, 20), a rectangle at (12, 23) starts 3 rows and 2 pixels in. The stride
// stays the canvas's, as the view may be narrower.
Pixels Canvas::view(const PixelRect& r) const {
    Pixels v = pixels;
    v.first += std::size_t(r.y - area.y) * std::size_t(pixels.rowStep()) + std::size_t(r.x - area.x);
    v.width = r.width;
    v.height = r.height;
    v.stride = pixels.rowStep();
    return v;
}

void Canvas::fill(const PixelRect& r, std::uint32_t value) const {
    const PixelRect in = r.intersected(area);
    for (int y = in.y; y < in.bottom(); ++y) std::fill_n(pixels.row(y - area.y) + (in.x - area.x), in.width, value);
}

std::optional<Canvas> canvasOf(PixelPool& pool, const PixelRect& area, bool firstPart) {
    // Four bytes a pixel, and never a request for zero bytes.
    PixelMemory memory = pool.take(std::max<std::size_t>(area.area() * 4, 4), false, firstPart);
    if (!memory) return std::nullopt;
    Canvas c;
    c.pixels.memory = std::move(memory);
    c.pixels.width = area.width;
    c.pixels.height = area.height;
    c.area = area;
    return c;
}

}  // namespace plix::imaging
