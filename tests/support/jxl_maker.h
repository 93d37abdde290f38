#pragma once
// JPEG XL files made by libjxl's encoder for the tests, without Qt, and
// libjxl's own decode of them to compare with: every frame's pixels, upright
// as the decoder turns them, in sRGB where the decoder may choose, as
// 0xAARRGGBB not premultiplied.
#include <cstdint>
#include <random>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>

namespace plix::test {

struct JxlRecipe {
    int width = 40, height = 30;
    bool lossless = true;
    bool grey = false;
    bool alpha = false;        // with alpha running from clear to opaque
    int orientation = 1;       // as EXIF numbers them
    bool container = false;    // in the ISO-BMFF container rather than the bare codestream
    bool displayP3 = false;    // colours in Display P3 rather than sRGB (kept so only by a lossless file)
    std::vector<int> ticks{};  // an animation: each frame's duration in ticks; empty: a still
    std::uint32_t ticksPerSecond = 100;
    std::uint32_t loops = 0;   // 0: for ever
    std::uint32_t fill = 0;    // 0xRRGGBB: every pixel of this colour, opaque; 0: gradients and noise
    unsigned seed = 1;
};

// Gradients and noise, different in every corner and in every frame.
inline std::vector<std::uint8_t> jxlSamples(const JxlRecipe& r, int channels, int frame) {
    std::vector<std::uint8_t> out(std::size_t(r.width) * std::size_t(r.height) * std::size_t(channels));
    std::mt19937 rng(r.seed + unsigned(frame) * 101u);
    std::uniform_int_distribution<int> noise(-12, 12);
    auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    std::size_t i = 0;
    const int colours = r.grey ? 1 : 3;
    if (r.fill != 0) {
        for (; i < out.size(); i += std::size_t(channels))
            for (int c = 0; c < channels; ++c) out[i + std::size_t(c)] = std::uint8_t(c < 3 ? r.fill >> (16 - 8 * c) : 255);
        return out;
    }
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const int v[3] = {x * 255 / r.width + frame * 40, y * 255 / r.height, 200 - (x + y) * 100 / (r.width + r.height)};
            for (int c = 0; c < colours; ++c) out[i++] = clamp(v[c] + noise(rng));
            if (r.alpha) out[i++] = clamp((x + y) * 255 / (r.width + r.height - 2) + (x % 3 == 0 ? 0 : noise(rng)));
        }
    return out;
}

inline std::vector<std::uint8_t> makeJxl(const JxlRecipe& r) {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlEncoderUseContainer(enc, r.container ? JXL_TRUE : JXL_FALSE);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(r.width);
    info.ysize = std::uint32_t(r.height);
    info.bits_per_sample = 8;
    info.num_color_channels = r.grey ? 1 : 3;
    info.num_extra_channels = r.alpha ? 1 : 0;
    info.alpha_bits = r.alpha ? 8 : 0;
    info.uses_original_profile = r.lossless ? JXL_TRUE : JXL_FALSE;
    info.orientation = JxlOrientation(r.orientation);
    if (!r.ticks.empty()) {
        info.have_animation = JXL_TRUE;
        info.animation.tps_numerator = r.ticksPerSecond;
        info.animation.tps_denominator = 1;
        info.animation.num_loops = r.loops;
    }
    JxlEncoderSetBasicInfo(enc, &info);
    JxlColorEncoding colour{};
    JxlColorEncodingSetToSRGB(&colour, r.grey ? JXL_TRUE : JXL_FALSE);
    if (r.displayP3) colour.primaries = JXL_PRIMARIES_P3;
    JxlEncoderSetColorEncoding(enc, &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    if (r.lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, 1.5f);
    const int channels = (r.grey ? 1 : 3) + (r.alpha ? 1 : 0);
    const JxlPixelFormat format{std::uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const int frames = r.ticks.empty() ? 1 : int(r.ticks.size());
    for (int f = 0; f < frames; ++f) {
        if (!r.ticks.empty()) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = std::uint32_t(r.ticks[std::size_t(f)]);
            JxlEncoderSetFrameHeader(settings, &header);
        }
        const std::vector<std::uint8_t> samples = jxlSamples(r, channels, f);
        JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size());
    }
    JxlEncoderCloseInput(enc);
    std::vector<std::uint8_t> out(4096);
    std::uint8_t* next = out.data();
    std::size_t room = out.size();
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    while ((status = JxlEncoderProcessOutput(enc, &next, &room)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const std::size_t used = std::size_t(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        room = out.size() - used;
    }
    out.resize(status == JXL_ENC_SUCCESS ? std::size_t(next - out.data()) : 0);
    JxlEncoderDestroy(enc);
    return out;
}

// libjxl's own decode of every frame, as the viewer is to show it.
struct JxlReference {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint32_t>> frames;  // 0xAARRGGBB, straight alpha
    std::vector<std::uint32_t> ticks;
    std::uint32_t at(int frame, int x, int y) const {
        return frames[std::size_t(frame)][std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

inline JxlReference libjxlDecode(const std::vector<std::uint8_t>& bytes) {
    JxlReference ref;
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE);
    JxlDecoderSetInput(dec, bytes.data(), bytes.size());
    JxlDecoderCloseInput(dec);
    JxlBasicInfo info{};
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> rgba;
    for (;;) {
        const JxlDecoderStatus s = JxlDecoderProcessInput(dec);
        if (s == JXL_DEC_BASIC_INFO) {
            JxlDecoderGetBasicInfo(dec, &info);
            ref.width = int(info.xsize);
            ref.height = int(info.ysize);
        } else if (s == JXL_DEC_COLOR_ENCODING) {
            if (!info.uses_original_profile) {
                JxlColorEncoding srgb{};
                JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
                JxlDecoderSetPreferredColorProfile(dec, &srgb);
            }
        } else if (s == JXL_DEC_FRAME) {
            JxlFrameHeader header{};
            JxlDecoderGetFrameHeader(dec, &header);
            ref.ticks.push_back(header.duration);
        } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            rgba.assign(std::size_t(ref.width) * std::size_t(ref.height) * 4, 0);
            JxlDecoderSetImageOutBuffer(dec, &format, rgba.data(), rgba.size());
        } else if (s == JXL_DEC_FULL_IMAGE) {
            std::vector<std::uint32_t> frame(rgba.size() / 4);
            for (std::size_t i = 0; i < frame.size(); ++i)
                frame[i] = std::uint32_t(rgba[4 * i + 3]) << 24 | std::uint32_t(rgba[4 * i]) << 16 |
                           std::uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
            ref.frames.push_back(std::move(frame));
        } else {
            if (s != JXL_DEC_SUCCESS) ref.frames.clear();
            break;
        }
    }
    JxlDecoderDestroy(dec);
    return ref;
}

// A bare codestream that declares width x height (each up to 2^30) and
// holds nothing after its header.
inline std::vector<std::uint8_t> jxlDeclaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out{0xFF, 0x0A};
    std::size_t used = 0;  // bits written after the signature, lowest first
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++used) {
            if (used % 8 == 0) out.push_back(0);
            out.back() = std::uint8_t(out.back() | ((value >> i) & 1u) << (used % 8));
        }
    };
    put(0, 1);  // not a multiple of 8 in small
    put(3, 2);  // the height in 30 bits
    put(height - 1, 30);
    put(0, 3);  // no ratio: the width follows
    put(3, 2);
    put(width - 1, 30);
    put(1, 1);  // the image's metadata all as by default
    out.resize(out.size() + 16, 0);
    return out;
}

}  // namespace plix::test
