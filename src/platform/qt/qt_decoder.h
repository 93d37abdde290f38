#pragma once
// The picture decoder: BMP, GIF (first frame), JPEG (shown upright by its EXIF
// orientation) and ICO/CUR through QImageReader, the format picked from the
// file's first bytes only. Safe to call from several threads at once.
#include <QIODevice>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/picture.h"

#ifndef PLIX_DECODE_LIMIT_MB
#define PLIX_DECODE_LIMIT_MB 1024
#endif
#ifndef PLIX_READAHEAD_MB
#define PLIX_READAHEAD_MB 512
#endif

namespace plix::qt {

class PixelPool;

// Tells a decode under way to give up: once cancelled (from any thread), or
// once past its deadline. The file is read through a device that fails every
// read from then on, so the decoder stops at its next read.
class DecodeStop {
public:
    using Clock = std::chrono::steady_clock;
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    // Set by the thread that decodes, before it starts.
    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    bool overdue() const { return deadline_ != Clock::time_point::max() && Clock::now() >= deadline_; }
    bool stops() const { return cancelled() || overdue(); }
    // What a decode that was stopped fails with.
    const char* reason() const { return cancelled() ? "cancelled" : "took too long"; }

private:
    std::atomic<bool> cancelled_{false};
    Clock::time_point deadline_ = Clock::time_point::max();
};

class QtDecoder : public IPictureDecoder {
public:
    // No real photograph has more scans than this; some have ten.
    static constexpr int kMostJpegScans = 256;

    // limitMiB: the most memory a decode may take, the decoded picture
    // (width * height * 4 bytes) and the decoder's own working memory
    // together. spareBudgetMiB: the most pixel memory kept for pictures to
    // come once the pictures that held it are gone.
    // screenRatio: the screen's device pixel ratio, given to the pictures from
    // files so that each of their pixels covers one of the screen's; the
    // built-in pictures from bytes keep 1 and scale with the window's design.
    explicit QtDecoder(int limitMiB = PLIX_DECODE_LIMIT_MB, int spareBudgetMiB = PLIX_READAHEAD_MB,
                       double screenRatio = 1.0);
    ~QtDecoder() override;
    QtDecoder(const QtDecoder&) = delete;
    QtDecoder& operator=(const QtDecoder&) = delete;

    // Opens regular files only; the path is used as raw bytes.
    DecodeResult decodeFile(const std::string& path) override;
    // The same, giving up with "cancelled" or "took too long" when told to.
    DecodeResult decodeFile(const std::string& path, const DecodeStop& stop);
    DecodeResult decodeBytes(const unsigned char* data, std::size_t size) override;

    // "bmp", "gif", "jpeg" or "ico" by the first bytes; nullptr for anything else.
    static const char* formatOf(const unsigned char* data, std::size_t size);

    // Where the pixels of large pictures live.
    PixelPool& pixels() { return *pool_; }
    // The most memory one decode may take, in bytes.
    std::size_t limitBytes() const { return std::size_t(limitMiB_) * 1024 * 1024; }

private:
    DecodeResult decode(QIODevice& device, const char* format, const DecodeStop& stop, double ratio);
    std::string read(QIODevice& device, const char* format, QImage& image, int& transformation);
    std::string refusal(QSize size, std::uint64_t workingBytes = 0) const;
    std::string jpegRefusal(QIODevice& device, const DecodeStop& stop) const;

    int limitMiB_;
    double screenRatio_;
    std::shared_ptr<PixelPool> pool_;
};

}  // namespace plix::qt
