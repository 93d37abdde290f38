#pragma once
// WebP files made by libwebp's encoder for the tests, without Qt: still
// pictures lossy or lossless, with transparency or without, in a container
// holding a colour profile and an Exif orientation where asked, and
// animations of frames placed on a canvas; and libwebp's own decode of a
// still one to compare with.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

#include "jpeg_maker.h"  // exifWithOrientation

namespace plix::test {

using WebpBytes = std::vector<unsigned char>;

struct WebpRecipe {
    int width = 64, height = 48;
    bool lossless = false;
    bool alpha = false;  // a soft transparent hole, and a fully transparent corner
    int quality = 80;
    int orientation = 0;               // the Exif orientation written (0: no Exif chunk)
    std::vector<unsigned char> icc{};  // a profile embedded (ICCP)
    unsigned seed = 1;
};

// Gradients and noise, different in every corner, as 8-bit RGBA.
inline std::vector<unsigned char> webpSamples(const WebpRecipe& s) {
    std::vector<unsigned char> out(std::size_t(s.width) * std::size_t(s.height) * 4);
    std::mt19937 rng(s.seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    std::size_t i = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const long dx = x - s.width / 3, dy = y - s.height / 2;
            const long d2 = dx * dx + dy * dy;
            out[i++] = clamp(x * 255 / s.width + noise(rng));
            out[i++] = clamp(y * 255 / s.height + int(d2 / 40 % 64) + noise(rng));
            out[i++] = clamp(200 - (x + y) * 150 / (s.width + s.height) + noise(rng));
            int a = 255;
            if (s.alpha) a = x < s.width / 5 && y < s.height / 5 ? 0 : int(std::min<long>(255, 60 + d2 / 4));
            out[i++] = clamp(a);
        }
    return out;
}

inline void webpLe(WebpBytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct WebpChunk {
    std::string tag;  // four characters
    WebpBytes data;
};

inline WebpBytes webpChunkBytes(const WebpChunk& c) {
    WebpBytes b(c.tag.begin(), c.tag.end());
    webpLe(b, std::uint32_t(c.data.size()), 4);
    b.insert(b.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1) b.push_back(0);
    return b;
}

inline WebpBytes webpRiff(const std::vector<WebpChunk>& chunks) {
    WebpBytes body{'W', 'E', 'B', 'P'};
    for (const WebpChunk& c : chunks) {
        const WebpBytes b = webpChunkBytes(c);
        body.insert(body.end(), b.begin(), b.end());
    }
    WebpBytes file{'R', 'I', 'F', 'F'};
    webpLe(file, std::uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The chunks after "WEBP" of a file.
inline std::vector<WebpChunk> webpChunks(const WebpBytes& file) {
    std::vector<WebpChunk> out;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = std::uint32_t(file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | file[at + 7] << 24);
        out.push_back({std::string(file.begin() + long(at), file.begin() + long(at) + 4),
                       WebpBytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + size))});
        at += 8 + size + (size & 1);
    }
    return out;
}

// The VP8X chunk: its flags and the canvas's size.
inline WebpChunk webpExtended(std::uint8_t flags, int width, int height) {
    WebpBytes d{flags, 0, 0, 0};
    webpLe(d, std::uint32_t(width - 1), 3);
    webpLe(d, std::uint32_t(height - 1), 3);
    return {"VP8X", d};
}

// The encoder's file of RGBA pixels: its bitstream chunks (ALPH and VP8, or VP8L).
inline std::vector<WebpChunk> webpEncoded(const std::vector<unsigned char>& rgba, int w, int h, bool lossless, int quality) {
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out)
                                      : WebPEncodeRGBA(rgba.data(), w, h, w * 4, float(quality), &out);
    const WebpBytes file(out, out + size);
    WebPFree(out);
    std::vector<WebpChunk> chunks;
    for (WebpChunk& c : webpChunks(file))
        if (c.tag != "VP8X") chunks.push_back(std::move(c));
    return chunks;
}

