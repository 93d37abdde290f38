#pragma once
// The frames of a GIF file as its blocks lay them out, read without decoding
// any pixels: how many begin, how many are whole, each one's delay and the
// loop count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_source.h"

namespace plix::imaging {

struct GifLayout {
    bool valid = false;           // a GIF header and screen descriptor were read
    std::vector<int> delaysMs;    // as written, for every frame that begins
    int wholeFrames = 0;          // the frames, from the first, whose data ends inside the file
    // How often the frames are played in all, 0: for ever. As web browsers
    // read the NETSCAPE2.0 extension: none plays once, a stored 0 for ever,
    // a stored n n more times after the first.
    int plays = 1;
    int frames() const { return static_cast<int>(delaysMs.size()); }
};

// The header and the global palette take so many bytes at most.
inline constexpr std::size_t kGifHeadBytes = 13 + 3 * 256;

// The logical screen a GIF's header declares.
struct GifScreen {
    int width = 0, height = 0;  // 0: the first frame's size
};

// Reads the header and steps over the global palette, from where the reader
// stands (the file's start). False when they are not a GIF's or the file
// ends inside them.
bool readGifHeader(ByteReader& in, GifScreen& screen);

// The entries of the palette a GIF's packed byte announces; 0: none.
int gifPaletteEntries(int packed);

// The data sub-blocks from where the reader stands to their terminator,
// joined into `into` (emptied first) when given, else skipped; `firstSize`,
// when given, gets the first one's length. False when the data ends first
// (`into` then holds what there was).
bool readGifSubBlocks(ByteReader& in, std::vector<std::uint8_t>* into, std::size_t* firstSize = nullptr);

// Walks the source from its start. The frames a file cuts short are told
// apart from the whole ones, and the delays are told as the file has them.
GifLayout readGifLayout(const ByteSource& source, const DecodeStop& stop = DecodeStop::never());

}  // namespace plix::imaging
