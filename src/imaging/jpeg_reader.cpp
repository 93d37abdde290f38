#include "jpeg_reader.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas.h"
#include "eightfold.h"
#include "jpeg_layout.h"
#include "jpeg_session.h"
#include "orientation.h"

namespace plix::imaging {

namespace {

constexpr int kBatch = 16;  // rows read between two looks at the stop
// Columns decoded beyond the part on either side when only its columns are:
// the library upsamples the colour at the ends of a cut row as at the
// picture's edges, so those columns are decoded but not handed over.
constexpr int kCropMargin = 16;
constexpr std::uint32_t kBlack = 0xFF000000u;

Decoded failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
    return {DecodeResult::failed(std::move(why), cause), nullptr};
}

// The rows of `whole` not in the band `band`, a band along one of its edges.
PixelRect restOf(const PixelRect& whole, const PixelRect& band) {
    if (band.empty()) return whole;
    if (band.width == whole.width)
        return band.y == 0 ? PixelRect{0, band.height, whole.width, whole.height - band.height}
                           : PixelRect{0, 0, whole.width, band.y};
    return band.x == 0 ? PixelRect{band.width, 0, whole.width - band.width, whole.height}
                       : PixelRect{0, 0, band.x, whole.height};
}

// What one read works with.
struct Job {
    JpegSession& s;
    const ReadSettings& settings;
    const IPictureMaker& pictures;
    Orientation turn;
    PixelRect first;  // upright: the part shown first, when asked for and any of it shows
    bool cmyk = false;
    std::shared_ptr<const IColourTransform> colour;

