/*
 * Turns a path, an opened file or bytes in memory into a picture, through one table of readers
 * that runs parallel to the rows of formats(). Every route ends in decode(), which runs the row's
 * check, then its reader, then looks at the stop once more. Failures travel as results with a
 * cause, an opening error included. The table is filled in the constructor and not changed after,
 * so decodes share it without a lock; the screen ratio is atomic because it may change meanwhile.
 */
#include "decoder.h"

#include <thread>

namespace plix::imaging {

Decoder::Decoder(DecodeLimits limits, MemoryBudget& budget, double screenRatio, ToolkitReaders readers,
                 std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour, FileOpener open)
    : limits_(limits), openFile_(std::move(open)), screenRatio_(screenRatio > 0 ? screenRatio : 1.0), pool_(std::make_shared<PixelPool>(budget, std::make_shared<PixelReclaimer>())) {
    // The core count may be 0, which the standard library returns when it cannot tell.
    const ReaderParts parts{std::move(pictures), std::move(colour), std::thread::hardware_concurrency()};
    for (const FormatRow& row : formats()) {
        if (row.reader) {
            own_.push_back(row.reader(parts));
            // The plain pointer stays good when own_ grows: that moves the unique_ptrs, not the
            // readers they own.
            readers_.push_back(own_.back().get());
        } else {
            const auto given = readers.find(row.name);
            // A null is pushed too, so that each reader keeps its row's index; skipping one would
            // shift every later format onto the wrong reader.
            readers_.push_back(given == readers.end() ? nullptr : given->second);
        }
    }
}

Decoder::~Decoder() { pool_->leaveBudget(); }

DecodeResult Decoder::decodeFile(const std::string& path) { return open(path, DecodeStop::never(), false).result; }

Decoded Decoder::decodeWithFrames(const std::string& path, const DecodeStop& stop) { return open(path, stop, true); }

Decoded Decoder::decodeWithFrames(const std::string& path, const DecodeStop& stop, const std::optional<FirstPart>& first,
                                  const PartSink& part) {
    return open(path, stop, true, first, part);
}

Decoded Decoder::open(const std::string& path, const DecodeStop& stop, bool frames, const std::optional<FirstPart>& first,
                      const PartSink& part) {
    const PictureFile file = openPictureFile(path, limits_.limitBytes(), &pool_->budget(), openFile_);
    return decodeFile(file, stop, frames, first, part);
}

std::shared_ptr<const PictureFile> Decoder::openFile(const std::string& path) {
    // Never null: a file that failed to open carries its error, which decodeOpened turns into a
    // failed result.
    return std::make_shared<const PictureFile>(openPictureFile(path, limits_.limitBytes(), &pool_->budget(), openFile_));
}

Decoded Decoder::decodeOpened(const PictureFile& file, const DecodeStop& stop, const std::optional<FirstPart>& first,
                              const PartSink& part) {
    return decodeFile(file, stop, true, first, part);
}

Decoded Decoder::decodeFile(const PictureFile& file, const DecodeStop& stop, bool frames,
                            const std::optional<FirstPart>& first, const PartSink& part) {
    if (!file.error.empty()) {
        Decoded failed{DecodeResult::failed(file.error, file.cause), nullptr};
        failed.result.stamp = file.stamp;
        return failed;
    }
    Decoded out = decode(file.bytes, *file.format, stop, ReadSettings{limits_, *pool_, pixelRatio(), frames, first, part, 0});
    // What reads on, the frames, streams: the file's blocks are not all kept for them.
    if (out.frames) file.bytes->keepWindowOnly();
    out.result.stamp = file.stamp;
    return out;
}

// Zero, negative and NaN ratios all fail the comparison and become 1.
void Decoder::setPixelRatio(double ratio) { screenRatio_.store(ratio > 0 ? ratio : 1.0, std::memory_order_relaxed); }

DecodeResult Decoder::decodeBytes(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return DecodeResult::failed("empty");
    const FormatRow* format = formatOf(data, size);
    if (!format) return DecodeResult::failed("unknown format");
    return decode(std::make_shared<const MemoryBytes>(data, size), *format, DecodeStop::never(),
                  ReadSettings{limits_, *pool_, 1.0, false, std::nullopt, nullptr, 0})
        .result;
}

Decoded Decoder::decode(std::shared_ptr<const ByteSource> bytes, const FormatRow& format, const DecodeStop& stop,
                        ReadSettings settings) {
    // Before the rules, which may read the whole file (a run-length BMP's, into memory).
    if (settings.first && settings.first->mode == FirstPart::Mode::AloneIfQuicker && !format.quickerPart)
        return {DecodeResult::failed(kNoQuickerPart, DecodeFailure::NoQuickerPart), nullptr};
    Checked checked;
    if (format.check) checked = format.check(*bytes, settings.limits, stop, settings.pixels);
    if (!checked.refusal.empty())
        return {DecodeResult::failed(checked.refusal, stop.stops() ? DecodeFailure::Stopped : checked.cause), nullptr};
    // Only memory the reader must count beside its picture: a run-length BMP adds its size plus
    // kRunPadding, while a JPEG adds 0, its memory being only committed through held.
    settings.workingBytes += checked.workingBytes;
    const std::shared_ptr<void> working = std::move(checked.held);  // until the reader is done
    // The index is the row's distance from the table's start, so format must refer to a row of
    // formats() itself, never a copy.
    IPictureReader* reader = readers_[std::size_t(&format - formats().data())];
    if (!reader) return {DecodeResult::failed(std::string("no reader for ") + format.name), nullptr};
    Decoded out = reader->read(checked.bytes ? checked.bytes : bytes, stop, settings);
    // Asked again after the read, so a picture finished past its deadline is dropped as well, and
    // a reader's own error gives way to the stop's reason.
    if (stop.stops()) return {DecodeResult::failed(stop.reason(), DecodeFailure::Stopped), nullptr};
    return out;
}

}  // namespace plix::imaging
