#pragma once
// Where the parts of a picture on show lie in the memory a Wayland compositor
// reads them from: for each rectangle of the window the picture shows in
// unhidden, a buffer on the picture's memory file starting at the
// rectangle's first pixel, with the picture's own row length, placed on the
// window's surface in its logical pixels.
//
// A compositor ends a client that asks for a buffer outside its file, or
// gives a surface a buffer its scale does not divide: every buffer is checked
// here before one is made, and a picture with any part that cannot be shown
// is not shown this way at all.
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::qt {

struct ShmRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ShmRect&) const = default;
};

// The picture's pixels in their memory file: 4 bytes a pixel, rows `stride`
// bytes apart from the first pixel at `offset`.
struct ShmPicture {
    std::int64_t fileSize = 0;
    std::int64_t offset = 0;
    std::int64_t stride = 0;
    int width = 0, height = 0;
};

// One buffer: `offset`, `width` x `height` pixels of rows `stride` bytes
// apart in the file, shown at (`x`, `y`) on the surface in logical pixels.
struct ShmPart {
    std::int32_t offset = 0, width = 0, height = 0, stride = 0;
    int x = 0, y = 0;
    bool operator==(const ShmPart&) const = default;
};

// The buffers that show `rects` (device pixels of the surface at `scale`,
// each inside the picture whose top-left pixel is at `corner`), or nothing
// when one of them cannot be made: a rectangle outside the picture or not on
// whole logical pixels, a picture outside its file, a buffer the compositor
// would refuse (the last row of a buffer takes a whole row's length in the
// file: a rectangle near the end of a file that lacks it is given its last
// row apart, at scale 1).
std::optional<std::vector<ShmPart>> shmParts(const ShmPicture& picture, int cornerX, int cornerY,
                                             const std::vector<ShmRect>& rects, int scale);

}  // namespace plix::qt
