#pragma once
// The frames of a GIF file as its blocks lay them out, read without decoding
// any pixels: how many begin, how many are whole, each one's delay and the
// loop count.
#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::qt {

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

// The entries of the palette a GIF's packed byte announces; 0: none.
int gifPaletteEntries(int packed);

// The data sub-blocks from where the device stands to their terminator,
// joined into `into` (emptied first) when given, else skipped; `firstSize`,
// when given, gets the first one's length. False when the device ends first.
bool readGifSubBlocks(QIODevice& device, std::vector<std::uint8_t>* into, std::size_t* firstSize = nullptr);

// Walks the device from its start. Qt's GIF reader hands over a frame whose
// data the file cuts short as if it were whole, and tells the delays one
// frame late and changed: the walk tells both as the file has them.
GifLayout readGifLayout(QIODevice& device);

}  // namespace plix::qt
