// libFuzzer target over the decoding that needs no toolkit, built without Qt:
// every input is written to a file and opened by the imaging library's
// decoder as the loader opens it, with its frames. A GIF's first picture and
// every frame after it come from the frame decoder; a JPEG's marker walk runs
// before libjpeg-turbo's decode, and a JPEG that decodes is decoded again for
// the part a window shows first, alone and quickly; a PNG's chunks are
// walked for its frames, which are composed one after the other as a GIF's
// are; an AVIF is read by libavif through the same byte source, its frames
// too, and a JPEG XL by libjxl; a BMP's rules run before
// the reader of the format, which this build has none of ("no reader for
// ..."). The whole decoder, Qt's readers included, is decoder_fuzz's.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input_file.h"
#include "imaging/decoder.h"
#include "imaging/format.h"
#include "platform/services.h"

// Where the pixel reads go, so that they are not optimised away.
std::uint32_t plixImagingFuzzPixelSum = 0;

namespace {

using plix::fuzz::InputFile;

// Every known row's ends must be there: a picture smaller than it says shows here.
std::uint32_t edges(const plix::Picture& p) {
    if (p.width() <= 0 || p.height() <= 0) std::abort();
    const plix::PixelRect k = p.known();
    if (k.empty() || k.x < 0 || k.y < 0 || k.right() > p.width() || k.bottom() > p.height()) std::abort();
    std::uint32_t sum = 0;
    for (int y = k.y; y < k.bottom(); ++y) sum += p.pixel(k.x, y) ^ p.pixel(k.right() - 1, y);
    return sum;
}

// The part a window of 40 x 30 pixels panned into the picture shows first,
// decoded as a neighbour read ahead is (alone) and as an open decodes it
// beside the whole (alone and quickly: a progressive JPEG's coarse view).
void decodeParts(plix::imaging::Decoder& decoder, const std::string& path) {
    const plix::Viewport window{false, 1.0, 30, 60, 40 * plix::kTwipsPerPixel, 30 * plix::kTwipsPerPixel};
    for (const bool quickly : {false, true}) {
        const plix::DecodeResult part =
            decoder.decodeWithFrames(path, plix::imaging::DecodeStop::never(), plix::FirstPart{window, quickly ? plix::FirstPart::Mode::AloneIfQuicker : plix::FirstPart::Mode::Alone}, nullptr)
                .result;
        if (part.picture) plixImagingFuzzPixelSum += edges(*part.picture);
    }
}

// The part a window of 40 x 30 pixels shows first handed over on the way to
// the whole, for the readers that hand one (a WebP's first rows).
void decodeShownFirst(plix::imaging::Decoder& decoder, const std::string& path) {
    const plix::Viewport window{false, 1.0, 0, 0, 40 * plix::kTwipsPerPixel, 30 * plix::kTwipsPerPixel};
    const plix::DecodeResult whole = decoder.decodeWithFrames(path, plix::imaging::DecodeStop::never(),
        plix::FirstPart{window, plix::FirstPart::Mode::ThenWhole},
        [](plix::PicturePtr part) { plixImagingFuzzPixelSum += edges(*part); }).result;
    if (whole.picture) plixImagingFuzzPixelSum += edges(*whole.picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plix::imaging;
    static plix::MemoryBudget budget(plix::kReadAheadBytes);
    static Decoder decoder(DecodeLimits::mebibytes(PLIX_FUZZ_LIMIT_MB), budget, 1.0, {}, std::make_shared<PixelPictures>());
    static const InputFile input("plix-imaging-fuzz-");
    if (!input.write(data, size)) std::abort();
    const Decoded decoded = decoder.decodeWithFrames(input.path(), DecodeStop::never());
    if (!decoded.result.picture) return 0;
    // The formats whose readers decode the part alone (a PNG's rows down to it) too.
    if (const FormatRow* format = formatOf(data, size);
        format && (format->quickerPart || std::string_view(format->name) == "png"))
        decodeParts(decoder, input.path());
    if (const FormatRow* format = formatOf(data, size); format && std::string(format->name) == "webp") decodeShownFirst(decoder, input.path());
    const plix::Picture& first = *decoded.result.picture;
    plixImagingFuzzPixelSum += edges(first);
    if (!decoded.frames) return 0;
    // As the animation plays them: each frame the first picture's size, until one is damaged.
    for (int i = 1; i < decoded.frames->frameCount(); ++i) {
        const std::optional<plix::Frame> frame = decoded.frames->read(i, DecodeStop::never());
        if (!frame) break;
        if (frame->picture->width() != first.width() || frame->picture->height() != first.height()) std::abort();
        plixImagingFuzzPixelSum += edges(*frame->picture);
    }
    return 0;
}
