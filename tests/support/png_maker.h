#pragma once
// PNG files made by libspng's encoder for the tests, without Qt, animated
// ones put together chunk by chunk from frames it encodes, and libspng's own
// decode of a file to compare with: every pixel as R G B A bytes.
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace plix::test {

using PngBytes = std::vector<unsigned char>;

struct PngRecipe {
    int width = 64, height = 48;
    int colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk: a colour the picture holds made transparent, or the palette's alphas
    int orientation = 0;        // the Exif orientation written (0: no eXIf chunk)
    PngBytes icc{};             // a profile embedded (iCCP)
    unsigned seed = 1;
};

inline int pngChannels(int colourType) {
    switch (colourType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_INDEXED: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    default: return 4;
    }
}

// Gradients and noise, different in every corner, with every alpha from 0
// to 255 where there is one; the first row's first sample is the one a tRNS
// colour makes transparent.
inline PngBytes pngSamples(const PngRecipe& r) {
    const int channels = pngChannels(r.colourType), bytes = r.bitDepth / 8;
    PngBytes out;
    std::mt19937 rng(r.seed);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = 0;
                if (r.colourType == SPNG_COLOR_TYPE_INDEXED) v = (x * 7 + y * 13) % 256;
                else if (c == channels - 1 && (channels == 2 || channels == 4)) v = (x * 255 / std::max(1, r.width - 1) + y * 3) % 256;
                else v = (c == 0 ? x * 200 / r.width : c == 1 ? y * 200 / r.height : 200 - (x + y) % 200) + noise(rng);
                const int sample = bytes == 2 ? v * 257 + (x + y) % 200 : v;
                if (bytes == 2) out.push_back(static_cast<unsigned char>(sample >> 8));
                out.push_back(static_cast<unsigned char>(sample & 0xFF));
            }
    return out;
}

// An Exif block holding the orientation alone, little-endian, as an eXIf chunk holds it.
inline PngBytes pngExif(int orientation) {
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
            static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
}

// The picture's samples encoded by libspng; empty when it refuses.
inline PngBytes encodePng(const PngRecipe& r, const PngBytes& samples) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{std::uint32_t(r.width), std::uint32_t(r.height), std::uint8_t(r.bitDepth), std::uint8_t(r.colourType),
                   0, 0, std::uint8_t(r.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
    spng_set_ihdr(ctx, &ihdr);
    if (r.colourType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        plte.n_entries = 256;
        for (int i = 0; i < 256; ++i)
            plte.entries[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3 % 256), 0};
        spng_set_plte(ctx, &plte);
    }
    if (r.transparency) {
        spng_trns trns{};
        if (r.colourType == SPNG_COLOR_TYPE_INDEXED) {
            trns.n_type3_entries = 200;
            for (int i = 0; i < 200; ++i) trns.type3_alpha[i] = std::uint8_t(i);
        } else {
            const int bytes = r.bitDepth / 8;
            const auto sample = [&](int c) {
                return bytes == 2 ? std::uint16_t(samples[std::size_t(2 * c)] << 8 | samples[std::size_t(2 * c + 1)])
                                  : std::uint16_t(samples[std::size_t(c)]);
            };
            trns.gray = sample(0);
            trns.red = sample(0);
            trns.green = sample(1);
            trns.blue = sample(2);
        }
        spng_set_trns(ctx, &trns);
    }
    PngBytes icc = r.icc;
    if (!icc.empty()) {
        spng_iccp iccp{};
        std::strcpy(iccp.profile_name, "made up");
        iccp.profile_len = icc.size();
        iccp.profile = reinterpret_cast<char*>(icc.data());
        spng_set_iccp(ctx, &iccp);
    }
    PngBytes exif = pngExif(r.orientation);
    if (r.orientation > 0) {
        spng_exif e{exif.size(), reinterpret_cast<char*>(exif.data())};
        spng_set_exif(ctx, &e);
    }
    PngBytes out;
    if (spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        std::size_t size = 0;
        int error = 0;
        auto* data = static_cast<unsigned char*>(spng_get_png_buffer(ctx, &size, &error));
        if (data) out.assign(data, data + size);
        std::free(data);
    }
    spng_ctx_free(ctx);
    return out;
}

inline PngBytes makePng(const PngRecipe& r) { return encodePng(r, pngSamples(r)); }

