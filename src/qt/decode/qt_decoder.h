#pragma once
// The picture decoder the viewer uses: the imaging library's decoder with
// Qt's image readers for BMP and ICO/CUR, Qt's colour management for the
// JPEGs' profiles, and its pictures as QtPictures. Safe to call from several
// threads at once.
#include <memory>

#include "imaging/decoder.h"
#include "qt_colour.h"
#include "qt_image_reader.h"
#include "qt_pictures.h"

namespace plix::qt {

namespace detail {

// Made before the decoder that reads through them.
struct QtReaders {
    explicit QtReaders(int limitMiB) : bmp("bmp", limitMiB), ico("ico", limitMiB) {}
    QtImageReader bmp, ico;
    std::shared_ptr<const QtPictures> pictures = std::make_shared<const QtPictures>();
    std::shared_ptr<const QtColourProfiles> colour = std::make_shared<const QtColourProfiles>();
};

}  // namespace detail

class QtDecoder : private detail::QtReaders, public imaging::Decoder {
public:
    // limitMiB: the most memory a decode may take, the decoded picture
    // (width * height * 4 bytes) and the decoder's own working memory
    // together. spareBudgetMiB: the most pixel memory kept for pictures to
    // come once the pictures that held it are gone. screenRatio: as
    // imaging::Decoder takes it.
    explicit QtDecoder(int limitMiB = PLIX_DECODE_LIMIT_MB, int spareBudgetMiB = kReadAheadMiB,
                       double screenRatio = 1.0);
    // A limit in bytes.
    explicit QtDecoder(imaging::DecodeLimits limits, int spareBudgetMiB = kReadAheadMiB, double screenRatio = 1.0);
    // The spare memory, the decodes under way and the animations' frames
    // counted in the viewer's one budget, which outlives the decoder and its
    // pictures.
    QtDecoder(int limitMiB, MemoryBudget& budget, double screenRatio);
};

}  // namespace plix::qt
