#pragma once
// Colours as the picture's maker saw them: a picture with an embedded colour
// profile is converted to sRGB, the space the screen is taken to show; one
// without a profile is taken as sRGB already.
#include <QColorSpace>
#include <QImage>

#include "imaging/byte_source.h"
#include "imaging/colour.h"

namespace plix::qt {

// The profile embedded in a BMP with a V5 header (imaging::bmpEmbeddedProfile),
// or an invalid colour space when there is none or it cannot be parsed.
QColorSpace bmpEmbeddedProfile(const imaging::ByteSource& bytes);

// Converts the image to sRGB from the colour space it carries (the reader
// sets it from the file's profile) or from `profile` when that is valid.
// Nothing happens without a usable profile, or for one that is sRGB already;
// a broken profile leaves the pixels as they are. The image's format stays.
void convertToSrgb(QImage& image, const QColorSpace& profile = {});

// Qt's colour management for the imaging library's JPEG reader: an ICC
// profile Qt can read, other than sRGB's, converts pixels to sRGB in place,
// as convertToSrgb does.
class QtColourProfiles : public imaging::IColourProfiles {
public:
    std::shared_ptr<const imaging::IColourTransform> fromIcc(const unsigned char* icc, std::size_t size) const override;
};

}  // namespace plix::qt
