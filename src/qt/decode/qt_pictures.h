#pragma once
// Decoded pixels as QImages: the imaging library's pixels and the pixel
// pool's memory held by the image itself, never copied.
#include <QImage>

#include <memory>

#include "imaging/pixel_pool.h"
#include "imaging/pixels.h"

namespace plix::qt {

// The bits a pixel of the format takes in a pooled image (32 for any not
// told apart here, the most a pixel takes).
int depthOf(QImage::Format format);

// A zero-filled image of this size and format; null when out of memory.
// Not `zeroed`: its pixels are left as they are, for an image about to be
// written over whole. Images under the pool's smallest block are Qt's own.
// `memory`, when given, gets the pool's block the image lies in (or none).
QImage pooledImage(imaging::PixelPool& pool, QSize size, QImage::Format format, bool zeroed = true,
                   imaging::PixelMemory* memory = nullptr);

// The pixels as an image over their own memory: Format_RGB32 when opaque,
// Format_ARGB32_Premultiplied otherwise, the two formats QPainter draws
// without converting.
QImage imageOf(const imaging::Pixels& pixels);

// Pixels become QtPictures, which the window and the clipboard take as they are.
class QtPictures : public imaging::IPictureMaker {
public:
    PicturePtr picture(imaging::Pixels pixels, double pixelRatio) const override;
    PicturePtr part(imaging::Pixels pixels, const imaging::Extent& extent, double pixelRatio) const override;
};

}  // namespace plix::qt