// libspng's own decode of a whole file, R G B A bytes with its transparency
// applied; empty when it gives up.
inline PngBytes spngDecode(const PngBytes& file, int& width, int& height) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    PngBytes out;
    std::size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        width = int(ihdr.width);
        height = int(ihdr.height);
        out.resize(size);
        if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) out.clear();
    }
    spng_ctx_free(ctx);
    return out;
}

// ------------------------------------------------------------ animated PNGs

inline std::uint32_t pngCrc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

inline void pngPut32(PngBytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void pngChunk(PngBytes& file, const char* type, const PngBytes& content) {
    pngPut32(file, std::uint32_t(content.size()));
    PngBytes typed(type, type + 4);
    typed.insert(typed.end(), content.begin(), content.end());
    file.insert(file.end(), typed.begin(), typed.end());
    pngPut32(file, pngCrc32(typed.data(), typed.size()));
}

// The content of the IDAT chunks of a file libspng encoded, joined.
inline PngBytes pngImageData(const PngBytes& file) {
    PngBytes data;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t n = std::uint32_t(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + n));
        at += 12 + n;
    }
    return data;
}

struct ApngFrameRecipe {
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t colour = 0xFF000000;  // R G B A as 0xAARRGGBB, not premultiplied: the whole frame of it
    int delayNumerator = 1, delayDenominator = 10;
    int dispose = 0, blend = 0;
    int dataChunks = 1;  // its data split into so many fdAT chunks
};

struct ApngRecipe {
    int width = 8, height = 8;
    int plays = 0;
    bool firstIsPicture = true;         // the picture's own data is the first frame
    std::uint32_t picture = 0xFF808080;  // the picture's colour, when it is not a frame
    std::vector<ApngFrameRecipe> frames;
    int orientation = 0;
};

inline PngBytes apngFrameData(int width, int height, std::uint32_t colour) {
    PngRecipe r{.width = width, .height = height};
    PngBytes samples;
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                                       static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 24)});
    return pngImageData(encodePng(r, samples));
}

// An animated PNG of RGBA frames, each of a colour, every chunk as the format has it.
inline PngBytes makeApng(const ApngRecipe& a) {
    PngBytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngBytes ihdr;
    pngPut32(ihdr, std::uint32_t(a.width));
    pngPut32(ihdr, std::uint32_t(a.height));
    ihdr.insert(ihdr.end(), {8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0});
    pngChunk(file, "IHDR", ihdr);
    if (a.orientation > 0) pngChunk(file, "eXIf", pngExif(a.orientation));
    PngBytes actl;
    pngPut32(actl, std::uint32_t(a.frames.size()));
    pngPut32(actl, std::uint32_t(a.plays));
    pngChunk(file, "acTL", actl);
    std::uint32_t sequence = 0;
    if (!a.firstIsPicture) pngChunk(file, "IDAT", apngFrameData(a.width, a.height, a.picture));
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const ApngFrameRecipe& f = a.frames[i];
        PngBytes fctl;
        for (const int v : {int(sequence++), f.width, f.height, f.x, f.y}) pngPut32(fctl, std::uint32_t(v));
        fctl.insert(fctl.end(), {static_cast<unsigned char>(f.delayNumerator >> 8), static_cast<unsigned char>(f.delayNumerator),
                                 static_cast<unsigned char>(f.delayDenominator >> 8), static_cast<unsigned char>(f.delayDenominator),
                                 static_cast<unsigned char>(f.dispose), static_cast<unsigned char>(f.blend)});
        pngChunk(file, "fcTL", fctl);
        const PngBytes data = apngFrameData(f.width, f.height, f.colour);
        if (i == 0 && a.firstIsPicture) {
            pngChunk(file, "IDAT", data);
            continue;
        }
        const std::size_t piece = (data.size() + std::size_t(f.dataChunks) - 1) / std::size_t(f.dataChunks);
        for (std::size_t at = 0; at < data.size(); at += piece) {
            PngBytes fdat;
            pngPut32(fdat, sequence++);
            fdat.insert(fdat.end(), data.begin() + std::ptrdiff_t(at),
                        data.begin() + std::ptrdiff_t(std::min(data.size(), at + piece)));
            pngChunk(file, "fdAT", fdat);
        }
    }
    pngChunk(file, "IEND", {});
    return file;
}

}  // namespace plix::test