inline WebpBytes makeWebp(const WebpRecipe& s) {
    std::vector<WebpChunk> image = webpEncoded(webpSamples(s), s.width, s.height, s.lossless, s.quality);
    if (s.icc.empty() && s.orientation == 0 && (s.lossless || !s.alpha)) return webpRiff(image);
    const std::uint8_t flags = std::uint8_t((s.icc.empty() ? 0 : 0x20) | (s.alpha ? 0x10 : 0) | (s.orientation ? 0x08 : 0));
    std::vector<WebpChunk> chunks{webpExtended(flags, s.width, s.height)};
    if (!s.icc.empty()) chunks.push_back({"ICCP", s.icc});
    chunks.insert(chunks.end(), image.begin(), image.end());
    if (s.orientation) {
        const WebpBytes exif = exifWithOrientation(s.orientation);
        chunks.push_back({"EXIF", WebpBytes(exif.begin() + 6, exif.end())});  // the TIFF data alone, as cameras write it
    }
    return webpRiff(chunks);
}

// One frame of an animation: a rectangle of one colour (0xAARRGGBB, straight)
// placed on the canvas, drawn over it or replacing what it covers.
struct WebpFrame {
    int x = 0, y = 0, width = 0, height = 0;  // x and y even
    std::uint32_t colour = 0xFF000000u;
    int durationMs = 100;
    bool blend = true;
    bool dispose = false;  // cleared to transparent after it
};

struct WebpAnimation {
    int width = 32, height = 24;
    int loops = 0;  // 0: for ever
    std::vector<WebpFrame> frames;
    std::vector<unsigned char> icc{};
};

inline WebpBytes makeAnimatedWebp(const WebpAnimation& a) {
    const std::uint8_t flags = std::uint8_t(0x02 | 0x10 | (a.icc.empty() ? 0 : 0x20));
    std::vector<WebpChunk> chunks{webpExtended(flags, a.width, a.height)};
    if (!a.icc.empty()) chunks.push_back({"ICCP", a.icc});
    WebpBytes anim;
    webpLe(anim, 0xFFFFFFFFu, 4);  // the background colour, which viewers need not use
    webpLe(anim, std::uint32_t(a.loops), 2);
    chunks.push_back({"ANIM", anim});
    for (const WebpFrame& f : a.frames) {
        std::vector<unsigned char> rgba;
        for (int i = 0; i < f.width * f.height; ++i)
            for (int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<unsigned char>(f.colour >> shift));
        WebpBytes d;
        webpLe(d, std::uint32_t(f.x / 2), 3);
        webpLe(d, std::uint32_t(f.y / 2), 3);
        webpLe(d, std::uint32_t(f.width - 1), 3);
        webpLe(d, std::uint32_t(f.height - 1), 3);
        webpLe(d, std::uint32_t(f.durationMs), 3);
        d.push_back(static_cast<unsigned char>((f.blend ? 0 : 2) | (f.dispose ? 1 : 0)));
        for (const WebpChunk& c : webpEncoded(rgba, f.width, f.height, true, 100)) {
            const WebpBytes b = webpChunkBytes(c);
            d.insert(d.end(), b.begin(), b.end());
        }
        chunks.push_back({"ANMF", d});
    }
    return webpRiff(chunks);
}

// libwebp's own decode of a still file, as 0xAARRGGBB: premultiplied, or
// straight. Empty when it cannot decode it.
inline std::vector<std::uint32_t> libwebpDecode(const WebpBytes& file, bool premultiplied, int& width, int& height) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK)
        return {};
    width = config.input.width;
    height = config.input.height;
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    config.output.colorspace = premultiplied ? MODE_bgrA : MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(pixels.data());
    config.output.u.RGBA.stride = width * 4;
    config.output.u.RGBA.size = pixels.size() * 4;
    if (WebPDecode(file.data(), file.size(), &config) != VP8_STATUS_OK) return {};
    return pixels;
}

}  // namespace plix::test
