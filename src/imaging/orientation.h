#pragma once
// How a stored picture stands upright (its EXIF orientation), and where its
// pixels go: decoded rows are written straight to their upright places.
#include <cstddef>
#include <cstdint>

#include "platform/viewport.h"

namespace plix::imaging {

// The eight EXIF orientations: 1 as stored, 2 mirrored, 3 half a turn, 4
// flipped, 5 mirrored then a quarter anticlockwise (turned about the
// diagonal), 6 a quarter clockwise, 7 mirrored then a quarter clockwise, 8 a
// quarter anticlockwise.
class Orientation {
public:
    // Any other code is taken as 1.
    Orientation(int code, int storedWidth, int storedHeight);
    int code() const { return code_; }
    bool turnsAQuarter() const { return code_ >= 5; }
    int uprightWidth() const { return turnsAQuarter() ? h_ : w_; }
    int uprightHeight() const { return turnsAQuarter() ? w_ : h_; }

    // The stored pixel at the upright place (x, y).
    void stored(int x, int y, int& sx, int& sy) const;
    // The stored rectangle an upright one comes from, and the other way round.
    PixelRect storedRect(const PixelRect& upright) const;
    PixelRect uprightRect(const PixelRect& stored) const;

    // Where rows are written: the pixels of the upright rectangle `area`,
    // `stride` pixels from one row to the next.
    struct Target {
        std::uint32_t* pixels = nullptr;
        PixelRect area;
        int stride = 0;
    };
    // Writes stored rows [y, y + rows), each `width` pixels from stored column
    // x on, `from` holding one row after the other, to their upright places
    // inside the target; the rest of them is left out.
    void write(const std::uint32_t* from, int x, int y, int width, int rows, const Target& to) const;

private:
    int code_;
    int w_, h_;
};

// The orientation an Exif APP1 segment's content (from "Exif\0\0" on) holds;
// 1 when it holds none that can be read.
int exifOrientation(const unsigned char* data, std::size_t size);

}  // namespace plix::imaging
