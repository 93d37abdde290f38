#pragma once
// The picture decoder: opens a file, tells its format by its first bytes,
// checks what the format's rules refuse before any pixel is decoded, and
// hands the bytes to the reader of that format: this library's own (GIF,
// JPEG, PNG, WebP, AVIF, JPEG XL), or the one the toolkit gives for it (BMP,
// ICO). Safe to call from several threads at once.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "colour.h"
#include "decode_limits.h"
#include "decode_stop.h"
#include "format.h"
#include "picture_file.h"
#include "picture_reader.h"
#include "pixel_pool.h"
#include "pixels.h"
#include "platform/memory_budget.h"
#include "platform/picture.h"

namespace plix::imaging {

// The readers the toolkit gives, each the caller's, by the name of the format
// (formats()) they read: those with no reader of this library's own. A format
// with none fails with "no reader for <name>".
using ToolkitReaders = std::map<std::string, IPictureReader*, std::less<>>;

class Decoder : public IPictureDecoder {
public:
    // budget: the viewer's one memory budget, which outlives the decoder and
    // every picture it makes: the spare pixel memory, the decodes under way
    // (as the loader counts them) and the frames an animation holds are
    // counted in it. screenRatio: the screen's device pixel ratio at the
    // start (setPixelRatio changes it), given to the pictures from files so
    // that each of their pixels covers one of the screen's; the built-in
    // pictures from bytes keep 1 and scale with the window's design.
    // `pictures` makes the pictures (and the frames) of this library's own
    // readers; `colour` turns their colours into sRGB by the embedded
    // profile (none: they stay as they are). `open` opens the files (none: as
    // regular files of the POSIX file system).
    Decoder(DecodeLimits limits, MemoryBudget& budget, double screenRatio, ToolkitReaders readers,
            std::shared_ptr<const IPictureMaker> pictures, std::shared_ptr<const IColourProfiles> colour = nullptr,
            FileOpener open = nullptr);
    // Pictures that outlive the decoder count in no budget given to it.
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Opens regular files only; the path is used as raw bytes.
    DecodeResult decodeFile(const std::string& path) override;
    // The same, giving up with "cancelled" or "took too long" when told to,
    // with the frames after the picture when it has them and they may play:
    // read later from the same open file, never opened again.
    Decoded decodeWithFrames(const std::string& path, const DecodeStop& stop);
    // The same, with the part the window shows first handed to `part` on the
    // way (or, first->only, alone), as IPictureLoader::load describes.
    Decoded decodeWithFrames(const std::string& path, const DecodeStop& stop, const std::optional<FirstPart>& first,
                             const PartSink& part);
    // The file opened once for the decodes of one open (its part's and its
    // whole's), which share what is read of it; its buffered bytes count in
    // the budget's decodes while they are held.
    std::shared_ptr<const PictureFile> openFile(const std::string& path);
    // decodeWithFrames of a file opened so, from any thread, beside another
    // decode of the same file.
    Decoded decodeOpened(const PictureFile& file, const DecodeStop& stop, const std::optional<FirstPart>& first,
                         const PartSink& part);
    DecodeResult decodeBytes(const unsigned char* data, std::size_t size) override;
    // Each decode takes the ratio once, as it opens the file.
    void setPixelRatio(double ratio) override;
    double pixelRatio() const { return screenRatio_.load(std::memory_order_relaxed); }

    // Where the pixels of large pictures live.
    PixelPool& pixels() { return *pool_; }
    // The most memory one decode may take, in bytes.
    std::size_t limitBytes() const { return limits_.limitBytes(); }

private:
    Decoded open(const std::string& path, const DecodeStop& stop, bool frames, const std::optional<FirstPart>& first = {},
                 const PartSink& part = nullptr);
    Decoded decodeFile(const PictureFile& file, const DecodeStop& stop, bool frames, const std::optional<FirstPart>& first,
                       const PartSink& part);
    Decoded decode(std::shared_ptr<const ByteSource> bytes, const FormatRow& format, const DecodeStop& stop,
                   ReadSettings settings);

    DecodeLimits limits_;
    FileOpener openFile_;
    std::atomic<double> screenRatio_;
    std::shared_ptr<PixelPool> pool_;
    std::vector<std::unique_ptr<IPictureReader>> own_;  // this library's readers
    std::vector<IPictureReader*> readers_;               // one a row of formats(), or null
};

}  // namespace plix::imaging
