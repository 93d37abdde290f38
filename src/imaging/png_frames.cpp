/*
 * Composes animation frames in order, each on a copy of the one before. decode gets a frame's
 * pixels from libspng, either from the file itself or through FrameStream, which presents the
 * frame's chunks as a small PNG; compose then turns them upright, disposes of the previous frame,
 * blends and records the new state. canvas_, at_, lastDispose_, lastPlace_ and saved_ describe the
 * last composed frame and have to change together. Reading forward continues from that state,
 * while reading back or after a failure begins again at frame 0.
 */
#include "png_frames.h"

#include <algorithm>
#include <cstring>

#include "png_decode.h"

namespace plix::imaging {

namespace {

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// c * k / 255 rounded to nearest; scaled(255, k) is exactly k, which keeps blended sums of
// premultiplied pixels within a byte.
std::uint32_t scaled(std::uint32_t c, std::uint32_t k) {
    const std::uint32_t t = c * k + 128;
    return (t + (t >> 8)) >> 8;
}

// A frame's data chunks as the stream of a PNG of the frame's size: the
// picture's header with the frame's size, its palette and transparency, each
// data chunk as a picture data chunk (its sequence number and CRC checked on
// the way), and the end.
class FrameStream {
public:
    FrameStream(const ByteSource& bytes, const DecodeStop& stop, const PngLayout& layout, const ApngFrame& frame)
        : in_(bytes, stop, 256 * 1024), expected_(frame.firstSequence) {
        pending_.assign(kPngSignature, kPngSignature + 8);
        unsigned char header[4 + 13] = {'I', 'H', 'D', 'R'};
        // Bit depth, colour type and the other settings stay as in the picture; the first eight
        // bytes, width and height, are then overwritten big-endian with the frame's.
        std::memcpy(header + 4, layout.header, 13);
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<unsigned char>(std::uint32_t(frame.width) >> (24 - 8 * i));
            header[8 + i] = static_cast<unsigned char>(std::uint32_t(frame.height) >> (24 - 8 * i));
        }
        // The length counts the 13 content bytes, while the CRC covers the type too, so it runs
        // over the 17 bytes of header.
        put32(pending_, 13);
        pending_.insert(pending_.end(), header, header + sizeof header);
        put32(pending_, pngCrc(0, header, sizeof header));
        pending_.insert(pending_.end(), layout.palette.begin(), layout.palette.end());
        pending_.insert(pending_.end(), layout.transparency.begin(), layout.transparency.end());
        if (!in_.seek(frame.dataAt)) state_ = State::Failed;
    }

    static int read(spng_ctx*, void* user, void* to, std::size_t n) {
        return static_cast<FrameStream*>(user)->fill(static_cast<unsigned char*>(to), n);
    }

private:
    enum class State { Chunk, Data, End, Failed };

    // Serves pending_ first, then takes one step of the state machine, looping until n bytes are
    // given, since one request may span several chunks. An error or the end returns a code even
    // when part of the request was filled.
    int fill(unsigned char* to, std::size_t n) {
        while (n > 0) {
            if (at_ < pending_.size()) {
                const std::size_t k = std::min(n, pending_.size() - at_);
                std::memcpy(to, pending_.data() + at_, k);
                at_ += k;
                to += k;
                n -= k;
                continue;
            }
            pending_.clear();
            at_ = 0;
            switch (state_) {
            case State::Failed: return SPNG_IO_ERROR;
            case State::End: return SPNG_IO_EOF;
            case State::Chunk: nextChunk(); break;
            case State::Data: {
                // The chunk's content is used up: the file's CRC is compared with the one summed
                // over the original type, sequence number and data, and four zero bytes hold its
                // place in the stream.
                if (left_ == 0) {
                    unsigned char crc[4];
                    if (!in_.read(crc, 4) || be32(crc) != crc_) return fail();
                    pending_.assign(4, 0);  // the library is told not to check it
                    state_ = State::Chunk;
                    break;
                }
                const std::size_t k = std::min<std::size_t>(n, left_);
                if (in_.readSome(to, k) != k) return fail();
                crc_ = pngCrc(crc_, to, k);
                left_ -= std::uint32_t(k);
                to += k;
                n -= k;
                break;
            }
            }
        }
        return 0;
    }