    int storedWidth() const { return int(s.info().image_width); }
    int storedHeight() const { return int(s.info().image_height); }
    PixelRect upright() const { return {0, 0, turn.uprightWidth(), turn.uprightHeight()}; }
    Extent extent(const PixelRect& known) const { return {turn.uprightWidth(), turn.uprightHeight(), known}; }
    Decoded failure(const char* what) const {
        return failed(s.goOn() ? std::string(what) + ": " + s.why() : std::string(s.why()));
    }
    void toSrgb(const Canvas& canvas, const PixelRect& r) const {
        const PixelRect in = r.intersected(canvas.area);
        if (colour && !in.empty()) {
            Pixels v = canvas.view(in);
            colour->toSrgb(v.row(0), v.width, v.height, v.rowStep());
        }
    }
    void handOver(PicturePtr picture) const {
        if (picture && settings.part) settings.part(std::move(picture));
    }
};

// Adobe's CMYK, stored inverted as Photoshop writes it, turned into RGB in place.
void cmykToRgb(std::uint32_t* row, int width) {
    auto* p = reinterpret_cast<unsigned char*>(row);
    for (int i = 0; i < width; ++i, p += 4) {
        const unsigned k = p[3];
        row[i] = kBlack | (k * p[0] / 255) << 16 | (k * p[1] / 255) << 8 | (k * p[2] / 255);
    }
}

// Reads stored rows [from, to) of the output pass under way, of which the
// library puts out `width` columns from stored column x on, to their upright
// places on the canvas, a batch at a time; `batch(rows read)` after each. The
// rows read: fewer when the library gave up or the decode was stopped.
int readRows(Job& job, int from, int to, int x, int width, const Canvas& canvas, const std::function<void(int)>& batch) {
    const Orientation::Target target = canvas.target();
    // Rows of an unturned picture go straight to their places when they fill the canvas's rows.
    const bool straight = job.turn.code() == 1 && target.area.x == x && target.area.width == width;
    std::vector<std::uint32_t> scratch(std::size_t(kBatch) * std::size_t(width));
    JSAMPROW rows[kBatch];
    int y = from;
    while (y < to) {
        const int n = std::min(kBatch, to - y);
        const bool direct = straight && y >= target.area.y && y + n <= target.area.bottom();
        for (int i = 0; i < n; ++i)
            rows[i] = reinterpret_cast<JSAMPROW>(direct ? target.pixels + std::ptrdiff_t(y + i - target.area.y) * target.stride
                                                        : scratch.data() + std::size_t(i) * std::size_t(width));
        for (int done = 0; done < n;) {
            JDIMENSION got = 0;
            if (!job.s.run([&] { got = jpeg_read_scanlines(&job.s.info(), rows + done, JDIMENSION(n - done)); }) || got == 0)
                return y + done - from;
            if (job.cmyk)
                for (JDIMENSION i = 0; i < got; ++i) cmykToRgb(reinterpret_cast<std::uint32_t*>(rows[done + int(i)]), width);
            done += int(got);
        }
        if (!direct) job.turn.write(scratch.data(), x, y, width, n, target);
        y += n;
        if (batch) batch(y);
        if (!job.s.goOn()) break;
    }
    return y - from;
}

// The whole picture from the output pass under way. With a part shown first
// asked for, the rows that cover it are handed over as soon as they are there.
Decoded outputWhole(Job& job) {
    std::optional<Canvas> canvas = canvasOf(job.settings.pixels, job.upright());
    if (!canvas) return failed("out of memory", DecodeFailure::OutOfMemory);
    PixelRect handed;  // upright, in sRGB and handed over
    const auto batch = [&](int rows) {
        const PixelRect known = job.turn.uprightRect({0, 0, job.storedWidth(), rows});
        if (job.first.empty() || !handed.empty() || !known.contains(job.first)) return;
        job.toSrgb(*canvas, known);
        handed = known;
        job.handOver(job.pictures.part(canvas->view(known), job.extent(known), job.settings.pixelRatio));
    };
    const int rows = readRows(job, 0, job.storedHeight(), 0, job.storedWidth(), *canvas, batch);
    if (!job.s.goOn()) return failed(job.s.why());
    if (rows == 0) return job.failure("cannot decode");
    // A file the library gives up on halfway shows the rows it holds.
    canvas->fill(job.turn.uprightRect({0, rows, job.storedWidth(), job.storedHeight() - rows}), kBlack);
    job.toSrgb(*canvas, restOf(job.upright(), handed));
    PicturePtr picture = job.pictures.picture(std::move(canvas->pixels), job.settings.pixelRatio);
    if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
    return {DecodeResult::loaded(std::move(picture)), nullptr};
}

Decoded readWhole(Job& job) {
    if (!job.s.run([&] { jpeg_start_decompress(&job.s.info()); })) return job.failure("cannot decode");
    return outputWhole(job);
}

// The part shown first alone: only its columns and rows are decoded.
Decoded readPart(Job& job) {
    const double ratio = job.settings.pixelRatio;
    if (job.first.empty()) return {DecodeResult::loaded(job.pictures.part({}, job.extent({}), ratio)), nullptr};
    const PixelRect stored = job.turn.storedRect(job.first);
    JDIMENSION x = JDIMENSION(std::max(0, stored.x - kCropMargin));
    JDIMENSION width = JDIMENSION(std::min(job.storedWidth(), stored.right() + kCropMargin)) - x;
    jpeg_decompress_struct& info = job.s.info();
    if (!job.s.run([&] {
            jpeg_start_decompress(&info);
            jpeg_crop_scanline(&info, &x, &width);
            if (stored.y > 0) jpeg_skip_scanlines(&info, JDIMENSION(stored.y));
        }))
        return job.failure("cannot decode");
    std::optional<Canvas> canvas = canvasOf(job.settings.pixels, job.first, true);
    if (!canvas) return failed("out of memory", DecodeFailure::OutOfMemory);
    const int rows = readRows(job, stored.y, stored.bottom(), int(x), int(width), *canvas, nullptr);
    if (!job.s.goOn()) return failed(job.s.why());
    canvas->fill(job.turn.uprightRect({0, stored.y + rows, job.storedWidth(), stored.height - rows}), kBlack);
    job.toSrgb(*canvas, canvas->area);
    PicturePtr part = job.pictures.part(std::move(canvas->pixels), job.extent(job.first), ratio);
    if (!part) return failed("out of memory", DecodeFailure::OutOfMemory);
    return {DecodeResult::loaded(std::move(part)), nullptr};
}

// Whether the scans begun so far hold every component's DC, each block's mean.
bool holdsEveryMean(const jpeg_decompress_struct& info) {
    for (int c = 0; c < info.num_components; ++c)
        if (info.coef_bits[c][0] < 0) return false;
    return true;
}

// The rows of the output pass under way (at an eighth of the size) that the
// stored rows [from, to) are drawn from; an empty result when the library
// gave up or the decode was stopped.
SmallRows readSmallRows(Job& job, int from, int to) {
    jpeg_decompress_struct& info = job.s.info();
    SmallRows small;
    small.width = int(info.output_width);
    small.height = int(info.output_height);
    int last = 0;
    smallRowsFor(from, to, small.height, small.firstRow, last);
    small.pixels.resize(std::size_t(last - small.firstRow + 1) * std::size_t(small.width));
    std::vector<std::uint32_t> skipped(std::size_t(small.width));
    for (int y = 0; y <= last; ++y) {
        // The rows above are read too: the pass is cheap at this size.
        std::uint32_t* row = y < small.firstRow ? skipped.data() : small.pixels.data() + std::size_t(y - small.firstRow) * std::size_t(small.width);
        auto* rows = reinterpret_cast<JSAMPROW>(row);
        JDIMENSION got = 0;
        if (!job.s.run([&] { got = jpeg_read_scanlines(&info, &rows, 1); }) || got == 0 || !job.s.goOn()) return {};
        if (job.cmyk) cmykToRgb(row, small.width);
    }
    return small;
}

// A coarse view of the part shown first, of a progressive file: from its
// first scans, which hold each 8 x 8 block's mean, decoded at an eighth of
// the size (only as far down as the part goes) and drawn smooth at full size.
// Quick at any size; its pixels are not the whole's, so it is only shown
// while the whole is decoded.
Decoded readCoarsePart(Job& job) {
    jpeg_decompress_struct& info = job.s.info();
    info.buffered_image = TRUE;
    info.scale_num = 1;
    info.scale_denom = kEightfold;
    info.do_block_smoothing = FALSE;
    if (!job.s.run([&] { jpeg_start_decompress(&info); })) return job.failure("cannot decode");
    for (int got = 0; !holdsEveryMean(info) && got != JPEG_REACHED_EOI && got != JPEG_SUSPENDED;)
        if (!job.s.run([&] { got = jpeg_consume_input(&info); }) || !job.s.goOn()) return job.failure("cannot decode");
    if (!holdsEveryMean(info)) return job.failure("cannot decode");
    // The output pass goes no faster than the scan's data comes in.
    if (!job.s.run([&] { jpeg_start_output(&info, info.input_scan_number); })) return job.failure("cannot decode");
    const PixelRect stored = job.turn.storedRect(job.first);
    const SmallRows small = readSmallRows(job, stored.y, stored.bottom());
    if (small.pixels.empty()) return job.failure("cannot decode");
    std::optional<Canvas> canvas = canvasOf(job.settings.pixels, job.first, true);
    if (!canvas) return failed("out of memory", DecodeFailure::OutOfMemory);
    std::vector<std::uint32_t> scratch(std::size_t(kBatch) * std::size_t(stored.width));
    for (int y = stored.y; y < stored.bottom(); y += kBatch) {
        const int n = std::min(kBatch, stored.bottom() - y);
        drawEightfold(small, stored.x, y, stored.width, n, scratch.data());
        job.turn.write(scratch.data(), stored.x, y, stored.width, n, canvas->target());
    }
    job.toSrgb(*canvas, canvas->area);
    PicturePtr part = job.pictures.part(std::move(canvas->pixels), job.extent(job.first), job.settings.pixelRatio);
    if (!part) return failed("out of memory", DecodeFailure::OutOfMemory);
    return {DecodeResult::loaded(std::move(part)), nullptr};
}

// Why a picture of this header is refused: its size, or its size and the
// library's working memory together, over the limit.
std::string refusal(jpeg_decompress_struct& info, const DecodeLimits& limits) {
    if (std::string why = limits.refusal(info.image_width, info.image_height); !why.empty()) return why;
    JpegLayout layout;
    layout.hasFrame = true;
    layout.progressive = jpeg_has_multiple_scans(&info);
    layout.width = int(info.image_width);
    layout.height = int(info.image_height);
    for (int i = 0; i < info.num_components; ++i)
        layout.components.push_back({info.comp_info[i].h_samp_factor, info.comp_info[i].v_samp_factor});
    return limits.jpegRefusal(layout);
}

int orientationOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) return exifOrientation(m->data, m->data_length);
    return 1;
}

