#pragma once
// The frames of a GIF file as its blocks lay them out, read without decoding
// any pixels: how many begin, how many are whole, and each one's delay.
#include <QIODevice>

#include <vector>

namespace plix::qt {

struct GifLayout {
    bool valid = false;           // a GIF header and screen descriptor were read
    std::vector<int> delaysMs;    // as written, for every frame that begins
    int wholeFrames = 0;          // the frames, from the first, whose data ends inside the file
    int frames() const { return static_cast<int>(delaysMs.size()); }
};

// Walks the device from its start. Qt's GIF reader hands over a frame whose
// data the file cuts short as if it were whole, and tells the delays one
// frame late and changed: the walk tells both as the file has them.
GifLayout readGifLayout(QIODevice& device);

}  // namespace plix::qt