    // Turns the next fdAT head into an IDAT head. The sequence number is dropped, so a chunk of
    // length 1004 is announced as 1000, and left_ counts those 1000 bytes.
    void nextChunk() {
        unsigned char head[12];
        if (!in_.read(head, 8)) {
            state_ = State::Failed;
            return;
        }
        if (std::memcmp(head + 4, "fdAT", 4) != 0) {  // the frame's data ends
            static const unsigned char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
            pending_.assign(end, end + 12);
            state_ = State::End;
            return;
        }
        const std::uint32_t length = be32(head);
        if (length < 4 || length > 0x7FFFFFFFu || !in_.read(head + 8, 4) || be32(head + 8) != expected_++) {
            state_ = State::Failed;
            return;
        }
        crc_ = pngCrc(0, head + 4, 8);
        left_ = length - 4;
        put32(pending_, left_);
        pending_.insert(pending_.end(), {'I', 'D', 'A', 'T'});
        state_ = State::Data;
    }

    int fail() {
        state_ = State::Failed;
        return SPNG_IO_ERROR;
    }

    ByteReader in_;
    std::vector<unsigned char> pending_;  // made-up bytes served before the file's
    std::size_t at_ = 0;
    State state_ = State::Chunk;
    std::uint32_t expected_;
    std::uint32_t left_ = 0;  // of the data chunk under way
    std::uint32_t crc_ = 0;   // of the data chunk as the file has it
};

}  // namespace

// turn_ reads layout_, not the parameter, which has been moved from by then; this relies on
// layout_ being declared before turn_. A ratio of zero or less becomes 1.
PngFrames::PngFrames(std::shared_ptr<const ByteSource> bytes, PngLayout layout,
                     std::shared_ptr<const IColourTransform> colour, int orientation, std::shared_ptr<PixelPool> pool,
                     std::shared_ptr<const IPictureMaker> pictures, double pixelRatio)
    : bytes_(std::move(bytes)), layout_(std::move(layout)), colour_(std::move(colour)),
      turn_(orientation, int(layout_.width), int(layout_.height)), pool_(std::move(pool)),
      pictures_(std::move(pictures)), pixelRatio_(pixelRatio > 0 ? pixelRatio : 1.0) {}