std::shared_ptr<const IColourTransform> colourOf(jpeg_decompress_struct& info, const IColourProfiles* profiles) {
    JOCTET* icc = nullptr;
    unsigned int size = 0;
    if (!profiles || !jpeg_read_icc_profile(&info, &icc, &size)) return nullptr;
    std::shared_ptr<const IColourTransform> transform = profiles->fromIcc(icc, size);
    std::free(icc);
    return transform;
}

}  // namespace

JpegReader::JpegReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : pictures_(std::move(pictures)), colour_(std::move(colour)) {}

Decoded JpegReader::read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                         const ReadSettings& settings) {
    const auto session = std::make_unique<JpegSession>(*bytes, stop, kMostJpegScans);
    jpeg_decompress_struct& info = session->info();
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    int header = 0;
    if (!session->run([&] { header = jpeg_read_header(&info, TRUE); }) || header != JPEG_HEADER_OK)
        return stop.stops() ? failed(stop.reason(), DecodeFailure::Stopped) : failed("unreadable header");
    if (std::string why = refusal(info, settings.limits); !why.empty()) return failed(why, DecodeFailure::Refused);
    const std::uint64_t picture = std::uint64_t(info.image_width) * info.image_height * 4;
    info.mem->max_memory_to_use = long(settings.limits.limitBytes() - std::min<std::uint64_t>(picture, settings.limits.limitBytes()));
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    Job job{*session, settings, *pictures_, Orientation(orientationOf(info), int(info.image_width), int(info.image_height)),
            {}, cmyk, colourOf(info, colour_.get())};
    if (settings.first)
        job.first = settings.first->view.shown(job.turn.uprightWidth(), job.turn.uprightHeight(), settings.pixelRatio);
    const bool severalScans = jpeg_has_multiple_scans(&info);
    if (settings.first && settings.first->mode == FirstPart::Mode::AloneIfQuicker) {
        // A progressive file's part needs every scan read, as its whole does:
        // its first scans give a coarse view quickly instead. A part of half
        // the picture or more is no quicker worth decoding twice.
        if (severalScans) return info.progressive_mode && !job.first.empty() ? readCoarsePart(job) : failed(kNoQuickerPart, DecodeFailure::NoQuickerPart);
        if (job.first.area() * 2 >= job.upright().area()) return failed(kNoQuickerPart, DecodeFailure::NoQuickerPart);
    }
    if (settings.first && settings.first->alone()) return readPart(job);
    Decoded whole = readWhole(job);
    whole.result.quickPart = !severalScans;
    return whole;
}

}  // namespace plix::imaging
