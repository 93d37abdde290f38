#pragma once
// The picture decoder the viewer uses: the imaging library's decoder with
// Qt's image readers for the formats it has no reader of its own for (BMP,
// ICO/CUR), Qt's colour management for the
// embedded profiles, and its pictures as QtPictures. Safe to call from several
// threads at once.
#include <memory>
#include <vector>

#include "imaging/decoder.h"
#include "qt_colour.h"
#include "qt_image_reader.h"
#include "qt_pictures.h"

namespace plix::qt {

namespace detail {

// Made before the decoder that reads through them: Qt's reader of each
// format the imaging library reads with none of its own, by its name.
struct QtReaders {
    explicit QtReaders(int limitMiB);
    std::vector<std::unique_ptr<QtImageReader>> owned;
    imaging::ToolkitReaders readers;
    std::shared_ptr<const QtPictures> pictures = std::make_shared<const QtPictures>();
    std::shared_ptr<const QtColourProfiles> colour = std::make_shared<const QtColourProfiles>();
};

}  // namespace detail

class QtDecoder : private detail::QtReaders, public imaging::Decoder {
public:
    // limitMiB: the most memory a decode may take, the decoded picture
    // (width * height * 4 bytes) and the decoder's own working memory
    // together. budget, screenRatio: as imaging::Decoder takes them.
    QtDecoder(int limitMiB, MemoryBudget& budget, double screenRatio = 1.0);
    // A limit in bytes; `open` opens the files as imaging::Decoder's does.
    QtDecoder(imaging::DecodeLimits limits, MemoryBudget& budget, double screenRatio = 1.0,
              imaging::FileOpener open = nullptr);
};

}  // namespace plix::qt
