/*
 * Compares leading bytes with fixed signatures, checking the length before each read, so short or
 * empty input yields nullopt.
 */
#include "format.h"

#include <cstring>

namespace plix::imaging {

std::optional<Format> formatOf(const unsigned char* d, std::size_t n) {
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return Format::Bmp;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Format::Gif;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
    // Two little-endian words, 0 then the type: 00 00 02 00 is a cursor.
    if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0) return Format::Ico;  // ICO, CUR
    return std::nullopt;
}

const char* formatName(Format format) {
    switch (format) {
    case Format::Bmp: return "bmp";
    case Format::Gif: return "gif";
    case Format::Jpeg: return "jpeg";
    case Format::Ico: return "ico";
    }
    // Reached only by a value cast from outside the enumerators.
    return "";
}

}  // namespace plix::imaging
