#pragma once
// WebP pictures by libwebp: lossy, lossless, with transparency or without,
// decoded straight into the 32-bit premultiplied pixels the window draws by
// the library's incremental decoder, fed the file in pieces as the byte
// source reads them, so that the rows covering the part the window shows
// first are handed over before the rest. Each row goes to its upright place
// by the Exif orientation, and is turned into sRGB when the file embeds a
// colour profile.
//
// Asked for the part shown first alone, a still picture decodes only the rows
// down to its bottom, and puts out only its columns (libwebp's cropping).
//
// An animated WebP's canvas after each frame comes from libwebp's animation
// decoder, which reads the file from memory: the first frame is the picture,
// the frames after it come from an IFrameSource, under the same budget as a
// GIF's.
#include <memory>

#include "colour.h"
#include "picture_reader.h"
#include "pixels.h"

namespace plix::imaging {

class WebpReader : public IPictureReader {
public:
    // colour: the toolkit's colour management; none leaves the colours as the file has them.
    WebpReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour);
    Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                 const ReadSettings& settings) override;

private:
    std::shared_ptr<const IPictureMaker> pictures_;
    std::shared_ptr<const IColourProfiles> colour_;
};

}  // namespace plix::imaging
