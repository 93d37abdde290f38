#pragma once
// JPEG XL pictures by libjxl, the bare codestream or in its container: the
// size checked against the decode limit before any pixel memory is taken,
// the pixels written by the decoder straight into the pool's memory, upright
// by the file's orientation, in sRGB, premultiplied by their alpha. An
// animation's first frame is the picture; the frames after it are read on by
// the same decoder, from where the picture left it, from the same open file.
// No part comes before the whole.
#include <memory>
#include <optional>
#include <vector>

#include "colour.h"
#include "picture_reader.h"
#include "pixels.h"

namespace plix::imaging {

class JxlSession;

// The decoder's worker threads for one picture, beside the thread that
// decodes, on a machine of `cores`: the picture the window waits for (opened
// to be shown, whole) takes the machine's cores, up to kJxlMostThreads; one
// read ahead (its first part alone asked for) takes two, so that pictures
// decoded side by side share the cores rather than each taking all.
inline constexpr int kJxlAheadThreads = 2;
inline constexpr int kJxlMostThreads = 16;
int jxlDecodeThreads(const ReadSettings& settings, unsigned cores);

class JxlReader : public IPictureReader {
public:
    // colour: the toolkit's colour management; none leaves the colours as the file has them.
    // cores: the machine's, which the decode of a picture waited for may use.
    JxlReader(std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour,
              unsigned cores);
    // The frames come with the picture when asked for, the file holds more
    // than one and the animation may play within the same limits as a GIF's.
    Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop& stop,
                 const ReadSettings& settings) override;

private:
    std::shared_ptr<const IPictureMaker> pictures_;
    std::shared_ptr<const IColourProfiles> colour_;
    unsigned cores_;
};

// What an animation's frame headers say, read without decoding any pixel.
struct JxlLayout {
    std::vector<int> delaysMs;  // of every frame shown, as the file has them
    int plays = 0;              // 0: for ever
};

// Walks the file's frame headers from its start; nullopt when it cannot
// (damaged, cut short or stopped).
std::optional<JxlLayout> readJxlLayout(const ByteSource& bytes, const DecodeStop& stop);

// The frames after an animation's first, each the whole canvas as it stands
// once that frame is drawn, from a pixel pool of the animation's own.
class JxlFrames : public IFrameSource {
public:
    // The session stands after the first frame; the bytes and the colour
    // profiles it reads with stay with the frames.
    JxlFrames(std::shared_ptr<const ByteSource> bytes, std::shared_ptr<const IColourProfiles> colour,
              std::unique_ptr<JxlSession> session, JxlLayout layout, std::shared_ptr<PixelPool> pool,
              std::shared_ptr<const IPictureMaker> pictures, double pixelRatio);
    ~JxlFrames() override;

    int frameCount() const override { return int(layout_.delaysMs.size()); }
    int plays() const override { return layout_.plays; }
    int firstDelayMs() const override { return layout_.delaysMs[0]; }
    std::optional<Frame> read(int index, const DecodeStop& stop) override;

private:
    bool restart();

    std::shared_ptr<const ByteSource> bytes_;
    std::shared_ptr<const IColourProfiles> colour_;
    std::unique_ptr<JxlSession> session_;
    JxlLayout layout_;
    std::shared_ptr<PixelPool> pool_;
    std::shared_ptr<const IPictureMaker> pictures_;
    double pixelRatio_;
    int at_ = 0;           // the index of the frame read last
    bool broken_ = false;  // a read failed: start over
};

}  // namespace plix::imaging
