#pragma once
// Qt's image reader for one format (BMP, ICO/CUR), as the imaging library's
// decoder calls it once the format's rules are checked: the picture decoded
// into the pixel pool's memory, in sRGB and in a format QPainter draws
// without converting. JPEGs are the imaging library's own.
#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/picture_reader.h"

namespace plix::qt {

class QtImageReader : public imaging::IPictureReader {
public:
    // format: the name of its row in imaging::formats(), which is also Qt's
    // ("bmp", "ico"). limitMiB: raises the allocation limit Qt's readers
    // share in the process to it (it is only ever raised, so that no decoder
    // lowers it under another).
    QtImageReader(const char* format, int limitMiB);

    imaging::Decoded read(const std::shared_ptr<const imaging::ByteSource>& bytes, const imaging::DecodeStop& stop,
                          const imaging::ReadSettings& settings) override;

private:
    std::string readImage(QIODevice& device, const imaging::DecodeStop& stop, const imaging::ReadSettings& settings,
                          QImage& image, imaging::PixelMemory& memory, MemoryBudget::Commitment& own) const;

    const char* format_;
    bool prepared_;  // the reader decodes into an image it is given
};

}  // namespace plix::qt
