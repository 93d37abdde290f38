#pragma once
// The QImage to draw a model picture from: the decoded image itself for a
// QtPicture, otherwise one built once from the picture's pixels.
#include <QImage>

#include "platform/picture.h"

namespace plix::qt {

// A copy of the picture's pixels: Format_RGB32 when every pixel is opaque,
// Format_ARGB32_Premultiplied otherwise. Null for a null picture.
QImage imageFromPixels(const Picture& picture);

// Holds one picture and the image that draws it; the image is built at most
// once per picture and never scaled.
class PictureImage {
public:
    // Returns true when the picture differs from the one held.
    bool set(const PicturePtr& picture);
    const PicturePtr& picture() const { return picture_; }
    // Null when there is no picture.
    const QImage& image() const { return *image_; }
    bool opaque() const { return !image_->isNull() && !image_->hasAlphaChannel(); }

private:
    PicturePtr picture_;
    QImage own_;
    const QImage* image_ = &own_;
};

}  // namespace plix::qt
