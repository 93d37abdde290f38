#pragma once
// PNG pictures by libspng, read through the open's one buffered source: the
// header is checked against the decode limit before any pixel memory is
// taken, then rows are decoded one after the other straight into the 32-bit
// pixels the window draws, each written to its upright place by the file's
// Exif orientation (eXIf), turned into sRGB by its embedded colour profile
// (iCCP; a file without one, or marked sRGB, is taken as sRGB already; a
// gamma or chromaticities alone are not applied), with transparency (an
// alpha channel or tRNS) premultiplied, 16-bit samples taken to 8.
//
// A read asked for the part the window shows first hands that part over as
// soon as the rows decoded cover it, then goes on to the whole; asked for
// that part alone, only the rows down to it are decoded, into memory of the
// part's size. An interlaced file is decoded whole. A file damaged or cut
// short anywhere in its pixels is refused.
//
// An animated PNG that may play (within the same limits as a GIF's
// animation) comes with its frames (PngFrames), its first frame as the
// picture: the file's own picture when a frame's control chunk names it, or
// else the first of the frames after it, which is what plays.
#include <memory>

#include "colour.h"
#include "picture_reader.h"
#include "pixels.h"

namespace plix::imaging {

class PngReader : public IPictureReader {
public:
    // colour: the toolkit's colour management; none leaves the colours as the file has them.
    PngReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour);
    Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                 const ReadSettings& settings) override;

private:
    std::shared_ptr<const IPictureMaker> pictures_;
    std::shared_ptr<const IColourProfiles> colour_;
};

}  // namespace plix::imaging
