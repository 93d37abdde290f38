#pragma once
// Upright pixels of a rectangle of a picture, in the pool's memory: what the
// readers that decode straight into that memory (JPEG, PNG, WebP) write into.
#include <cstdint>
#include <optional>

#include "orientation.h"
#include "pixel_pool.h"
#include "pixels.h"

namespace plix::imaging {

struct Canvas {
    Pixels pixels;
    PixelRect area;

    Orientation::Target target() const { return {pixels.row(0), area, pixels.rowStep()}; }
    // The pixels of r (inside the area), over the same memory.
    Pixels view(const PixelRect& r) const;
    // Sets the pixels of r (cut to the area) to value.
    void fill(const PixelRect& r, std::uint32_t value) const;
};

// A canvas of the area, its pixels not cleared: the reader writes every pixel
// before any is handed over. `firstPart`: the part shown first, which takes
// the pool's block kept ready. None when the pool has no memory for it.
std::optional<Canvas> canvasOf(PixelPool& pool, const PixelRect& area, bool firstPart = false);

}  // namespace plix::imaging
