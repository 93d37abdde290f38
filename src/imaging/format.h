#pragma once
// The four formats the viewer reads, told by a file's first bytes only.
#include <cstddef>
#include <optional>

namespace plix::imaging {

enum class Format { Bmp, Gif, Jpeg, Ico };  // Ico: icons and cursors
inline constexpr std::size_t kFormats = 4;

// The format the first bytes name; nullopt for anything else.
std::optional<Format> formatOf(const unsigned char* data, std::size_t size);

// "bmp", "gif", "jpeg" or "ico".
const char* formatName(Format format);

}  // namespace plix::imaging
