#include "webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation_room.h"
#include "canvas.h"
#include "orientation.h"
#include "straight_alpha.h"
#include "webp_layout.h"

namespace plix::imaging {

namespace {

// Fed to the decoder between two looks at the stop and at the rows decoded.
constexpr std::int64_t kPieceBytes = 64 * 1024;
// Rows and columns decoded beyond the part shown first on every side when it
// is decoded alone: the library smooths the colour at the edges of what it
// puts out as at the picture's, so those are decoded but not handed over.
constexpr int kCropMargin = 16;

Decoded failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
    return {DecodeResult::failed(std::move(why), cause), nullptr};
}

Decoded stopped(const DecodeStop& stop) { return failed(stop.reason(), DecodeFailure::Stopped); }

std::optional<Canvas> canvasOf(PixelPool& pool, int width, int height) { return canvasOf(pool, {0, 0, width, height}); }

std::shared_ptr<const IColourTransform> colourOf(const WebpLayout& layout, const IColourProfiles* profiles) {
    if (!profiles || layout.icc.empty()) return nullptr;
    return profiles->fromIcc(layout.icc.data(), layout.icc.size());
}

struct IdecDeleter {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};
using Idec = std::unique_ptr<WebPIDecoder, IdecDeleter>;

// An incremental decoder putting out rows into `into` (of the output's size:
// the picture's, or its crop's), straight when they are to go through a
// colour profile, else premultiplied. `config` outlives it.
Idec incremental(WebPDecoderConfig& config, const Canvas& into, bool straight) {
    config.options.use_threads = 1;
    config.output.colorspace = straight ? MODE_BGRA : MODE_bgrA;  // 0xAARRGGBB in memory, little-endian
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(into.pixels.row(0));
    config.output.u.RGBA.stride = into.pixels.rowStep() * 4;
    config.output.u.RGBA.size = std::size_t(config.output.u.RGBA.stride) * std::size_t(into.pixels.height);
    return Idec(WebPIDecode(nullptr, 0, &config));
}

enum class Fed { Done, Cut, Damaged, Stopped };

// Feeds the file to the decoder a piece at a time until it is done, or
// `rows(last row put out)` says enough; `rows` is called once the output
// has its size (width x height, which it checks) after every piece.
Fed feed(const ByteSource& bytes, std::int64_t end, WebPIDecoder* idec, const DecodeStop& stop, int width, int height,
         const std::function<bool(int)>& rows) {
    std::vector<std::uint8_t> piece(std::size_t(std::min<std::int64_t>(kPieceBytes, end)));
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::int64_t at = 0; status == VP8_STATUS_SUSPENDED && at < end;) {
        if (stop.stops()) return Fed::Stopped;
        const std::int64_t got = bytes.readAt(at, piece.data(), std::min<std::int64_t>(kPieceBytes, end - at));
        if (got <= 0) break;
        at += got;
        status = WebPIAppend(idec, piece.data(), std::size_t(got));
        int lastY = 0, w = 0, h = 0, stride = 0;
        // A lossless picture's output has no size until its header is read.
        if ((status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) &&
            WebPIDecGetRGB(idec, &lastY, &w, &h, &stride) && w > 0) {
            if (w != width || h != height) return Fed::Damaged;
            if (rows(std::clamp(lastY, 0, height))) return Fed::Done;
        }
    }
    if (status == VP8_STATUS_SUSPENDED) return Fed::Cut;
    return status == VP8_STATUS_OK ? Fed::Done : Fed::Damaged;
}

Decoded failedFeed(Fed fed, const DecodeStop& stop) {
    if (fed == Fed::Stopped) return stopped(stop);
    return failed(fed == Fed::Cut ? "cut short" : "cannot decode");
}

