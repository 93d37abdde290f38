#pragma once
// GIF pictures by this library's own frame decoder: the first frame is the
// picture, and for a GIF of several frames that may play, the frames after
// it are read by the same decoder, on from where the picture left it, from
// the same open file.
#include <memory>
#include <optional>

#include "format.h"
#include "gif_frames.h"
#include "gif_layout.h"
#include "picture_reader.h"

namespace plix::imaging {

// The rules every GIF passes before any pixel is decoded: a header and a
// global palette that can be read, and a screen, as the header declares it,
// within the decode's limits (a screen of no size is the first frame's, which
// the reader refuses as it decodes it when too large).
Checked gifChecks(const ByteSource& bytes, const DecodeLimits& limits, const DecodeStop& stop, PixelPool&);

class GifReader : public IPictureReader {
public:
    explicit GifReader(std::shared_ptr<const IPictureMaker> pictures) : pictures_(std::move(pictures)) {}
    // The frames come with the picture when asked for, the file holds more
    // than one and the GIF may play within the limits (DecodeLimits::gifMayPlay)
    // and the pixel pool's budget (three frames).
    Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                 const ReadSettings& settings) override;

private:
    std::shared_ptr<const IPictureMaker> pictures_;
};

// The frames after a GIF's first, each the whole screen of the first
// picture's size: a frame of another size is damaged. The frames come from a
// pixel pool of the animation's own, so that a frame gone leaves its memory
// for the one after the next.
class GifFrames : public IFrameSource {
public:
    // The decoder stands after `framesRead` frames of the layout's.
    GifFrames(std::shared_ptr<const ByteSource> bytes, GifLayout layout, std::unique_ptr<GifFrameDecoder> decoder,
              int framesRead, int width, int height, std::shared_ptr<const IPictureMaker> pictures, double pixelRatio);

    int frameCount() const override { return layout_.frames(); }
    int plays() const override { return layout_.plays; }
    int firstDelayMs() const override { return layout_.delaysMs[0]; }
    std::optional<Frame> read(int index, const DecodeStop& stop) override;

private:
    void restart();

    std::shared_ptr<const ByteSource> bytes_;
    GifLayout layout_;
    std::unique_ptr<GifFrameDecoder> decoder_;
    int at_;               // the index of the frame read last
    bool broken_ = false;  // a frame failed: start over
    int width_, height_;
    std::shared_ptr<const IPictureMaker> pictures_;
    double pixelRatio_;
};

}  // namespace plix::imaging
