#pragma once
// The QImage to draw a model picture from: the decoded image itself for a
// QtPicture, otherwise one built once from the picture's pixels. For a
// partial picture, the image of its known rectangle.
#include <QImage>
#include <QRect>
#include <QSize>

#include "platform/picture.h"

namespace plix::qt {

// A copy of the picture's known pixels: Format_RGB32 when every pixel is
// opaque, Format_ARGB32_Premultiplied otherwise. Null for a null picture.
QImage imageFromPixels(const Picture& picture);

// Holds one picture and the image that draws it; the image is built at most
// once per picture and never scaled.
class PictureImage {
public:
    // Returns true when the picture differs from the one held.
    bool set(const PicturePtr& picture);
    const PicturePtr& picture() const { return picture_; }
    // Null when there is no picture, or none of it is known.
    const QImage& image() const { return *image_; }
    // The whole picture's size, and where the image lies in it.
    QSize size() const { return size_; }
    QRect known() const { return known_; }
    // How many of the picture's pixels make a logical pixel.
    double pixelRatio() const { return ratio_; }
    // Every known pixel is opaque (and some are known).
    bool opaque() const { return !image_->isNull() && !image_->hasAlphaChannel(); }

private:
    PicturePtr picture_;
    QSize size_;
    QRect known_;
    double ratio_ = 1.0;
    QImage own_;
    const QImage* image_ = &own_;
};

}  // namespace plix::qt
