#include "avif_reader.h"

#include <avif/avif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "animation_room.h"
#include "orientation.h"
#include "straight_alpha.h"

namespace plix::imaging {

namespace {

// Threads for one decode: several decodes run side by side on the workers.
constexpr int kThreads = 2;
// The frames an AV1 decoder may keep for the ones after them.
constexpr std::uint64_t kReferenceFrames = 8;
// Rows whose alpha is kept aside at a time while their colours are turned into sRGB.
constexpr int kBand = 64;

Decoded failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
    return {DecodeResult::failed(std::move(why), cause), nullptr};
}

// One libavif decoder over the open's bytes: it reads them through the
// shared source, in the pieces it asks for, and stops reading once told to.
class Session {
public:
    Session(std::shared_ptr<const ByteSource> bytes, const DecodeLimits& limits)
        : bytes_(std::move(bytes)), decoder_(avifDecoderCreate()) {
        if (!decoder_) return;
        io_.read = &Session::readAt;
        io_.sizeHint = std::uint64_t(std::max<std::int64_t>(bytes_->size(), 0));
        io_.persistent = AVIF_FALSE;  // what a read gives lasts only until the next
        io_.data = this;
        decoder_->maxThreads = kThreads;
        const std::uint64_t pixels = std::clamp<std::uint64_t>(limits.limitBytes() / 4, 1, AVIF_DEFAULT_IMAGE_SIZE_LIMIT);
        decoder_->imageSizeLimit = std::uint32_t(pixels);
        decoder_->imageDimensionLimit = std::uint32_t(std::min(kLargestSide, AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT));
        decoder_->ignoreExif = AVIF_TRUE;  // the orientation is the container's, not Exif's
        decoder_->ignoreXMP = AVIF_TRUE;
        avifDecoderSetIO(decoder_, &io_);  // no destroy: the io stays this session's
    }
    ~Session() {
        if (decoder_) avifDecoderDestroy(decoder_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    avifDecoder* decoder() const { return decoder_; }
    // Reads fail once `stop` says so, from now on; it outlives them.
    void setStop(const DecodeStop& stop) { stop_ = &stop; }

private:
    static avifResult readAt(avifIO* io, std::uint32_t flags, std::uint64_t offset, std::size_t size, avifROData* out) {
        auto& self = *static_cast<Session*>(io->data);
        const std::int64_t total = self.bytes_->size();
        if (flags != 0 || self.stop_->stops() || total < 0 || offset > std::uint64_t(total)) return AVIF_RESULT_IO_ERROR;
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(size, std::uint64_t(total) - offset));
        self.buffer_.resize(std::max<std::size_t>(wanted, 1));  // never a null buffer, even for no bytes
        std::size_t got = 0;
        while (got < wanted) {
            const std::int64_t n = self.bytes_->readAt(std::int64_t(offset + got), self.buffer_.data() + got,
                                                       std::int64_t(wanted - got));
            if (n < 0) return AVIF_RESULT_IO_ERROR;
            if (n == 0) break;
            got += std::size_t(n);
        }
        out->data = self.buffer_.data();
        out->size = got;
        return AVIF_RESULT_OK;
    }

    avifIO io_{};
    std::shared_ptr<const ByteSource> bytes_;
    const DecodeStop* stop_ = &DecodeStop::never();
    std::vector<std::uint8_t> buffer_;
    avifDecoder* decoder_;
};

// The bytes the decoded planes of an image of this layout take.
std::uint64_t planeBytes(const avifImage& image, bool alpha) {
    const std::uint64_t area = std::uint64_t(image.width) * image.height;
    std::uint64_t tenths = 30;  // 4:2:0 and what is not known yet: one plane and two quarters, in tenths of a plane
    switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444: tenths = 30; break;
    case AVIF_PIXEL_FORMAT_YUV422: tenths = 20; break;
    case AVIF_PIXEL_FORMAT_YUV420: tenths = 15; break;
    case AVIF_PIXEL_FORMAT_YUV400: tenths = 10; break;
    default: break;
    }
    if (alpha) tenths += 10;
    return area * tenths / 10 * (image.depth > 8 ? 2 : 1);
}

// The EXIF orientation of the rotation (a quarter anticlockwise a step) and
// the mirroring after it (top and bottom, or left and right, exchanged).
int orientationOf(const avifImage& image) {
    static constexpr int kCodes[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};
    const int angle = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle & 3 : 0;
    const int mirror = image.transformFlags & AVIF_TRANSFORM_IMIR ? 1 + (image.imir.mode & 1) : 0;
    return kCodes[angle][mirror];
}

// How the decoded images of one file become pixels: the same for each frame.
struct Conversion {
    Orientation turn;
    std::shared_ptr<const IColourTransform> colour;  // none: the colours stay

