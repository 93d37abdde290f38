#pragma once
// The picture decoder: BMP, GIF (first frame), JPEG (shown upright by its EXIF
// orientation) and ICO/CUR through QImageReader, the format picked from the
// file's first bytes only.
#include <QIODevice>
#include <QSize>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/picture.h"

#ifndef PLIX_DECODE_LIMIT_MB
#define PLIX_DECODE_LIMIT_MB 1024
#endif

namespace plix::qt {

class PixelPool;

class QtDecoder : public IPictureDecoder {
public:
    // limitMiB: the largest decoded picture accepted, width * height * 4 bytes.
    // screenRatio: the screen's device pixel ratio, given to the pictures from
    // files so that each of their pixels covers one of the screen's; the
    // built-in pictures from bytes keep 1 and scale with the window's design.
    explicit QtDecoder(int limitMiB = PLIX_DECODE_LIMIT_MB, double screenRatio = 1.0);
    ~QtDecoder() override;
    QtDecoder(const QtDecoder&) = delete;
    QtDecoder& operator=(const QtDecoder&) = delete;

    // Opens regular files only; the path is used as raw bytes.
    DecodeResult decodeFile(const std::string& path) override;
    DecodeResult decodeBytes(const unsigned char* data, std::size_t size) override;

    // "bmp", "gif", "jpeg" or "ico" by the first bytes; nullptr for anything else.
    static const char* formatOf(const unsigned char* data, std::size_t size);

private:
    DecodeResult decode(QIODevice& device, const char* format, double ratio);
    std::string refusal(QSize size) const;

    int limitMiB_;
    double screenRatio_;
    std::shared_ptr<PixelPool> pool_;
};

}  // namespace plix::qt
