#pragma once
// What a BMP's headers say before its pixels are read, where the image
// readers would otherwise go wrong, and the colour profile a V5 header
// embeds (which they pass over).
#include <cstdint>
#include <optional>
#include <vector>

#include "byte_source.h"

namespace plix::imaging {

struct BmpRules {
    // The pixels would start beyond the file's end: Qt's BMP reader would
    // take them from wherever a failed seek left it.
    bool pixelsBeyondEnd = false;
    // Run-length encoded (4 or 8 bits): Qt's RLE readers complete a run the
    // file cuts short from bytes they never read, so such a file is read from
    // memory with kRunPadding zeros after its end, which complete a cut run
    // with index 0, as cleared memory shows it.
    bool runLength = false;
};

// Zeros after the end of an RLE file: enough to complete the longest run.
inline constexpr std::size_t kRunPadding = 512;

// From the first 34 bytes; a file too short to tell is neither.
BmpRules readBmpRules(const ByteSource& bytes);

// The file's bytes followed by kRunPadding zeros; nullopt when a read fails or is stopped.
std::optional<std::vector<unsigned char>> paddedBytes(const ByteSource& bytes, const DecodeStop& stop);

// The ICC profile embedded in a BMP with a V5 header (colour space type
// "MBED"); nullopt when there is none, it is only linked to a file elsewhere
// (never opened), it is larger than 4 MiB or the file ends inside it.
std::optional<std::vector<unsigned char>> bmpEmbeddedProfile(const ByteSource& bytes);

}  // namespace plix::imaging
