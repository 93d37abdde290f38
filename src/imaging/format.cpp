#include "format.h"

#include <algorithm>
#include <cstring>

#include "avif_reader.h"
#include "bmp_rules.h"
#include "gif_reader.h"
#include "jpeg_layout.h"
#include "jpeg_reader.h"
#include "jxl_reader.h"
#include "png_reader.h"
#include "webp_reader.h"
#include "pixel_pool.h"

namespace plix::imaging {

namespace {

bool starts(const unsigned char* d, std::size_t n, const char* magic, std::size_t size) {
    return n >= size && std::memcmp(d, magic, size) == 0;
}

// Bytes in memory, committed against the bound while they are held.
class CommittedBytes : public MemoryBytes {
public:
    CommittedBytes(std::vector<unsigned char> bytes, MemoryBudget::Commitment held)
        : MemoryBytes(std::move(bytes)), held_(std::move(held)) {}

private:
    MemoryBudget::Commitment held_;
};

Checked refused(std::string why, DecodeFailure failure = DecodeFailure::Unreadable) {
    return {std::move(why), nullptr, 0, failure, nullptr};
}

// A BMP whose pixels would start beyond the file's end is refused; a
// run-length one is read from memory with padding after it (see BmpRules),
// a copy that counts in the decode's memory.
Checked bmpChecks(const ByteSource& bytes, const DecodeLimits& limits, const DecodeStop& stop, PixelPool& pixels) {
    const BmpRules rules = readBmpRules(bytes);
    if (rules.pixelsBeyondEnd) return refused("no pixel data: the file ends before them");
    if (!rules.runLength) return {};
    const std::size_t copy = std::size_t(bytes.size()) + kRunPadding;
    if (copy > limits.limitBytes()) return refused("too large", DecodeFailure::Refused);
    MemoryBudget::Commitment held = pixels.commitWorking(copy, stop);
    if (!held) return refused(stop.stops() ? stop.reason() : "out of memory",
                              stop.stops() ? DecodeFailure::Stopped : DecodeFailure::OutOfMemory);
    std::optional<std::vector<unsigned char>> all = paddedBytes(bytes, stop);
    if (!all) return refused(stop.stops() ? stop.reason() : "cannot read");
    return {{}, std::make_shared<const CommittedBytes>(std::move(*all), std::move(held)), copy, DecodeFailure::None,
            nullptr};
}

// The walk over the file's head refuses at once the files whose scans are
// packed close (a file of empty scans) and those too large with the decoder's
// working memory; the reader counts the scans of the rest as it decodes them.
Checked jpegChecks(const ByteSource& bytes, const DecodeLimits& limits, const DecodeStop& stop, PixelPool& pixels) {
    const HeadBytes head(bytes, kJpegHeadBytes);
    ByteReader in(head, stop);
    const JpegLayout layout = readJpegLayout(in, kMostJpegScans);
    const std::string why = limits.jpegRefusal(layout);
    if (stop.stops() || !why.empty()) return refused(stop.stops() ? stop.reason() : why);
    // The decoder's own memory (a progressive file's coefficients) counts
    // against the bound while it decodes.
    const std::size_t working = layout.hasFrame && !layout.stopped ? std::size_t(layout.workingBytes()) : 0;
    if (working < PixelPool::kSmallest) return {};
    auto held = std::make_shared<MemoryBudget::Commitment>(pixels.commitWorking(working, stop));
    if (!*held) return refused(stop.stops() ? stop.reason() : "out of memory",
                               stop.stops() ? DecodeFailure::Stopped : DecodeFailure::OutOfMemory);
    return {{}, nullptr, 0, DecodeFailure::None, std::move(held)};
}

const FormatRow kFormats[] = {
    {"bmp", [](const unsigned char* d, std::size_t n) { return starts(d, n, "BM", 2); }, bmpChecks, nullptr, false},
    {"gif",
     [](const unsigned char* d, std::size_t n) { return starts(d, n, "GIF87a", 6) || starts(d, n, "GIF89a", 6); },
     gifChecks,
     [](const ReaderParts& p) -> std::unique_ptr<IPictureReader> { return std::make_unique<GifReader>(p.pictures); },
     false},
    {"jpeg", [](const unsigned char* d, std::size_t n) { return starts(d, n, "\xFF\xD8\xFF", 3); }, jpegChecks,
     [](const ReaderParts& p) -> std::unique_ptr<IPictureReader> {
         return std::make_unique<JpegReader>(p.pictures, p.colour);
     },
     true},
    // The formats read by libraries of their own, each told by its first bytes.
    {"png", [](const unsigned char* d, std::size_t n) { return starts(d, n, "\x89PNG\r\n\x1A\n", 8); },
     nullptr,  // its reader refuses the size its header declares, before any pixel memory
     [](const ReaderParts& p) -> std::unique_ptr<IPictureReader> {
         return std::make_unique<PngReader>(p.pictures, p.colour);
     },
     false},
    // JPEG XL: the bare codestream, or the container.
    {"jxl",
     [](const unsigned char* d, std::size_t n) {
         return starts(d, n, "\xFF\x0A", 2) || starts(d, n, "\0\0\0\x0CJXL \r\n\x87\n", 12);
     },
     nullptr,  // its reader refuses the size it declares before any pixel memory
     [](const ReaderParts& p) -> std::unique_ptr<IPictureReader> { return std::make_unique<JxlReader>(p.pictures, p.colour, p.cores); },
     false},
    // Its reader refuses the size the container declares, before any pixel.
    {"avif", sniffAvif, nullptr,
     [](const ReaderParts& p) -> std::unique_ptr<IPictureReader> { return std::make_unique<AvifReader>(p.pictures, p.colour); },
     false},
    {"webp", [](const unsigned char* d, std::size_t n) { return starts(d, n, "RIFF", 4) && n >= 12 && starts(d + 8, 4, "WEBP", 4); },
     nullptr,  // its reader refuses the canvas it declares, from the chunks' headers, before any pixel
     [](const ReaderParts& p) -> std::unique_ptr<IPictureReader> { return std::make_unique<WebpReader>(p.pictures, p.colour); },
     true},
    // Icons and cursors.
    {"ico",
     [](const unsigned char* d, std::size_t n) {
         return n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0;
     },
     nullptr, nullptr, false},
};

}  // namespace

std::span<const FormatRow> formats() { return kFormats; }

const FormatRow* formatOf(const unsigned char* d, std::size_t n) {
    for (const FormatRow& row : kFormats)
        if (row.sniff(d, std::min(n, kSniffBytes))) return &row;
    return nullptr;
}

}  // namespace plix::imaging
