/*
 * Turns embedded ICC profiles into Qt colour spaces and uses them to bring pixels to sRGB, either
 * in a whole QImage or in a raw pixel buffer through a transform object.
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
    // This only labels the pixels, replacing any space the image carried; the conversion below
    // changes them.
    if (profile.isValid()) image.setColorSpace(profile);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) image.convertToColorSpace(srgb);
}

namespace {

class SpaceToSrgb : public imaging::IColourTransform {
public:
    explicit SpaceToSrgb(QColorSpace space) : space_(std::move(space)) {}
    // The stride counts pixels, hence the factor of 4 for QImage's bytes per line.
    void toSrgb(std::uint32_t* pixels, int width, int height, int stride) const override {
        // An image over the pixels themselves, converted in place: nothing else holds it.
        QImage image(reinterpret_cast<uchar*>(pixels), width, height, qsizetype(stride) * 4, QImage::Format_RGB32);
        image.setColorSpace(space_);
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }

private:
    QColorSpace space_;
};

}  // namespace

std::shared_ptr<const imaging::IColourTransform> QtColourProfiles::fromIcc(const unsigned char* icc, std::size_t size) const {
    const QColorSpace space =
        QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(icc), qsizetype(size)));
    // Null stands for "nothing to convert", for an unusable profile as well as for sRGB itself.
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return nullptr;
    return std::make_shared<SpaceToSrgb>(space);
}

}  // namespace plix::qt
