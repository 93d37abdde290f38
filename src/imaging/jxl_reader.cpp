/*
 * Decodes a JPEG XL file's first frame into a picture and, for an animation that may play, turns
 * the decoder into a source of the later frames. The reader checks the size, takes the memory and
 * draws through one JxlSession; a second session then walks the frame headers for the delays. The
 * first session passes to JxlFrames standing just after frame 0, so reading forward goes on from
 * there, while going back starts the file again.
 */
#include "jxl_reader.h"

#include <algorithm>

#include "animation_room.h"
#include "jxl_session.h"

namespace plix::imaging {

namespace {

// The decoder's own memory beside the picture: up to four 32-bit samples a
// pixel (a lossless file's channels, an animation's frames kept to draw on).
constexpr std::uint64_t kWorkingBytesPerPixel = 16;

Decoded failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
    return {DecodeResult::failed(std::move(why), cause), nullptr};
}

// The stop is looked at first, since a stopped session ends in the same JXL_DEC_ERROR as a damaged
// file.
Decoded failedDecode(const JxlSession& s, const DecodeStop& stop) {
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
    return failed(s.cut() ? "cut short" : "cannot decode");
}

// Memory for width x height pixels that the decoder writes every one of.
Pixels canvas(PixelPool& pool, int width, int height) {
    Pixels p;
    // The sides are widened before they are multiplied, as the bytes can pass an int's range:
    // 30000 x 30000 x 4 is 3,600,000,000. At least 4 bytes are asked for.
    p.memory = pool.take(std::max<std::size_t>(std::size_t(width) * std::size_t(height) * 4, 4), false);
    p.width = width;
    p.height = height;
    return p;
}

// Decodes the next frame shown into `pixels`; false when it cannot.
bool decodeFrame(JxlSession& s, Pixels& pixels) {
    s.setTarget(&pixels);
    // The frame's header arrives as an event of its own before the pixels, so it is passed over;
    // anything but JXL_DEC_FULL_IMAGE after it, the file's end included, is a failure.
    JxlDecoderStatus e = JXL_DEC_FRAME;
    while (e == JXL_DEC_FRAME) e = s.next();
    // The session must not keep a pointer to the caller's pixels, which are moved into a picture
    // next.
    s.setTarget(nullptr);
    pixels.opaque = !s.transparent();
    return e == JXL_DEC_FULL_IMAGE;
}

}  // namespace

int jxlDecodeThreads(const ReadSettings& settings, unsigned cores) {
    const bool ahead = settings.first && settings.first->alone();
    if (ahead) return kJxlAheadThreads;
    // One core is left to the calling thread: 8 cores give 7 workers, 1 core still gives 2 and 64
    // give 16. The cap at 1024 keeps a huge count from turning negative as an int.
    return std::clamp(int(std::min(cores, 1024u)) - 1, kJxlAheadThreads, kJxlMostThreads);
}

JxlReader::JxlReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour,
                     unsigned cores)
    : pictures_(std::move(pictures)), colour_(std::move(colour)), cores_(cores) {}

Decoded JxlReader::read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                        const ReadSettings& settings) {
    auto s = std::make_unique<JxlSession>(*bytes, colour_.get(), JXL_DEC_FULL_IMAGE, jxlDecodeThreads(settings, cores_));
    if (s->null()) return failed("out of memory", DecodeFailure::OutOfMemory);
    s->setStop(stop);
    if (s->next() != JXL_DEC_BASIC_INFO)
        return stop.stops() ? failed(stop.reason(), DecodeFailure::Stopped) : failed("unreadable header");
    const Orientation turn = s->turn();
    const int width = turn.uprightWidth(), height = turn.uprightHeight();
    // Counted in 64 bits: 4000 x 3000 pixels come to 192,000,000 working bytes.
    const std::uint64_t working = std::uint64_t(s->info().xsize) * s->info().ysize * kWorkingBytesPerPixel;
    if (std::string why = settings.limits.refusal(width, height, working); !why.empty())
        return failed(why, DecodeFailure::Refused);
    Pixels pixels = canvas(settings.pixels, width, height);
    if (pixels.null()) return failed("out of memory", DecodeFailure::OutOfMemory);
    if (!decodeFrame(*s, pixels)) return failedDecode(*s, stop);
    PicturePtr picture = pictures_->picture(std::move(pixels), settings.pixelRatio);
    if (!picture) return failed("out of memory", DecodeFailure::OutOfMemory);
    Decoded out{DecodeResult::loaded(std::move(picture)), nullptr};
    if (!settings.frames || !s->info().have_animation || !mayPlay(settings, width, height)) return out;

    // The walk has a session of its own, so `s` keeps its place after the first frame. A stop
    // meanwhile fails the read although the picture is ready; headers that cannot be read leave
    // the still picture.
    std::optional<JxlLayout> layout = readJxlLayout(*bytes, stop);
    if (stop.stops()) return failed(stop.reason(), DecodeFailure::Stopped);
    if (!layout || layout->delaysMs.size() < 2) return out;
    // Capped so that the count stays positive as an int; 0, for ever, passes unchanged.
    layout->plays = int(std::min<std::uint32_t>(s->info().animation.num_loops, 1u << 30));
    s->setStop(DecodeStop::never());
    out.frames = std::make_shared<JxlFrames>(bytes, colour_, std::move(s), std::move(*layout),
                                             framePool(width, height, settings.pixels.reclaimer()), pictures_,
                                             settings.pixelRatio);
    return out;
}

