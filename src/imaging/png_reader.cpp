/*
 * Turns one PNG into a picture, with a source of further frames when it is an animation that may
 * play. The reader opens a decoding context, settles size, colour and orientation from what comes
 * before the pixels, and then chooses between a still, an animation that starts with the picture's
 * own data and one that starts with a separate frame. One decode's inputs travel together in a
 * Job, and the file's interlacing picks which of two row readers fills the canvas. Both row
 * readers finish pixels in small batches and answer with nothing on success or with a complete
 * failure, which is passed straight back.
 */
#include "png_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "animation_room.h"
#include "canvas.h"
#include "orientation.h"
#include "png_decode.h"
#include "png_frames.h"
#include "png_layout.h"

namespace plix::imaging {

namespace {

constexpr int kBatch = 16;  // rows decoded between two looks at the stop

Decoded failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
    return {DecodeResult::failed(std::move(why), cause), nullptr};
}

// Gives 1, the code for a picture that is not turned, when there is no Exif chunk. PNG stores Exif
// data without the "Exif\0\0" lead that JPEG files put before it, so the lead is added in a copy
// unless the file already carries it. The length is tested first so that the comparison stays
// inside the chunk.
int orientationOf(spng_ctx* ctx) {
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) != 0 || !exif.data) return 1;
    const auto* data = reinterpret_cast<const unsigned char*>(exif.data);
    if (exif.length >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) return exifOrientation(data, exif.length);
    std::vector<unsigned char> segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), data, data + exif.length);
    return exifOrientation(segment.data(), segment.size());
}

// Null stands for leaving the colours as stored: no colour management was given, or the file has
// no usable profile.
std::shared_ptr<const IColourTransform> colourOf(spng_ctx* ctx, const IColourProfiles* profiles) {
    spng_iccp iccp{};
    if (!profiles || spng_get_iccp(ctx, &iccp) != 0 || !iccp.profile || iccp.profile_len == 0) return nullptr;
    return profiles->fromIcc(reinterpret_cast<const unsigned char*>(iccp.profile), iccp.profile_len);
}

// What one read of the picture's own data works with.
struct Job {
    spng_ctx* ctx;
    // The references and raw pointers are borrowed from the running read, so a Job must not
    // outlive it.
    const ReadSettings& settings;
    const IPictureMaker& pictures;
    const DecodeStop& stop;
    Orientation turn;
    PixelRect first;  // upright: the part shown first, when asked for and any of it shows
    const IColourTransform* colour;
    int width, height;  // as stored
    bool interlaced;
    // Handed to pngToPixels with every batch, so one buffer serves the whole decode.
    std::vector<std::uint8_t> alpha{};

    PixelRect upright() const { return {0, 0, turn.uprightWidth(), turn.uprightHeight()}; }
    Extent extent(const PixelRect& known) const { return {turn.uprightWidth(), turn.uprightHeight(), known}; }
    // Asks the stop first, because a read that was stopped comes back from the decoder as an
    // ordinary error code and would otherwise be reported as a damaged file.
    Decoded failure(int code) const {
        if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
        return failed("cannot decode: " + pngError(code));
    }
};

