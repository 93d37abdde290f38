#pragma once
// JPEG files made by libjpeg-turbo for the tests, without Qt, and libjpeg's
// own decode of them to compare with: every pixel, as 0xFFRRGGBB.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace plix::test {

struct JpegRecipe {
    int width = 64, height = 48;
    int quality = 90;
    bool progressive = false;
    int lumaH = 2, lumaV = 2;  // the luma's sampling factors: 2 x 2 is 4:2:0, 1 x 1 is 4:4:4
    bool grey = false;
    bool cmyk = false;        // four components, stored inverted as Photoshop writes them
    int restartRows = 0;      // a restart marker every so many MCU rows
    bool arithmetic = false;  // arithmetic coding instead of Huffman's
    int orientation = 0;      // the EXIF orientation written (0: no Exif segment)
    std::vector<unsigned char> icc{};  // a profile embedded (APP2)
    unsigned seed = 1;
};

// Gradients, soft rings and noise, different in every corner: something like
// a photo to the coder, and any turn of it tells.
inline std::vector<unsigned char> photoSamples(const JpegRecipe& s, int components) {
    std::vector<unsigned char> out(std::size_t(s.width) * std::size_t(s.height) * std::size_t(components));
    std::mt19937 rng(s.seed);
    std::uniform_int_distribution<int> noise(-10, 10);
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    std::size_t i = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const long dx = x - s.width / 3, dy = y - s.height / 2;
            const int ring = int((dx * dx + dy * dy) / 40 % 64);
            const int v[4] = {x * 255 / s.width + noise(rng), y * 255 / s.height + ring + noise(rng),
                              160 - ring * 2 + noise(rng), 255 - (x + y) * 128 / (s.width + s.height)};
            for (int c = 0; c < components; ++c) out[i++] = clamp(v[c]);
        }
    return out;
}

// An Exif segment's content holding the orientation alone, little-endian.
inline std::vector<unsigned char> exifWithOrientation(int orientation) {
    return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,  // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
}

inline std::vector<unsigned char> makeJpeg(const JpegRecipe& s) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = s.grey ? 1 : s.cmyk ? 4 : 3;
    c.in_color_space = s.grey ? JCS_GRAYSCALE : s.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (!s.grey && !s.cmyk) {
        c.comp_info[0].h_samp_factor = s.lumaH;
        c.comp_info[0].v_samp_factor = s.lumaV;
    }
    if (s.progressive) jpeg_simple_progression(&c);
    c.restart_in_rows = s.restartRows;
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    if (s.cmyk) c.write_Adobe_marker = TRUE;
    jpeg_start_compress(&c, TRUE);
    if (s.orientation > 0) {
        const std::vector<unsigned char> exif = exifWithOrientation(s.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    if (!s.icc.empty()) jpeg_write_icc_profile(&c, s.icc.data(), unsigned(s.icc.size()));
    const std::vector<unsigned char> samples = photoSamples(s, c.input_components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t(c.next_scanline) * std::size_t(s.width) *
                                                                  std::size_t(c.input_components));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> out(data, data + size);
    std::free(data);
    return out;
}

// libjpeg's own decode of a whole file (or, with meansOnly, of a progressive
// one's first scan at an eighth of the size, unsmoothed: each 8 x 8 block's
// mean), every pixel 0xFFRRGGBB; CMYK as Adobe's inverted CMYK turned into
// RGB. Empty when libjpeg gives up.
inline std::vector<std::uint32_t> libjpegDecode(const std::vector<unsigned char>& bytes, int& width, int& height,
                                                bool meansOnly = false) {
    struct Err {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };
    jpeg_decompress_struct d{};
    Err err{};
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<Err*>(info->err)->jump, 1); };
    err.pub.output_message = [](j_common_ptr) {};
    std::vector<std::uint32_t> out;
    jpeg_create_decompress(&d);
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&d, TRUE);
        const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
        d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
        d.buffered_image = meansOnly ? TRUE : FALSE;
        if (meansOnly) {
            d.scale_denom = 8;
            d.do_block_smoothing = FALSE;
        }
        jpeg_start_decompress(&d);
        if (meansOnly) {
            while (jpeg_consume_input(&d) != JPEG_SCAN_COMPLETED) {}
            jpeg_start_output(&d, d.input_scan_number);
        }
        width = int(d.output_width);
        height = int(d.output_height);
        out.resize(std::size_t(width) * std::size_t(height));
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data() + std::size_t(d.output_scanline) * std::size_t(width));
            jpeg_read_scanlines(&d, &row, 1);
        }
        if (cmyk)
            for (std::uint32_t& p : out) {
                const unsigned c = p & 0xFF, m = p >> 8 & 0xFF, yy = p >> 16 & 0xFF, k = p >> 24;
                p = 0xFF000000u | (k * c / 255) << 16 | (k * m / 255) << 8 | (k * yy / 255);
            }
    } else {
        out.clear();
    }
    jpeg_destroy_decompress(&d);
    return out;
}

}  // namespace plix::test
