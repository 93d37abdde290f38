#pragma once
// What a JPEG's marker segments say before any of it is decoded: the frame's
// size and components, whether it is progressive, and how many scans follow.
// Used to refuse files whose decoding would take unbounded time or memory.
#include <cstdint>
#include <vector>

#include "byte_source.h"

namespace plix::imaging {

struct JpegLayout {
    struct Component {
        int h = 1;  // sampling factors, 1 to 4
        int v = 1;
    };
    bool hasFrame = false;
    bool progressive = false;
    int width = 0;
    int height = 0;
    std::vector<Component> components;
    int scans = 0;  // counted up to one past the most asked for
    bool stopped = false;  // a read failed before the end of image or of the data

    // Memory the decoder itself needs beside the decoded picture: every
    // coefficient of the image for a file of several scans (about 2 bytes per
    // coefficient of each component), a few rows of samples otherwise.
    std::uint64_t workingBytes() const;
};

// How much of a file the walk reads before it is decoded: 256 scans of a few
// bytes each fit many times over.
inline constexpr std::int64_t kJpegHeadBytes = 256 * 1024;

// Walks the marker segments from the reader's place (the file's first byte),
// stepping over the entropy-coded data between them (its 0xFF00 stuffing and
// RST markers included), and stops at the end of image, at the end of the
// data, on a read that fails or is stopped, or once more than maxScans scans
// have been seen.
JpegLayout readJpegLayout(ByteReader& in, int maxScans);

}  // namespace plix::imaging
