#pragma once
// The picture decoder: opens a file, tells its format by its first bytes,
// checks what the format's rules refuse before any pixel is decoded, and
// hands the bytes to the reader of that format. GIF is read here; the other
// formats by the readers the toolkit gives. Safe to call from several threads
// at once.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "colour.h"
#include "decode_limits.h"
#include "decode_stop.h"
#include "format.h"
#include "gif_reader.h"
#include "jpeg_reader.h"
#include "picture_reader.h"
#include "pixel_pool.h"
#include "pixels.h"
#include "platform/memory_budget.h"
#include "platform/picture.h"

namespace plix::imaging {

// The readers of the formats besides GIF and JPEG, each the caller's; a
// format with none fails with "no reader for <format>".
struct Readers {
    IPictureReader* bmp = nullptr;
    IPictureReader* ico = nullptr;
};

class Decoder : public IPictureDecoder {
public:
    // spareBudgetBytes: the most pixel memory kept for pictures to come once
    // the pictures that held it are gone. screenRatio: the screen's device
    // pixel ratio at the start (setPixelRatio changes it), given to the
    // pictures from files so that each of their pixels covers one of the
    // screen's; the built-in pictures from bytes keep 1 and scale with the
    // window's design. `pictures` makes the
    // pictures of the GIF frames and of the JPEGs; `colour` turns a JPEG's
    // colours into sRGB by its embedded profile (none: they stay as they are).
    Decoder(DecodeLimits limits, std::size_t spareBudgetBytes, double screenRatio, Readers readers,
            std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour = nullptr);
    // The same with the viewer's one memory budget, which outlives the
    // decoder and every picture it makes: the spare pixel memory, the
    // decodes under way (as the loader counts them) and the frames an
    // animation holds are counted in it.
    Decoder(DecodeLimits limits, MemoryBudget& budget, double screenRatio, Readers readers,
            std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour = nullptr);
    // Pictures that outlive the decoder count in no budget given to it.
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Opens regular files only; the path is used as raw bytes.
    DecodeResult decodeFile(const std::string& path) override;
    // The same, giving up with "cancelled" or "took too long" when told to.
    DecodeResult decodeFile(const std::string& path, const DecodeStop& stop);
    // The same, with the frames after the picture when it has them and they
    // may play: read later from the same open file, never opened again.
    Decoded decodeWithFrames(const std::string& path, const DecodeStop& stop);
    // The same, with the part the window shows first handed to `part` on the
    // way (or, first->only, alone), as IPictureLoader::load describes.
    Decoded decodeWithFrames(const std::string& path, const DecodeStop& stop, const std::optional<FirstPart>& first,
                             const PartSink& part);
    DecodeResult decodeBytes(const unsigned char* data, std::size_t size) override;
    // Each decode takes the ratio once, as it opens the file.
    void setPixelRatio(double ratio) override;
    double pixelRatio() const { return screenRatio_.load(std::memory_order_relaxed); }

    // Where the pixels of large pictures live.
    PixelPool& pixels() { return *pool_; }
    const DecodeLimits& limits() const { return limits_; }
    // The most memory one decode may take, in bytes.
    std::size_t limitBytes() const { return limits_.limitBytes(); }

private:
    Decoder(DecodeLimits limits, std::shared_ptr<PixelPool> pool, double screenRatio, Readers readers,
            std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour);
    Decoded open(const std::string& path, const DecodeStop& stop, bool frames, const std::optional<FirstPart>& first = {},
                 const PartSink& part = nullptr);
    Decoded decode(std::shared_ptr<const ByteSource> bytes, Format format, const DecodeStop& stop,
                   ReadSettings settings);
    std::string refusal(const ByteSource& bytes, Format format, const DecodeStop& stop,
                        std::shared_ptr<const ByteSource>& padded) const;

    DecodeLimits limits_;
    std::atomic<double> screenRatio_;
    std::shared_ptr<PixelPool> pool_;
    GifReader gif_;
    JpegReader jpeg_;
    std::array<IPictureReader*, kFormats> readers_{};
};

}  // namespace plix::imaging
