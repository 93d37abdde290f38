#pragma once
// The formats the viewer reads, one row each: how its first bytes name it,
// its name, the rules that refuse a file of it before any pixel is decoded,
// and its reader. A new format is a new row of the table in format.cpp.
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "byte_source.h"
#include "colour.h"
#include "decode_limits.h"
#include "decode_stop.h"
#include "pixels.h"

namespace plix::imaging {

class IPictureReader;
class PixelPool;

// What a format's rules make of a file before any pixel is decoded.
struct Checked {
    std::string refusal;  // why the file is refused; empty when it is not
    // The bytes to read instead of the file's, when the rules want others
    // (a run-length BMP's, padded); null: the file's.
    std::shared_ptr<const ByteSource> bytes;
    // What those bytes take of the decode's memory, beside its picture.
    std::size_t workingBytes = 0;
    // What the refusal is: a file past the decode's limits (Refused), or one
    // that cannot be read.
    DecodeFailure cause = DecodeFailure::Unreadable;
    // The decoder's working memory, committed against the bound while the
    // reader reads (null: none).
    std::shared_ptr<void> held = nullptr;
};

// What the readers of this library's own are made with.
struct ReaderParts {
    std::shared_ptr<const IPictureMaker> pictures;
    std::shared_ptr<const IColourProfiles> colour;  // none: colours stay as the file has them
    unsigned cores;  // the machine's, for a decoder that runs threads of its own
};

struct FormatRow {
    // Its name, and the toolkit's for it: "bmp", "gif", "jpeg", "ico".
    const char* name;
    // Whether the first `size` bytes (at most kSniffBytes) name the format.
    bool (*sniff)(const unsigned char* head, std::size_t size);
    // The rules every file of the format must pass; null: none. Memory they
    // take for the decode is committed against the pool's budget.
    Checked (*check)(const ByteSource& bytes, const DecodeLimits& limits, const DecodeStop& stop, PixelPool& pixels);
    // This library's reader of it; null: the toolkit gives one by the format's name.
    std::unique_ptr<IPictureReader> (*reader)(const ReaderParts& parts);
    // Its reader decodes the part the window shows first on its own, quicker than the whole.
    bool quickerPart;
};

// Every format is told by so many first bytes at most (an AVIF's file type
// box may name it among the compatible brands after the first sixteen).
inline constexpr std::size_t kSniffBytes = 32;

// The rows, in the order the first bytes are matched against them.
std::span<const FormatRow> formats();

// The format the first bytes name; null for anything else.
const FormatRow* formatOf(const unsigned char* data, std::size_t size);

}  // namespace plix::imaging