    // The image (of the stored size) as upright premultiplied pixels in
    // `out`, and whether it is opaque. `scratch` holds it stored first when it
    // is turned.
    bool convert(const avifImage& image, Pixels& out, std::vector<std::uint32_t>& scratch) const {
        const int w = int(image.width), h = int(image.height);
        const bool straight = turn.code() == 1;
        if (!straight) scratch.resize(std::size_t(w) * std::size_t(h));
        std::uint32_t* to = straight ? out.row(0) : scratch.data();
        const int stride = straight ? out.rowStep() : w;
        const bool alpha = image.alphaPlane != nullptr;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, &image);
        rgb.depth = 8;
        rgb.format = AVIF_RGB_FORMAT_BGRA;  // 0xAARRGGBB in memory
        // The colours are turned while they are not premultiplied.
        rgb.alphaPremultiplied = colour && alpha ? AVIF_FALSE : AVIF_TRUE;
        rgb.pixels = reinterpret_cast<std::uint8_t*>(to);
        rgb.rowBytes = std::uint32_t(stride) * 4;
        if (avifImageYUVToRGB(&image, &rgb) != AVIF_RESULT_OK) return false;
        if (colour) toSrgb(to, w, h, stride, alpha);
        bool opaque = true;
        if (alpha)
            for (int y = 0; y < h && opaque; ++y) {
                const std::uint32_t* row = to + std::ptrdiff_t(y) * stride;
                opaque = std::all_of(row, row + w, [](std::uint32_t p) { return p >> 24 == 0xFF; });
            }
        if (!straight) turn.write(scratch.data(), 0, 0, w, h, {out.row(0), {0, 0, out.width, out.height}, out.rowStep()});
        out.opaque = opaque;
        return true;
    }

    // Into sRGB: opaque pixels as they are; the others with their alpha kept
    // aside, then premultiplied.
    void toSrgb(std::uint32_t* to, int w, int h, int stride, bool alpha) const {
        if (!alpha) {
            colour->toSrgb(to, w, h, stride);
            return;
        }
        std::vector<std::uint8_t> kept;
        for (int y = 0; y < h; y += kBand)
            toSrgbPremultiplied(to + std::ptrdiff_t(y) * stride, w, std::min(kBand, h - y), stride, *colour, kept);
    }
};

std::shared_ptr<const IColourTransform> colourOf(const avifImage& image, const IColourProfiles* profiles) {
    if (!profiles || !image.icc.data || image.icc.size == 0) return nullptr;
    return profiles->fromIcc(image.icc.data, image.icc.size);
}

std::string reasonOf(const char* what, avifResult result, const avifDecoder& decoder) {
    std::string why = std::string(what) + ": " + avifResultToString(result);
    if (decoder.diag.error[0]) why += std::string(" (") + decoder.diag.error + ")";
    return why;
}

// A sequence plays as any animation may, with the decoder's reference
// frames besides in one decode's limit.
bool sequenceMayPlay(const ReadSettings& settings, const avifImage& image, bool alpha) {
    const std::uint64_t frame = std::uint64_t(image.width) * image.height * 4;
    return mayPlay(settings, int(image.width), int(image.height)) &&
           3 * frame + kReferenceFrames * planeBytes(image, alpha) <= settings.limits.limitBytes();
}

// The frames of a sequence after its first, by the decoder that read the first.
class AvifFrames : public IFrameSource {
public:
    AvifFrames(std::unique_ptr<Session> session, Conversion conversion, int width, int height,
               std::shared_ptr<const IPictureMaker> pictures, double pixelRatio, std::shared_ptr<PixelPool> pool)
        : session_(std::move(session)), conversion_(std::move(conversion)), width_(width), height_(height),
          pictures_(std::move(pictures)), pixelRatio_(pixelRatio > 0 ? pixelRatio : 1.0), pool_(std::move(pool)) {}

    int frameCount() const override { return session_->decoder()->imageCount; }
    int plays() const override { return 0; }
    int firstDelayMs() const override { return delayMs(0); }

