#pragma once
// AVIF files made by libavif's own encoder (AV1 by aom) for the tests,
// without Qt, and libavif's own decode of them to compare with: every pixel
// as the window's memory holds it (0xAARRGGBB, premultiplied) or straight.
#include <avif/avif.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace plix::test {

struct AvifRecipe {
    int width = 16, height = 16;
    int depth = 8;                                       // bits a sample: 8, 10 or 12
    avifPixelFormat yuv = AVIF_PIXEL_FORMAT_YUV444;      // the chroma's sampling
    bool alpha = false;                // an alpha that varies across the picture
    std::vector<unsigned char> icc{};  // a profile embedded
    int rotation = 0;                  // irot: quarters anticlockwise, 0 .. 3
    int mirror = -1;                   // imir: -1 none, 0 top and bottom exchanged, 1 left and right
    std::vector<int> framesMs{};       // a sequence of frames lasting so long each (empty: a still)
    unsigned seed = 1;
    std::optional<std::uint32_t> fill{};  // every pixel this 0xAARRGGBB (its alpha with `alpha`) instead
};

// Gradients and noise, different in every corner and in every frame.
inline std::vector<std::uint8_t> avifSamples(const AvifRecipe& r, int frame) {
    std::vector<std::uint8_t> rgba(std::size_t(r.width) * std::size_t(r.height) * 4);
    std::mt19937 rng(r.seed + unsigned(frame) * 7919u);
    std::uniform_int_distribution<int> noise(-8, 8);
    auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    std::size_t i = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            if (r.fill) {
                const std::uint32_t c = *r.fill;
                for (const int shift : {16, 8, 0}) rgba[i++] = std::uint8_t(c >> shift);
                rgba[i++] = r.alpha ? std::uint8_t(c >> 24) : 255;
                continue;
            }
            rgba[i++] = clamp(x * 255 / r.width + noise(rng) + frame * 60);
            rgba[i++] = clamp(y * 255 / r.height + noise(rng));
            rgba[i++] = clamp(200 - frame * 70 - (x + y) * 2 + noise(rng));
            rgba[i++] = r.alpha ? clamp(255 - (x * 3 + y * 11) % 256) : 255;
        }
    return rgba;
}

// The file, or empty when the encoder fails.
inline std::vector<unsigned char> makeAvif(const AvifRecipe& r) {
    std::vector<unsigned char> out;
    const int frames = r.framesMs.empty() ? 1 : int(r.framesMs.size());
    avifEncoder* encoder = avifEncoderCreate();
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = 1;
    encoder->minQuantizer = encoder->maxQuantizer = 10;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = 10;
    encoder->timescale = 1000;
    bool ok = true;
    for (int f = 0; f < frames && ok; ++f) {
        avifImage* image = avifImageCreate(std::uint32_t(r.width), std::uint32_t(r.height), std::uint32_t(r.depth), r.yuv);
        if (!r.icc.empty()) avifImageSetProfileICC(image, r.icc.data(), r.icc.size());
        if (r.rotation != 0) {
            image->transformFlags |= AVIF_TRANSFORM_IROT;
            image->irot.angle = std::uint8_t(r.rotation & 3);
        }
        if (r.mirror >= 0) {
            image->transformFlags |= AVIF_TRANSFORM_IMIR;
            image->imir.mode = std::uint8_t(r.mirror);
        }
        std::vector<std::uint8_t> rgba = avifSamples(r, f);
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        rgb.pixels = rgba.data();
        rgb.rowBytes = std::uint32_t(r.width) * 4;
        rgb.ignoreAlpha = r.alpha ? AVIF_FALSE : AVIF_TRUE;  // no alpha item at all
        ok = avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK;
        if (ok)
            ok = avifEncoderAddImage(encoder, image, std::uint64_t(r.framesMs.empty() ? 1 : r.framesMs[std::size_t(f)]),
                                     r.framesMs.empty() ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE) ==
                 AVIF_RESULT_OK;
        avifImageDestroy(image);
    }
    avifRWData data = AVIF_DATA_EMPTY;
    if (ok && avifEncoderFinish(encoder, &data) == AVIF_RESULT_OK) out.assign(data.data, data.data + data.size);
    avifRWDataFree(&data);
    avifEncoderDestroy(encoder);
    return out;
}

// libavif's own decode of one frame, as stored (before any turn): every
// pixel, premultiplied or straight, as 0xAARRGGBB.
struct AvifPixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline std::optional<AvifPixels> libavifDecode(const std::vector<unsigned char>& bytes, int frame = 0, bool premultiplied = true) {
    std::optional<AvifPixels> out;
    avifDecoder* decoder = avifDecoderCreate();
    if (avifDecoderSetIOMemory(decoder, bytes.data(), bytes.size()) == AVIF_RESULT_OK &&
        avifDecoderParse(decoder) == AVIF_RESULT_OK && avifDecoderNthImage(decoder, std::uint32_t(frame)) == AVIF_RESULT_OK) {
        AvifPixels p;
        p.width = int(decoder->image->width);
        p.height = int(decoder->image->height);
        p.pixels.resize(std::size_t(p.width) * std::size_t(p.height));
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.alphaPremultiplied = premultiplied ? AVIF_TRUE : AVIF_FALSE;
        rgb.pixels = reinterpret_cast<std::uint8_t*>(p.pixels.data());
        rgb.rowBytes = std::uint32_t(p.width) * 4;
        if (avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK) out = std::move(p);
    }
    avifDecoderDestroy(decoder);
    return out;
}

}  // namespace plix::test