std::optional<JxlLayout> readJxlLayout(const ByteSource& bytes, const DecodeStop& stop) {
    JxlSession s(bytes, nullptr, 0, 0);
    s.setStop(stop);
    if (s.next() != JXL_DEC_BASIC_INFO) return std::nullopt;
    const JxlAnimationHeader animation = s.info().animation;
    JxlLayout layout;
    for (;;) {
        const JxlDecoderStatus e = s.next();
        // Only a walk that reaches the file's end gives a layout, so a list of delays is never a
        // partial one.
        if (e == JXL_DEC_SUCCESS) return layout;
        if (e != JXL_DEC_FRAME) return std::nullopt;
        layout.delaysMs.push_back(jxlDelayMs(s.frame().duration, animation.tps_numerator, animation.tps_denominator));
    }
}

JxlFrames::JxlFrames(std::shared_ptr<const ByteSource> bytes, std::shared_ptr<const IColourProfiles> colour,
                     std::unique_ptr<JxlSession> session, JxlLayout layout, std::shared_ptr<PixelPool> pool,
                     std::shared_ptr<const IPictureMaker> pictures, double pixelRatio)
    : bytes_(std::move(bytes)), colour_(std::move(colour)), session_(std::move(session)), layout_(std::move(layout)),
      pool_(std::move(pool)), pictures_(std::move(pictures)), pixelRatio_(pixelRatio > 0 ? pixelRatio : 1.0) {}

JxlFrames::~JxlFrames() = default;

std::optional<Frame> JxlFrames::read(int index, const DecodeStop& stop) {
    // Frame 0 is refused too: it was handed out as the picture.
    if (index < 1 || index >= frameCount()) return std::nullopt;
    session_->setStop(stop);
    const Orientation turn = session_->turn();
    Pixels pixels;
    // The decoder only goes forward. With at_ at 3, frame 4 is simply the next one; frame 2 needs
    // a restart, which sets at_ to -1, and then 2 - (-1) - 1 = 2 frames are skipped. After a
    // failure the decoder's place is unknown, so that restarts as well.
    bool good = (!broken_ && index > at_) || restart();
    if (good && index - at_ > 1) session_->skipFrames(index - at_ - 1);
    if (good) {
        pixels = canvas(*pool_, turn.uprightWidth(), turn.uprightHeight());
        good = !pixels.null() && decodeFrame(*session_, pixels);
    }
    session_->setStop(DecodeStop::never());  // `stop` goes with this read
    broken_ = !good;
    if (!good) return std::nullopt;
    // Set before the picture is made: the decoder has passed this frame even if no picture comes
    // of it.
    at_ = index;
    PicturePtr picture = pictures_->picture(std::move(pixels), pixelRatio_);
    if (!picture) return std::nullopt;
    return Frame{std::move(picture), layout_.delaysMs[std::size_t(index)]};
}

bool JxlFrames::restart() {
    session_->rewind();
    at_ = -1;
    // The basic info must be taken here, since decodeFrame() passes over nothing but frame
    // headers.
    return session_->next() == JXL_DEC_BASIC_INFO;
}

}  // namespace plix::imaging