// The part shown first alone (`first`, upright): only the rows down to its
// bottom are decoded, and of them only its columns (with a margin) put out.
Decoded readPart(const ByteSource& bytes, const DecodeStop& stop, const ReadSettings& settings, const WebpLayout& layout,
                 const Orientation& turn, const IColourTransform* colour, const IPictureMaker& pictures,
                 const PixelRect& first) {
    const Extent extent{turn.uprightWidth(), turn.uprightHeight(), first};
    if (first.empty()) return {DecodeResult::loaded(pictures.part({}, extent, settings.pixelRatio)), nullptr};
    const PixelRect stored = turn.storedRect(first);
    // The library crops from an even column and row.
    const int x0 = std::max(0, stored.x - kCropMargin) & ~1, y0 = std::max(0, stored.y - kCropMargin) & ~1;
    const PixelRect crop{x0, y0, std::min(layout.width, stored.right() + kCropMargin) - x0,
                         std::min(layout.height, stored.bottom() + kCropMargin) - y0};
    std::optional<Canvas> out = canvasOf(settings.pixels, crop);
    if (!out) return failed("out of memory", DecodeFailure::OutOfMemory);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return failed("no decoder");
    config.options.use_cropping = 1;
    config.options.crop_left = crop.x;
    config.options.crop_top = crop.y;
    config.options.crop_width = crop.width;
    config.options.crop_height = crop.height;
    const Idec idec = incremental(config, *out, colour != nullptr);
    if (!idec) return failed("out of memory", DecodeFailure::OutOfMemory);
    int done = 0;
    const Fed fed = feed(bytes, layout.end, idec.get(), stop, crop.width, crop.height, [&](int rows) {
        done = rows;
        return rows >= crop.height;
    });
    if (fed != Fed::Done) return failedFeed(fed, stop);
    if (done < crop.height) return failed("cut short");
    std::vector<std::uint8_t> alphas;
    if (colour) toSrgbPremultiplied(out->pixels.row(0), crop.width, crop.height, out->pixels.rowStep(), *colour, alphas);
    std::optional<Canvas> part = canvasOf(settings.pixels, first, true);
    if (!part) return failed("out of memory", DecodeFailure::OutOfMemory);
    part->pixels.opaque = !layout.alpha;
    turn.write(out->pixels.row(0), crop.x, crop.y, crop.width, crop.height, part->target());
    out.reset();
    PicturePtr picture = pictures.part(std::move(part->pixels), extent, settings.pixelRatio);
    if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
    return {DecodeResult::loaded(std::move(picture)), nullptr};
}

// A still picture, by the incremental decoder.
Decoded readStill(const ByteSource& bytes, const DecodeStop& stop, const ReadSettings& settings,
                  const WebpLayout& layout, const IPictureMaker& pictures, const IColourProfiles* profiles) {
    const int w = layout.width, h = layout.height;
    const Orientation turn(layout.exif.empty() ? 1 : exifOrientation(layout.exif.data(), layout.exif.size()), w, h);
    const bool turned = turn.code() != 1;
    const std::uint64_t picture = std::uint64_t(w) * std::uint64_t(h) * 4;
    // The file's bytes the decoder keeps (all of a lossless one), and the stored rows of a turned picture.
    const std::uint64_t working = std::uint64_t(layout.end) + (turned ? picture : 0);
    if (std::string why = settings.limits.refusal(w, h, working); !why.empty()) return failed(why, DecodeFailure::Refused);
    const std::shared_ptr<const IColourTransform> colour = colourOf(layout, profiles);
    if (settings.first && settings.first->alone()) {
        const PixelRect first = settings.first->view.shown(turn.uprightWidth(), turn.uprightHeight(), settings.pixelRatio);
        // The rows above the part are decoded as well: a part reaching half
        // way down or further is no quicker worth decoding twice.
        if (settings.first->mode == FirstPart::Mode::AloneIfQuicker && 2 * turn.storedRect(first).bottom() >= h)
            return failed(kNoQuickerPart, DecodeFailure::NoQuickerPart);
        return readPart(bytes, stop, settings, layout, turn, colour.get(), pictures, first);
    }

    std::optional<Canvas> canvas = canvasOf(settings.pixels, turn.uprightWidth(), turn.uprightHeight());
    if (!canvas) return failed("out of memory", DecodeFailure::OutOfMemory);
    canvas->pixels.opaque = !layout.alpha;
    std::optional<Canvas> stored;
    if (turned && !(stored = canvasOf(settings.pixels, w, h))) return failed("out of memory", DecodeFailure::OutOfMemory);
    const Canvas& into = turned ? *stored : *canvas;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return failed("no decoder");
    const Idec idec = incremental(config, into, colour != nullptr);
    if (!idec) return failed("out of memory", DecodeFailure::OutOfMemory);

    PixelRect first;  // upright: the part shown first, when it is to be handed over
    if (settings.first && settings.part)
        first = settings.first->view.shown(turn.uprightWidth(), turn.uprightHeight(), settings.pixelRatio);
    bool handed = false;
    int done = 0;  // stored rows in sRGB and in their upright places
    std::vector<std::uint8_t> alphas;
    // Rows [done, to) are decoded: finished, and the first part handed over once they cover it.
    const auto rowsDecoded = [&](int to) {
        if (to <= done) return;
        std::uint32_t* from = into.pixels.row(done);
        if (colour) toSrgbPremultiplied(from, w, to - done, into.pixels.rowStep(), *colour, alphas);
        if (turned) turn.write(from, 0, done, w, to - done, canvas->target());
        done = to;
        const PixelRect known = turn.uprightRect({0, 0, w, done});
        if (first.empty() || handed || !known.contains(first)) return;
        handed = true;
        if (PicturePtr part = pictures.part(canvas->view(known), {canvas->area.width, canvas->area.height, known},
                                            settings.pixelRatio))
            settings.part(std::move(part));
    };

    const Fed fed = feed(bytes, layout.end, idec.get(), stop, w, h, [&](int rows) {
        rowsDecoded(rows);
        return false;
    });
    if (fed != Fed::Done) return failedFeed(fed, stop);
    rowsDecoded(h);
    stored.reset();  // its memory goes back to the pool before the picture is made
    PicturePtr whole = pictures.picture(std::move(canvas->pixels), settings.pixelRatio);
    if (!whole) return failed("out of memory", DecodeFailure::OutOfMemory);
    Decoded out{DecodeResult::loaded(std::move(whole)), nullptr};
    out.result.quickPart = true;  // its rows come in order: the part shown first alone is quick
    return out;
}

struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, AnimDeleter>;

// The canvas the animation decoder holds after a frame, copied into `pixels`
// (of the canvas's size) and finished. Whether every alpha is 255.
bool copyCanvas(const std::uint8_t* canvas, const Pixels& pixels, const IColourTransform* colour,
                std::vector<std::uint8_t>& alphas) {
    const std::size_t row = std::size_t(pixels.width) * 4;
    for (int y = 0; y < pixels.height; ++y) std::memcpy(pixels.row(y), canvas + std::size_t(y) * row, row);
    if (colour) return toSrgbPremultiplied(pixels.row(0), pixels.width, pixels.height, pixels.rowStep(), *colour, alphas);
    const std::uint32_t* p = pixels.row(0);
    return std::all_of(p, p + std::size_t(pixels.width) * std::size_t(pixels.height),
                       [](std::uint32_t v) { return v >> 24 == 0xFF; });
}

// The frames after an animated WebP's first: the animation decoder's canvas
// after each, read on from where it stands.
class WebpFrames : public IFrameSource {
public:
    WebpFrames(std::shared_ptr<const std::vector<std::uint8_t>> file, AnimDecoder decoder, std::vector<int> delaysMs,
               int plays, int width, int height, std::shared_ptr<PixelPool> pool,
               std::shared_ptr<const IPictureMaker> pictures, double pixelRatio,
               std::shared_ptr<const IColourTransform> colour)
        : file_(std::move(file)), decoder_(std::move(decoder)), delaysMs_(std::move(delaysMs)), plays_(plays),
          width_(width), height_(height), pool_(std::move(pool)), pictures_(std::move(pictures)),
          pixelRatio_(pixelRatio > 0 ? pixelRatio : 1.0), colour_(std::move(colour)) {}

    int frameCount() const override { return int(delaysMs_.size()); }
    int plays() const override { return plays_; }
    int firstDelayMs() const override { return delaysMs_[0]; }

    std::optional<Frame> read(int index, const DecodeStop& stop) override {
        if (index < 1 || index >= frameCount()) return std::nullopt;
        if (broken_ || index <= at_) {
            WebPAnimDecoderReset(decoder_.get());
            at_ = -1;
            broken_ = false;
        }
        std::uint8_t* canvas = nullptr;
        while (at_ < index) {
            if (stop.stops()) return std::nullopt;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp) || !canvas) {
                broken_ = true;
                return std::nullopt;
            }
            ++at_;
        }
        Pixels frame{pool_->take(std::size_t(width_) * std::size_t(height_) * 4, false), width_, height_, true};
        if (frame.null()) return std::nullopt;
        frame.opaque = copyCanvas(canvas, frame, colour_.get(), alphas_);
        PicturePtr picture = pictures_->picture(std::move(frame), pixelRatio_);
        if (!picture) return std::nullopt;
        return Frame{std::move(picture), delaysMs_[std::size_t(index)]};
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> file_;  // read by the decoder, which goes first
    AnimDecoder decoder_;
    std::vector<int> delaysMs_;
    int plays_;
    int at_ = 0;  // the index of the frame read last
    bool broken_ = false;
    int width_, height_;
    std::shared_ptr<PixelPool> pool_;
    std::shared_ptr<const IPictureMaker> pictures_;
    double pixelRatio_;
    std::shared_ptr<const IColourTransform> colour_;
    std::vector<std::uint8_t> alphas_;
};

