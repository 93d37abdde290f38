#pragma once
// The frames of an animated PNG, each the whole picture as it stands once
// that frame is drawn: its data (the picture's own, or its frame data chunks
// made into a stream of a PNG of the frame's size for libspng) decoded,
// turned into sRGB, stood upright as the picture stands, and drawn over the
// frames before it as the frame says (replacing or over them), after the one
// before it is disposed of (left, cleared, or put back as it was).
#include <memory>
#include <optional>
#include <vector>

#include "colour.h"
#include "orientation.h"
#include "picture_reader.h"
#include "pixels.h"
#include "png_layout.h"

namespace plix::imaging {

class PngFrames : public IFrameSource {
public:
    // `pool`: where the frames' memory comes from; `orientation` the
    // picture's. The source stands before the first frame.
    PngFrames(std::shared_ptr<const ByteSource> bytes, PngLayout layout, std::shared_ptr<const IColourTransform> colour,
              int orientation, std::shared_ptr<PixelPool> pool, std::shared_ptr<const IPictureMaker> pictures,
              double pixelRatio);

    int frameCount() const override { return int(layout_.frames.size()); }
    int plays() const override { return layout_.plays; }
    int firstDelayMs() const override { return layout_.frames[0].delayMs; }
    std::optional<Frame> read(int index, const DecodeStop& stop) override;

    // The first frame, composed: null when it cannot be read.
    Pixels first(const DecodeStop& stop);
    // The first frame is the picture's own data, already decoded upright into `picture`.
    void standAfterFirst(Pixels picture);

private:
    bool compose(int index, const DecodeStop& stop);
    bool decode(const ApngFrame& frame, const DecodeStop& stop, std::vector<std::uint32_t>& out);

    std::shared_ptr<const ByteSource> bytes_;
    PngLayout layout_;
    std::shared_ptr<const IColourTransform> colour_;
    Orientation turn_;
    std::shared_ptr<PixelPool> pool_;
    std::shared_ptr<const IPictureMaker> pictures_;
    double pixelRatio_;
    Pixels canvas_;        // the frame composed last, upright; null before the first
    int at_ = -1;          // its index
    bool broken_ = false;  // a frame failed: start over
    int lastDispose_ = 0;
    PixelRect lastPlace_;  // upright
    std::vector<std::uint32_t> saved_;  // what lay under the last frame, to put back
    std::vector<std::uint32_t> stored_, upright_;
    std::vector<std::uint8_t> alpha_;
};

}  // namespace plix::imaging