    std::optional<Frame> read(int index, const DecodeStop& stop) override {
        if (index < 1 || index >= frameCount()) return std::nullopt;
        avifDecoder* decoder = session_->decoder();
        session_->setStop(stop);
        const avifResult result = avifDecoderNthImage(decoder, std::uint32_t(index));
        session_->setStop(DecodeStop::never());  // `stop` goes with this read
        if (result != AVIF_RESULT_OK || stop.stops()) return std::nullopt;
        const avifImage& image = *decoder->image;
        const Orientation& turn = conversion_.turn;
        if (int(image.width) != (turn.turnsAQuarter() ? height_ : width_) ||
            int(image.height) != (turn.turnsAQuarter() ? width_ : height_))
            return std::nullopt;
        Pixels frame{pool_->take(std::size_t(width_) * std::size_t(height_) * 4, false), width_, height_};
        if (frame.null() || !conversion_.convert(image, frame, scratch_)) return std::nullopt;
        PicturePtr picture = pictures_->picture(std::move(frame), pixelRatio_);
        if (!picture) return std::nullopt;
        return Frame{std::move(picture), delayMs(index)};
    }

private:
    int delayMs(int index) const {
        avifImageTiming timing{};
        if (avifDecoderNthImageTiming(session_->decoder(), std::uint32_t(index), &timing) != AVIF_RESULT_OK ||
            timing.timescale == 0)
            return 0;
        const std::uint64_t ms = (timing.durationInTimescales * 1000 + timing.timescale / 2) / timing.timescale;
        return int(std::min<std::uint64_t>(ms, INT_MAX));
    }

    std::unique_ptr<Session> session_;
    Conversion conversion_;
    int width_, height_;  // upright
    std::shared_ptr<const IPictureMaker> pictures_;
    double pixelRatio_;
    std::shared_ptr<PixelPool> pool_;
    std::vector<std::uint32_t> scratch_;
};

}  // namespace

bool sniffAvif(const unsigned char* d, std::size_t n) {
    if (n < 12 || std::memcmp(d + 4, "ftyp", 4) != 0) return false;
    const auto avif = [d](std::size_t at) { return std::memcmp(d + at, "avif", 4) == 0 || std::memcmp(d + at, "avis", 4) == 0; };
    if (avif(8)) return true;
    // The compatible brands follow the minor version, to the box's end.
    const std::size_t box = std::size_t(d[0]) << 24 | std::size_t(d[1]) << 16 | std::size_t(d[2]) << 8 | d[3];
    for (std::size_t at = 16; at + 4 <= std::min(n, box); at += 4)
        if (avif(at)) return true;
    return false;
}

AvifReader::AvifReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour)
    : pictures_(std::move(pictures)), colour_(std::move(colour)) {}

Decoded AvifReader::read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                         const ReadSettings& settings) {
    auto session = std::make_unique<Session>(bytes, settings.limits);
    avifDecoder* decoder = session->decoder();
    if (!decoder) return failed("out of memory", DecodeFailure::OutOfMemory);
    session->setStop(stop);
    const avifResult parsed = avifDecoderParse(decoder);
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
    if (parsed != AVIF_RESULT_OK) return failed(reasonOf("unreadable header", parsed, *decoder));

    // The size the container declares, before any pixel is decoded; and again
    // once the first image is, should its own differ.
    const auto refusal = [&](const avifImage& image) {
        const Orientation turn(orientationOf(image), int(image.width), int(image.height));
        const std::uint64_t turned = turn.code() == 1 ? 0 : std::uint64_t(image.width) * image.height * 4;
        return settings.limits.refusal(image.width, image.height, planeBytes(image, decoder->alphaPresent) + turned);
    };
    if (std::string why = refusal(*decoder->image); !why.empty()) return failed(why, DecodeFailure::Refused);
    const avifResult decoded = avifDecoderNextImage(decoder);
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
    if (decoded != AVIF_RESULT_OK) return failed(reasonOf("cannot decode", decoded, *decoder));
    const avifImage& image = *decoder->image;
    if (std::string why = refusal(image); !why.empty()) return failed(why, DecodeFailure::Refused);

    Conversion conversion{Orientation(orientationOf(image), int(image.width), int(image.height)),
                          colourOf(image, colour_.get())};
    const int width = conversion.turn.uprightWidth(), height = conversion.turn.uprightHeight();
    Pixels pixels{settings.pixels.take(std::size_t(width) * std::size_t(height) * 4, false), width, height};
    if (pixels.null()) return failed("out of memory", DecodeFailure::OutOfMemory);
    std::vector<std::uint32_t> scratch;
    if (!conversion.convert(image, pixels, scratch)) return failed("cannot decode: its colours cannot be converted");
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
    PicturePtr picture = pictures_->picture(std::move(pixels), settings.pixelRatio);
    if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
    Decoded out{DecodeResult::loaded(std::move(picture)), nullptr};

    session->setStop(DecodeStop::never());
    if (!settings.frames || decoder->imageCount < 2 || !sequenceMayPlay(settings, image, decoder->alphaPresent)) return out;
    out.frames = std::make_shared<AvifFrames>(std::move(session), std::move(conversion), width, height, pictures_,
                                              settings.pixelRatio, framePool(width, height, settings.pixels.reclaimer()));
    return out;
}

}  // namespace plix::imaging
