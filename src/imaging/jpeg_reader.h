#pragma once
// JPEG pictures by libjpeg-turbo, decoded straight into the 32-bit pixels the
// window draws (no conversion afterwards), each row written to its upright
// place by the file's EXIF orientation, and turned into sRGB when the file
// embeds a colour profile.
//
// A read asked for the part the window shows first (ReadSettings::first)
// hands that part over as soon as it is decoded, then goes on to the whole:
// a file of one scan is decoded top to bottom once, its first rows handed
// over (as a picture over the same memory, which the rest of the decode never
// writes again) once they cover the part; a file of several scans (a
// progressive one) shows the part after its first scan, then decodes its
// other scans and the whole picture, handing over the part again once the
// whole picture's rows cover it. Asked for that part alone (a neighbour read
// ahead), only its columns and rows are decoded (jpeg_crop_scanline,
// jpeg_skip_scanlines), into memory of the part's size.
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