// Each frame's duration, as the file's frames give it.
std::vector<int> delaysOf(const WebPDemuxer* demux, int frames) {
    std::vector<int> delays;
    delays.reserve(std::size_t(frames));
    for (int i = 1; i <= frames; ++i) {
        WebPIterator it;
        if (!demux || !WebPDemuxGetFrame(demux, i, &it)) {
            delays.push_back(0);
            continue;
        }
        delays.push_back(std::max(0, it.duration));
        WebPDemuxReleaseIterator(&it);
    }
    return delays;
}

// An animation: its first frame is the picture. The animation decoder holds
// the file, its canvas and the one before it.
Decoded readAnimated(const ByteSource& bytes, const DecodeStop& stop, const ReadSettings& settings,
                     const WebpLayout& layout, const std::shared_ptr<const IPictureMaker>& pictures,
                     const IColourProfiles* profiles) {
    const int w = layout.width, h = layout.height;
    const std::uint64_t frame = std::uint64_t(w) * std::uint64_t(h) * 4;
    const std::uint64_t working = std::uint64_t(layout.end) + 2 * frame;
    if (std::string why = settings.limits.refusal(w, h, working); !why.empty()) return failed(why, DecodeFailure::Refused);
    auto file = std::make_shared<std::vector<std::uint8_t>>(std::size_t(layout.end));
    for (std::int64_t at = 0; at < layout.end;) {
        if (stop.stops()) return stopped(stop);
        const std::int64_t got = bytes.readAt(at, file->data() + at, std::min<std::int64_t>(kPieceBytes * 4, layout.end - at));
        if (got <= 0) return failed("cannot read");
        at += got;
    }
    const std::shared_ptr<const IColourTransform> colour = colourOf(layout, profiles);
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return failed("no decoder");
    options.color_mode = colour ? MODE_BGRA : MODE_bgrA;
    options.use_threads = 0;
    const WebPData data{file->data(), file->size()};
    AnimDecoder decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return failed("cannot decode");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || int(info.canvas_width) != w || int(info.canvas_height) != h ||
        info.frame_count < 1)
        return failed("cannot decode");
    if (stop.stops()) return stopped(stop);
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) return failed("cannot decode");
    Pixels first{settings.pixels.take(std::size_t(frame), false), w, h, true};
    if (first.null()) return failed("out of memory", DecodeFailure::OutOfMemory);
    std::vector<std::uint8_t> alphas;
    first.opaque = copyCanvas(canvas, first, colour.get(), alphas);
    PicturePtr picture = pictures->picture(std::move(first), settings.pixelRatio);
    if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
    Decoded out{DecodeResult::loaded(std::move(picture)), nullptr};
    // The frame on show, the next and the spare block of the one before, with
    // what the decoder holds, must fit in the budget as in one decode's limit.
    const std::uint64_t playing = 3 * frame + working;
    if (!settings.frames || info.frame_count < 2 || !mayPlay(settings, w, h) ||
        playing > settings.limits.limitBytes() || playing > settings.pixels.budget().total())
        return out;
    std::vector<int> delays = delaysOf(WebPAnimDecoderGetDemuxer(decoder.get()), int(info.frame_count));
    out.frames = std::make_shared<WebpFrames>(std::move(file), std::move(decoder), std::move(delays), int(info.loop_count),
                                              w, h, framePool(w, h, settings.pixels.reclaimer()), pictures,
                                              settings.pixelRatio, colour);
    return out;
}

}  // namespace

WebpReader::WebpReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : pictures_(std::move(pictures)), colour_(std::move(colour)) {}

Decoded WebpReader::read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                         const ReadSettings& settings) {
    const WebpLayout layout = readWebpLayout(*bytes, stop);
    if (stop.stops()) return stopped(stop);
    // The size declared first is refused first, whatever follows it.
    if (layout.width > 0 || layout.height > 0)
        if (std::string why = settings.limits.refusal(layout.width, layout.height); !why.empty())
            return failed(why, DecodeFailure::Refused);
    if (!layout.valid()) return failed(layout.damage);
    if (layout.animated) {
        // Its first frame is composed from the whole of the frames' data.
        if (settings.first && settings.first->mode == FirstPart::Mode::AloneIfQuicker)
            return failed(kNoQuickerPart, DecodeFailure::NoQuickerPart);
        return readAnimated(*bytes, stop, settings, layout, pictures_, colour_.get());
    }
    return readStill(*bytes, stop, settings, layout, *pictures_, colour_.get());
}

}  // namespace plix::imaging
