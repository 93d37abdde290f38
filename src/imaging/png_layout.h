#pragma once
// The chunks of a PNG file as they lie, read without decoding any pixels: the
// header, the palette and transparency the frames share, and for an animated
// PNG its frames (their places, delays, how each is disposed of and blended)
// and its play count. Every chunk's length is bounded by the file, and the
// CRC of every chunk the walk reads whole is checked.
#include <cstdint>
#include <vector>

#include "byte_source.h"

namespace plix::imaging {

// The CRC-32 that PNG chunks carry, over `size` bytes, on from `crc` (0 to start).
std::uint32_t pngCrc(std::uint32_t crc, const unsigned char* data, std::size_t size);

inline constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct ApngFrame {
    int x = 0, y = 0, width = 0, height = 0;  // inside the picture
    int delayMs = 0;                          // as written
    int dispose = 0;                          // 0: left as it is, 1: cleared, 2: put back as it was before
    int blend = 0;                            // 0: replaces what is under it, 1: drawn over it
    bool fromIdat = false;                    // the picture's own data is this frame's
    std::int64_t dataAt = 0;                  // where the chunks after its control chunk begin
    std::uint32_t firstSequence = 0;          // the sequence number its first data chunk carries
};

struct PngLayout {
    bool valid = false;      // a signature and a header were read
    std::uint32_t width = 0, height = 0;
    unsigned char header[13] = {};  // the header chunk's content
    // The palette and transparency chunks, whole (length, type, content,
    // CRC), for the frames' own streams; empty when the file has none.
    std::vector<unsigned char> palette, transparency;
    bool animated = false;   // an animation control chunk comes before the data
    bool firstIsPicture = false;  // a frame's control chunk comes before it too: the picture is the first frame
    int plays = 1;           // 0: for ever
    // The frames whose data lies whole in the file, in order, at most as many
    // as the control chunk announces; the walk ends at the first one damaged.
    std::vector<ApngFrame> frames;
};

// Walks the chunks from the start of the source. A file with no animation
// control chunk before its first data chunk is walked no further than that,
// nor is any file walked `untilData` (its frames are not told then).
PngLayout readPngLayout(const ByteSource& source, const DecodeStop& stop = DecodeStop::never(), bool untilData = false);

}  // namespace plix::imaging
