/*
 * Reads a BMP's embedded colour profile and brings images to sRGB in place.
 */
#include "qt_colour.h"

#include <QByteArray>

#include "imaging/bmp_rules.h"

namespace plix::qt {

QColorSpace bmpEmbeddedProfile(const imaging::ByteSource& bytes) {
    const std::optional<std::vector<unsigned char>> icc = imaging::bmpEmbeddedProfile(bytes);
    if (!icc) return {};
    return QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(icc->data()), qsizetype(icc->size())));
}

void convertToSrgb(QImage& image, const QColorSpace& profile) {
    if (image.isNull()) return;
    // A valid profile replaces the image's own colour space before converting; without either, the
    // pixels stay as they are.
    if (profile.isValid()) image.setColorSpace(profile);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) image.convertToColorSpace(srgb);
}

}  // namespace plix::qt
