#pragma once
// AVIF pictures by libavif (its AV1 decoding by dav1d): the file read through
// the open's byte source, its declared size checked against the decode limit
// before any pixel memory is taken, its YUV turned into the 32-bit
// premultiplied pixels the window draws straight in the pool's memory, its
// embedded colour profile turned into sRGB (the alpha kept aside meanwhile),
// and its rotation and mirroring (irot, imir) applied. The colours of a file
// that names its space by code points alone (nclx) stay as they are.
//
// An image sequence plays: its first frame is the picture, and the frames
// after it are read by the same decoder, from the same open file, each with
// its own duration. libavif 0.11 tells no repetition count: a sequence plays
// for ever. AVIF is not decoded in rows, so the whole picture is decoded
// even where the part shown first is asked for.
#include <memory>

#include "colour.h"
#include "picture_reader.h"
#include "pixels.h"

namespace plix::imaging {

class AvifReader : public IPictureReader {
public:
    // colour: the toolkit's colour management; none leaves the colours as the file has them.
    AvifReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour);
    // The frames come with the picture when asked for, the file is a sequence
    // of more than one and it may play within the limits and the pixel
    // pool's budget, as a GIF may.
    Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                 const ReadSettings& settings) override;

private:
    std::shared_ptr<const IPictureMaker> pictures_;
    std::shared_ptr<const IColourProfiles> colour_;
};

// Whether the first bytes are an ISO-BMFF file type box naming AVIF (a still
// or a sequence) as its major brand or one of the compatible ones it holds.
bool sniffAvif(const unsigned char* head, std::size_t size);

}  // namespace plix::imaging
