#pragma once
// Pixels drawn smooth at eight times the size of a small picture: each small
// pixel is the mean of an 8 x 8 block of the full-size picture, its centre at
// the block's centre; between centres the four nearest are blended
// (bilinear), and along the edges the nearest ones hold.
#include <cstdint>
#include <vector>

#include "platform/viewport.h"

namespace plix::imaging {

inline constexpr int kEightfold = 8;

// A small picture's rows, 32 bits a pixel, of which rows [firstRow, firstRow
// + pixels.size() / width) are held.
struct SmallRows {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;    // of the whole small picture
    int firstRow = 0;  // the first held
};

// The small rows that full-size rows [from, to) are drawn from.
void smallRowsFor(int from, int to, int smallHeight, int& first, int& last);

// Full-size rows [y, y + rows) of columns [x, x + width), one after the other
// into `out` (width * rows pixels), opaque. The small rows they are drawn
// from (smallRowsFor) must be held.
void drawEightfold(const SmallRows& small, int x, int y, int width, int rows, std::uint32_t* out);

}  // namespace plix::imaging
