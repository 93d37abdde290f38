#pragma once
// The layout of a WebP file, read from its RIFF chunks' headers without
// decoding a pixel: the canvas's size, whether it holds transparency or
// plays, and its colour profile and Exif data. Only the chunks' headers and
// those two chunks are read, so a file of megabytes costs a few reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "decode_stop.h"

namespace plix::imaging {

// The chunks walked at most: a still picture has a handful; an animation's
// frames are not walked.
inline constexpr int kMostWebpChunks = 1024;
// The largest colour profile or Exif chunk read.
inline constexpr std::uint32_t kMostWebpMetadataBytes = 4u << 20;

struct WebpLayout {
    std::string damage;  // why the file is not a WebP that can be read; empty when it is
    int width = 0, height = 0;  // the canvas
    bool alpha = false;         // it may hold transparent pixels
    bool animated = false;
    std::int64_t end = 0;       // where the RIFF data ends in the file
    std::vector<unsigned char> icc;
    // The Exif chunk's content, from "Exif\0\0" on (added where the file leaves it out).
    std::vector<unsigned char> exif;

    bool valid() const { return damage.empty(); }
};

WebpLayout readWebpLayout(const ByteSource& bytes, const DecodeStop& stop);

}  // namespace plix::imaging
