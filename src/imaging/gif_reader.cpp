/*
 * Decodes a GIF in two stages: a header check against the limits, then a read that returns the
 * first frame as the still picture. If the GIF may play and a second frame begins, the same
 * decoder is handed on to serve the later frames. Because each frame is composed over those before
 * it, the decoder only moves forward, and going back means starting again from the first frame.
 */
#include "gif_reader.h"

#include "animation_room.h"

namespace plix::imaging {

namespace {

DecodeFailure causeOf(GifFrameDecoder::Failure failure) {
    switch (failure) {
    case GifFrameDecoder::Failure::TooLarge: return DecodeFailure::Refused;
    case GifFrameDecoder::Failure::OutOfMemory: return DecodeFailure::OutOfMemory;
    default: return DecodeFailure::Unreadable;
    }
}

std::string whyNoFrame(GifFrameDecoder::Failure failure) {
    switch (failure) {
    case GifFrameDecoder::Failure::TooLarge: return "too large";
    case GifFrameDecoder::Failure::OutOfMemory: return "out of memory";
    default: return "cannot decode: no frame the file holds can be read";
    }
}

}  // namespace

Checked gifChecks(const ByteSource& bytes, const DecodeLimits& limits, const DecodeStop& stop, PixelPool&) {
    ByteReader in(bytes, stop, kGifHeadBytes);
    GifScreen screen;
    const bool read = readGifHeader(in, screen);
    // Asked before `read` is looked at: a stop makes reads fail too, and would otherwise be
    // reported as an unreadable header.
    if (stop.stops()) return {stop.reason(), nullptr};
    if (!read) return {"unreadable header", nullptr};
    if (screen.width > 0 && screen.height > 0)  // else the first frame's size, once it is read
        if (std::string why = limits.refusal(screen.width, screen.height); !why.empty())
            return {why, nullptr, 0, DecodeFailure::Refused};
    return {};
}

Decoded GifReader::read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                        const ReadSettings& settings) {
    auto decoder = std::make_unique<GifFrameDecoder>(*bytes, settings.pixels.shared_from_this());
    if (stop.stops()) return {DecodeResult::failed(stop.reason(), DecodeFailure::Stopped), nullptr};
    decoder->setLargestScreen(settings.limits.limitBytes());
    decoder->setStop(stop);
    Pixels first = decoder->next();
    // The decoder may outlive this call inside the GifFrames, so it must not keep the caller's
    // stop.
    decoder->setStop(DecodeStop::never());
    if (stop.stops()) return {DecodeResult::failed(stop.reason(), DecodeFailure::Stopped), nullptr};
    if (first.null()) return {DecodeResult::failed(whyNoFrame(decoder->failure()), causeOf(decoder->failure())), nullptr};
    // Taken now because `first` is moved away on the next line.
    const int width = first.width, height = first.height;
    PicturePtr picture = pictures_->picture(std::move(first), settings.pixelRatio);
    if (!picture) return {DecodeResult::failed("out of memory", DecodeFailure::OutOfMemory), nullptr};
    Decoded out{DecodeResult::loaded(std::move(picture)), nullptr};
    if (!settings.frames || !mayPlay(settings, width, height)) return out;

    GifLayout layout = readGifLayout(*bytes, stop);
    if (stop.stops()) return {DecodeResult::failed(stop.reason(), DecodeFailure::Stopped), nullptr};
    if (!layout.valid || layout.frames() < 2) return out;
    decoder->setPool(framePool(width, height, settings.pixels.reclaimer()));
    decoder->trim();
    // One frame is already read, so `at_` starts at 0 and a first read(1) decodes just one frame.
    out.frames = std::make_shared<GifFrames>(bytes, std::move(layout), std::move(decoder), 1, width, height, pictures_,
                                             settings.pixelRatio);
    return out;
}

// Holding `bytes_` keeps the source alive for the decoder, which does not own it. A ratio of zero,
// below zero or NaN becomes 1.0.
GifFrames::GifFrames(std::shared_ptr<const ByteSource> bytes, GifLayout layout,
                     std::unique_ptr<GifFrameDecoder> decoder, int framesRead, int width, int height,
                     std::shared_ptr<const IPictureMaker> pictures, double pixelRatio)
    : bytes_(std::move(bytes)), layout_(std::move(layout)), decoder_(std::move(decoder)), at_(framesRead - 1),
      width_(width), height_(height), pictures_(std::move(pictures)), pixelRatio_(pixelRatio > 0 ? pixelRatio : 1.0) {}

std::optional<Frame> GifFrames::read(int index, const DecodeStop& stop) {
    if (index < 0 || index >= layout_.wholeFrames) return std::nullopt;
    decoder_->setStop(stop);
    // With `at_` at 3, read(5) decodes frames 4 and 5 and drops 4, while read(3) decodes 0 to 3
    // again, since its pixels were moved into a picture.
    if (broken_ || index <= at_) restart();
    Pixels frame;
    while (at_ < index && !broken_) {
        frame = decoder_->next();
        broken_ = frame.null() || frame.width != width_ || frame.height != height_;
        ++at_;
    }
    decoder_->setStop(DecodeStop::never());  // `stop` goes with this read
    // A stop may have cut a frame midway, leaving the canvas unknown, so the next read starts
    // over.
    if (broken_ || stop.stops()) {
        broken_ = true;
        return std::nullopt;
    }
    PicturePtr picture = pictures_->picture(std::move(frame), pixelRatio_);
    if (!picture) return std::nullopt;
    return Frame{std::move(picture), layout_.delaysMs[std::size_t(index)]};
}

void GifFrames::restart() {
    at_ = -1;
    broken_ = !decoder_->restart();
}

}  // namespace plix::imaging