bool PngFrames::decode(const ApngFrame& frame, const DecodeStop& stop, std::vector<std::uint32_t>& out) {
    // Declared before ctx so that they are destroyed after it: the context keeps a pointer to
    // whichever of them feeds it.
    std::optional<ByteReader> file;
    std::optional<FrameStream> stream;
    SpngContext ctx;
    if (frame.fromIdat) {
        file.emplace(*bytes_, stop, 256 * 1024);
        ctx = pngContext(*file);
    } else {
        stream.emplace(*bytes_, stop, layout_, frame);
        ctx = pngContext(FrameStream::read, &*stream);
        // The made-up data chunks carry none: the file's own are checked as they stream.
        if (ctx && spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_ERROR) != 0) ctx.reset();
    }
    spng_ihdr header{};
    if (!ctx || spng_get_ihdr(ctx.get(), &header) != 0) return false;
    if (header.width != std::uint32_t(frame.width) || header.height != std::uint32_t(frame.height)) return false;
    out.resize(std::size_t(frame.width) * std::size_t(frame.height));
    if (spng_decode_image(ctx.get(), out.data(), out.size() * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return false;
    bool opaque = true;
    pngToPixels(out.data(), frame.width, frame.height, frame.width, colour_.get(), opaque, alpha_);
    return !stop.stops();
}

// Draws frame index over the canvas of index - 1, which must be the one last composed unless index
// is 0. The order matters: the previous frame's disposal is applied before the new area is saved,
// and the area is saved before drawing.
bool PngFrames::compose(int index, const DecodeStop& stop) {
    const ApngFrame& f = layout_.frames[std::size_t(index)];
    if (!decode(f, stop, stored_)) return false;
    const PixelRect place = turn_.uprightRect({f.x, f.y, f.width, f.height});
    upright_.resize(place.area());
    turn_.write(stored_.data(), f.x, f.y, f.width, f.height, {upright_.data(), place, place.width});

    const int w = turn_.uprightWidth(), h = turn_.uprightHeight();
    // Each frame gets memory of its own, since canvas_ may be shared with pictures already handed
    // out.
    Pixels out{pool_->take(std::size_t(w) * std::size_t(h) * 4, false), w, h, true};
    if (out.null()) return false;
    if (index == 0 || canvas_.null()) {
        std::fill_n(out.row(0), std::size_t(w) * std::size_t(h), 0u);
    } else {
        // Copied by rows, as a canvas from standAfterFirst may have a stride wider than w.
        for (int y = 0; y < h; ++y) std::memcpy(out.row(y), canvas_.row(y), std::size_t(w) * 4);
        const PixelRect& r = lastPlace_;
        if (lastDispose_ == 1) {
            for (int y = r.y; y < r.bottom(); ++y) std::fill_n(out.row(y) + r.x, r.width, 0u);
        } else if (lastDispose_ == 2 && saved_.size() == r.area()) {
            for (int y = 0; y < r.height; ++y)
                std::memcpy(out.row(r.y + y) + r.x, saved_.data() + std::size_t(y) * std::size_t(r.width),
                            std::size_t(r.width) * 4);
        }
    }
    // The first frame put back is cleared instead: there is nothing before it.
    const int dispose = index == 0 && f.dispose == 2 ? 1 : f.dispose;
    if (dispose == 2) {
        saved_.resize(place.area());
        for (int y = 0; y < place.height; ++y)
            std::memcpy(saved_.data() + std::size_t(y) * std::size_t(place.width), out.row(place.y + y) + place.x,
                        std::size_t(place.width) * 4);
    }
    for (int y = 0; y < place.height; ++y) {
        std::uint32_t* to = out.row(place.y + y) + place.x;
        const std::uint32_t* from = upright_.data() + std::size_t(y) * std::size_t(place.width);
        if (f.blend == 0) {
            std::memcpy(to, from, std::size_t(place.width) * 4);
            continue;
        }
        // Source over canvas, both premultiplied. Source alpha 128 and red 100 over opaque red
        // 200: k is 127 and scaled(200, 127) is 100, so red becomes 200 and alpha 128 + 127 = 255.
        // A fully transparent source pixel leaves the canvas as it is.
        for (int x = 0; x < place.width; ++x) {
            const std::uint32_t s = from[x], k = 255 - (s >> 24);
            if (k == 0) {
                to[x] = s;
            } else if (k != 255) {
                const std::uint32_t d = to[x];
                to[x] = ((s >> 24) + scaled(d >> 24, k)) << 24 | ((s >> 16 & 0xFF) + scaled(d >> 16 & 0xFF, k)) << 16 |
                        ((s >> 8 & 0xFF) + scaled(d >> 8 & 0xFF, k)) << 8 | ((s & 0xFF) + scaled(d & 0xFF, k));
            }
        }
    }
    std::uint32_t all = 0xFF;
    for (int y = 0; y < h && all == 0xFF; ++y) {
        const std::uint32_t* p = out.row(y);
        for (int x = 0; x < w; ++x) all &= p[x] >> 24;
    }
    out.opaque = all == 0xFF;
    canvas_ = std::move(out);
    at_ = index;
    lastDispose_ = dispose;
    lastPlace_ = place;
    return !stop.stops();
}

Pixels PngFrames::first(const DecodeStop& stop) {
    canvas_ = {};
    at_ = -1;
    if (!compose(0, stop)) {
        canvas_ = {};
        return {};
    }
    return canvas_;
}

// Leaves the state compose(0) would leave, without decoding again. The picture has to be of the
// whole upright size, since the next compose copies that many pixels from it.
void PngFrames::standAfterFirst(Pixels picture) {
    const ApngFrame& f = layout_.frames[0];
    canvas_ = std::move(picture);
    at_ = 0;
    lastDispose_ = f.dispose == 2 ? 1 : f.dispose;
    lastPlace_ = turn_.uprightRect({f.x, f.y, f.width, f.height});
}

// Frame 0 is not served here. With at_ at 5, a request for 7 composes 6 and 7, while one for 3, or
// for 5 again, starts over and composes from 0.
std::optional<Frame> PngFrames::read(int index, const DecodeStop& stop) {
    if (index < 1 || index >= frameCount()) return std::nullopt;
    if (broken_ || index <= at_) {
        canvas_ = {};
        at_ = -1;
        broken_ = false;
    }
    while (at_ < index)
        if (!compose(at_ + 1, stop)) {
            broken_ = true;
            canvas_ = {};
            return std::nullopt;
        }
    PicturePtr picture = pictures_->picture(canvas_, pixelRatio_);
    if (!picture) return std::nullopt;
    return Frame{std::move(picture), layout_.frames[std::size_t(index)].delayMs};
}

}  // namespace plix::imaging