// The rows of an interlaced file: all of them at once, then each batch to its place.
std::optional<Decoded> readInterlaced(Job& job, const Canvas& canvas, bool& opaque) {
    // Direct decoding fills the canvas as one block, so it needs an unturned picture, a canvas of
    // the full size and rows that lie end to end. Otherwise the picture waits in a buffer of its
    // own.
    const bool direct = job.turn.code() == 1 && canvas.area == job.upright();
    std::vector<std::uint32_t> whole(direct ? 0 : std::size_t(job.width) * std::size_t(job.height));
    std::uint32_t* rows = direct ? canvas.pixels.row(0) : whole.data();
    const std::size_t bytes = std::size_t(job.width) * std::size_t(job.height) * 4;
    if (const int r = spng_decode_image(job.ctx, rows, bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r != 0)
        return job.failure(r);
    // The last batch may be short: 40 rows go as 16, 16 and 8.
    for (int y = 0; y < job.height; y += kBatch) {
        const int n = std::min(kBatch, job.height - y);
        std::uint32_t* batch = rows + std::size_t(y) * std::size_t(job.width);
        pngToPixels(batch, job.width, n, job.width, job.colour, opaque, job.alpha);
        if (!direct) job.turn.write(batch, 0, y, job.width, n, canvas.target());
    }
    return std::nullopt;
}

// The rows down to `bottom` one after the other, each batch to its place as
// it comes; `batch(rows decoded)` after each.
template <class Batch>
std::optional<Decoded> readRows(Job& job, const Canvas& canvas, int bottom, bool& opaque, Batch batch) {
    // With the progressive flag and no buffer this call only sets the decoder up; the rows come
    // from spng_decode_row below, strictly in file order. Rows above a wanted part therefore have
    // to be decoded too.
    if (const int r = spng_decode_image(job.ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        r != 0)
        return job.failure(r);
    const Orientation::Target target = canvas.target();
    // Rows of an unturned picture go straight to their places when they fill the canvas's rows.
    const bool straight = job.turn.code() == 1 && target.area.x == 0 && target.area.width == job.width;
    std::vector<std::uint32_t> scratch(std::size_t(kBatch) * std::size_t(job.width));
    for (int y = 0; y < bottom;) {
        const int n = std::min(kBatch, bottom - y);
        // A batch goes direct only if all its rows lie in the canvas's area. For an area of rows
        // 20 to 99, the batch of rows 16 to 31 passes through the scratch buffer and the one of
        // rows 32 to 47 is decoded in place.
        const bool direct = straight && y >= target.area.y && y + n <= target.area.bottom();
        std::uint32_t* rows = direct ? target.pixels + std::ptrdiff_t(y - target.area.y) * target.stride : scratch.data();
        const int stride = direct ? target.stride : job.width;
        for (int i = 0; i < n; ++i) {
            const int r = spng_decode_row(job.ctx, rows + std::ptrdiff_t(i) * stride, std::size_t(job.width) * 4);
            // The decoder returns SPNG_EOI along with the last row, whose pixels are good. The
            // same code on an earlier row is a failure.
            if (r != 0 && !(r == SPNG_EOI && y + i == job.height - 1)) return job.failure(r);
        }
        pngToPixels(rows, job.width, n, stride, job.colour, opaque, job.alpha);
        if (!direct) job.turn.write(rows, 0, y, job.width, n, target);
        y += n;
        // Called once the batch is finished and in place, so the callback may show every row it is
        // told of.
        batch(y);
        if (job.stop.stops()) return failed(job.stop.reason(), DecodeFailure::Stopped);
    }
    return std::nullopt;
}

// The picture's own data: whole, its part shown first handed over on the
// way when asked for, or that part alone.
Decoded readPicture(Job& job, Pixels* kept) {
    const bool alone = job.settings.first && job.settings.first->alone();
    const double ratio = job.settings.pixelRatio;
    // Nothing of the picture is in view, so an empty part that still tells the full size is the
    // answer, without decoding.
    if (alone && job.first.empty()) return {DecodeResult::loaded(job.pictures.part({}, job.extent({}), ratio)), nullptr};
    std::optional<Canvas> canvas = canvasOf(job.settings.pixels, alone ? job.first : job.upright(), alone);
    if (!canvas) return failed("out of memory", DecodeFailure::OutOfMemory);
    bool opaque = true;
    std::optional<Decoded> wrong;
    if (job.interlaced) {
        wrong = readInterlaced(job, *canvas, opaque);
    } else {
        // The part is upright but rows are decoded as stored, so the last row needed depends on
        // the turn. In a picture of 1000 rows stored upside down, the upright top 200 are stored
        // rows 800 to 999, and all 1000 are decoded.
        const int bottom = alone ? job.turn.storedRect(job.first).bottom() : job.height;
        // Starting as handed keeps the callback silent when the part is the whole answer or when
        // none was asked for.
        bool handed = alone || job.first.empty();
        wrong = readRows(job, *canvas, bottom, opaque, [&](int rows) {
            if (handed || rows == job.height) return;  // the whole comes at once
            const PixelRect known = job.turn.uprightRect({0, 0, job.width, rows});
            // A turned picture may become known from another edge than the top, so the test
            // compares upright rectangles and not row counts.
            if (!known.contains(job.first)) return;
            handed = true;
            Pixels part = canvas->view(known);
            part.opaque = false;  // not yet known
            if (job.settings.part) job.settings.part(job.pictures.part(std::move(part), job.extent(known), ratio));
        });
    }
    if (wrong) return std::move(*wrong);
    canvas->pixels.opaque = opaque;
    // Taken after the opacity is settled and before the pixels are moved into the picture below.
    if (kept) *kept = canvas->pixels;
    PicturePtr picture = alone ? job.pictures.part(std::move(canvas->pixels), job.extent(job.first), ratio)
                               : job.pictures.picture(std::move(canvas->pixels), ratio);
    if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
    return {DecodeResult::loaded(std::move(picture)), nullptr};
}

}  // namespace

PngReader::PngReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : pictures_(std::move(pictures)), colour_(std::move(colour)) {}

Decoded PngReader::read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                        const ReadSettings& settings) {
    // Declared before the context that reads through it, so it is destroyed after it.
    ByteReader in(*bytes, stop, 256 * 1024);
    const SpngContext ctx = pngContext(in);
    if (!ctx) return failed("out of memory", DecodeFailure::OutOfMemory);
    spng_ihdr header{};
    if (const int r = spng_get_ihdr(ctx.get(), &header); r != 0) {
        if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
        if (r == SPNG_EUSER_WIDTH || r == SPNG_EUSER_HEIGHT) return failed("too large", DecodeFailure::Refused);
        return failed("unreadable header: " + pngError(r));
    }
    const int width = int(header.width), height = int(header.height);
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    // An interlaced file's rows come in passes: they wait whole, in memory of the picture's size.
    const std::uint64_t working = interlaced ? std::uint64_t(width) * std::uint64_t(height) * 4 : 0;
    if (std::string why = settings.limits.refusal(width, height, working); !why.empty())
        return failed(why, DecodeFailure::Refused);
    const std::shared_ptr<const IColourTransform> colour = colourOf(ctx.get(), colour_.get());
    const int orientation = orientationOf(ctx.get());
    // A stopped read can make the two lookups above answer as if the chunks were absent, so their
    // answers are not used until the stop has been checked.
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);

    // An animation's frames: told by the chunks before the picture's data first.
    const bool animates = settings.frames && mayPlay(settings, width, height) &&
                          readPngLayout(*bytes, stop, true).animated;
    // Takes the layout over: once this is called, the caller's layout must not be read again.
    const auto framesOf = [&](PngLayout layout) {
        return std::make_shared<PngFrames>(bytes, std::move(layout), colour, orientation,
                                           framePool(width, height, settings.pixels.reclaimer()), pictures_,
                                           settings.pixelRatio);
    };
    std::optional<PngLayout> layout;
    if (animates) {
        // The first walk ended at the picture's data; this one goes on through the frames, a cost
        // met only by files that announce an animation.
        layout = readPngLayout(*bytes, stop);
        if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
        // With fewer than two whole frames there is nothing to play, and the file is read as a
        // still.
        if (layout->frames.size() < 2) layout.reset();
    }
    if (layout && !layout->firstIsPicture) {
        // The picture's own data is not among the frames: the first of them shows.
        std::shared_ptr<PngFrames> frames = framesOf(std::move(*layout));
        Pixels first = frames->first(stop);
        if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
        // A first frame that cannot be had, without a stop, is no failure of the file: its own
        // picture is tried below.
        if (!first.null()) {
            PicturePtr picture = pictures_->picture(std::move(first), settings.pixelRatio);
            if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
            return {DecodeResult::loaded(std::move(picture)), std::move(frames)};
        }
        // The optional still holds the emptied layout, which the tests below would take for an
        // animation.
        layout.reset();  // shown still, as the picture
    }

    Job job{ctx.get(), settings, *pictures_, stop, Orientation(orientation, width, height), {}, colour.get(),
            width, height, interlaced};
    if (settings.first)
        job.first = settings.first->view.shown(job.turn.uprightWidth(), job.turn.uprightHeight(), settings.pixelRatio);
    const bool alone = settings.first && settings.first->alone();
    Pixels picture;
    // From here a layout that is set means the picture is itself the first frame. Its pixels are
    // kept for the frames, except when a part alone is read, which comes without frames.
    Decoded out = readPicture(job, layout && !alone ? &picture : nullptr);
    if (out.result.state == DecodeState::Loaded && layout && !alone) {
        std::shared_ptr<PngFrames> frames = framesOf(std::move(*layout));
        // Gives the frames the pixels just decoded as their first, before the source is handed
        // out.
        frames->standAfterFirst(std::move(picture));
        out.frames = std::move(frames);
    }
    return out;
}

}  // namespace plix::imaging
