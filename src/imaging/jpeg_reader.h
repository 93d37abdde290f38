#pragma once
// JPEG pictures by libjpeg-turbo, decoded straight into the 32-bit pixels the
// window draws (no conversion afterwards), each row written to its upright
// place by the file's EXIF orientation, and turned into sRGB when the file
// embeds a colour profile.
//
// A read asked for the part the window shows first (ReadSettings::first)
// hands that part over as soon as the whole's rows cover it (as a picture
// over the same memory, which the rest of the decode never writes again),
// then goes on to the whole. Asked for that part alone (a neighbour read
// ahead), only its columns and rows are decoded (jpeg_crop_scanline,
// jpeg_skip_scanlines), into memory of the part's size. Asked for it alone
// and quickly (beside a whole decode), a file of one scan decodes it so where
// the part is under half the picture; a progressive file gives a coarse view
// of it from its first scans, each 8 x 8 block's mean drawn smooth.
#include <memory>

#include "colour.h"
#include "picture_reader.h"
#include "pixels.h"

namespace plix::imaging {

class JpegReader : public IPictureReader {
public:
    // colour: the toolkit's colour management; none leaves the colours as the file has them.
    JpegReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour);
    Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                 const ReadSettings& settings) override;

private:
    std::shared_ptr<const IPictureMaker> pictures_;
    std::shared_ptr<const IColourProfiles> colour_;
};

}  // namespace plix::imaging
