#include "decoder.h"

#include "bmp_rules.h"
#include "jpeg_layout.h"
#include "picture_file.h"

namespace plix::imaging {

Decoder::Decoder(DecodeLimits limits, std::size_t spareBudgetBytes, double screenRatio, Readers readers,
                 std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : Decoder(limits, std::make_shared<PixelPool>(spareBudgetBytes), screenRatio, readers, std::move(pictures),
              std::move(colour)) {}

Decoder::Decoder(DecodeLimits limits, MemoryBudget& budget, double screenRatio, Readers readers,
                 std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : Decoder(limits, std::make_shared<PixelPool>(budget, std::make_shared<PixelReclaimer>()), screenRatio, readers,
              std::move(pictures), std::move(colour)) {}

Decoder::Decoder(DecodeLimits limits, std::shared_ptr<PixelPool> pool, double screenRatio, Readers readers,
                 std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : limits_(limits), screenRatio_(screenRatio > 0 ? screenRatio : 1.0), pool_(std::move(pool)), gif_(pictures),
      jpeg_(pictures, std::move(colour)) {
    readers_[std::size_t(Format::Bmp)] = readers.bmp;
    readers_[std::size_t(Format::Jpeg)] = &jpeg_;
    readers_[std::size_t(Format::Ico)] = readers.ico;
    readers_[std::size_t(Format::Gif)] = &gif_;
}

Decoder::~Decoder() { pool_->leaveBudget(); }

DecodeResult Decoder::decodeFile(const std::string& path) { return open(path, DecodeStop::never(), false).result; }

DecodeResult Decoder::decodeFile(const std::string& path, const DecodeStop& stop) {
    return open(path, stop, false).result;
}

Decoded Decoder::decodeWithFrames(const std::string& path, const DecodeStop& stop) { return open(path, stop, true); }

Decoded Decoder::decodeWithFrames(const std::string& path, const DecodeStop& stop, const std::optional<FirstPart>& first,
                                  const PartSink& part) {
    return open(path, stop, true, first, part);
}

Decoded Decoder::open(const std::string& path, const DecodeStop& stop, bool frames, const std::optional<FirstPart>& first,
                      const PartSink& part) {
    PictureFile file = openPictureFile(path, limits_.limitBytes());
    Decoded out = file.error.empty()
                      ? decode(file.bytes, *file.format, stop, ReadSettings{limits_, *pool_, pixelRatio(), frames, first, part})
                      : Decoded{DecodeResult::failed(file.error), nullptr};
    out.result.stamp = file.stamp;
    return out;
}

void Decoder::setPixelRatio(double ratio) { screenRatio_.store(ratio > 0 ? ratio : 1.0, std::memory_order_relaxed); }

DecodeResult Decoder::decodeBytes(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return DecodeResult::failed("empty");
    const std::optional<Format> format = formatOf(data, size);
    if (!format) return DecodeResult::failed("unknown format");
    return decode(std::make_shared<const MemoryBytes>(data, size), *format, DecodeStop::never(),
                  ReadSettings{limits_, *pool_, 1.0, false, std::nullopt, nullptr})
        .result;
}

// Why the format's rules refuse the file before it is decoded, or empty. A
// BMP to be read from memory with padding after it gets those bytes in `padded`.
std::string Decoder::refusal(const ByteSource& bytes, Format format, const DecodeStop& stop,
                             std::shared_ptr<const ByteSource>& padded) const {
    if (format == Format::Jpeg) {
        // The walk over the file's head refuses at once the files whose scans
        // are packed close (a file of empty scans); the reader counts the
        // scans of the rest as it decodes them.
        const HeadBytes head(bytes, kJpegHeadBytes);
        ByteReader in(head, stop);
        const std::string why = limits_.jpegRefusal(readJpegLayout(in, kMostJpegScans));
        return stop.stops() ? stop.reason() : why;
    }
    if (format == Format::Bmp) {
        const BmpRules rules = readBmpRules(bytes);
        if (rules.pixelsBeyondEnd) return "no pixel data: the file ends before them";
        if (!rules.runLength) return {};
        std::optional<std::vector<unsigned char>> all = paddedBytes(bytes, stop);
        if (!all) return stop.stops() ? stop.reason() : "cannot read";
        padded = std::make_shared<const MemoryBytes>(std::move(*all));
    }
    return {};
}

Decoded Decoder::decode(std::shared_ptr<const ByteSource> bytes, Format format, const DecodeStop& stop,
                        ReadSettings settings) {
    std::shared_ptr<const ByteSource> padded;
    if (const std::string why = refusal(*bytes, format, stop, padded); !why.empty())
        return {DecodeResult::failed(why), nullptr};
    if (settings.first && settings.first->only && settings.first->quickOnly && format != Format::Jpeg)
        return {DecodeResult::failed(kNoQuickerPart), nullptr};
    IPictureReader* reader = readers_[std::size_t(format)];
    if (!reader) return {DecodeResult::failed(std::string("no reader for ") + formatName(format)), nullptr};
    Decoded out = reader->read(padded ? padded : bytes, stop, settings);
    if (stop.stops()) return {DecodeResult::failed(stop.reason()), nullptr};
    return out;
}

}  // namespace plix::imaging
