/*
 * Turns one in-memory QImage into an encoded file, with writeFormat choosing the encoder from a
 * format name. Each writer first converts the picture to a fixed 8-bit layout, because the
 * libraries read raw samples through a pointer. WebP, AVIF and JPEG XL are encoded whole into
 * memory and then written out, while PNG goes through Qt's writer. The writers keep no state
 * between calls, and an encoder that reports failure ends in die.
 */
#pragma once
// A picture written as a file of each format the decoder reads besides JPEG,
// by the format's own encoder (PNG by the toolkit's): what the benchmarks that
// open or step through such files share.
#include <avif/avif.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <webp/encode.h>

#include <fstream>
#include <thread>

#include "bench_window.h"
#include "peers.h"

namespace plix::bench {

inline void writePng(const std::string& path, const QImage& image) {
    QImageWriter writer(QString::fromStdString(path), "png");
    // The format is named to the writer, so the path may carry any extension. RGB888 drops an
    // alpha channel, which keeps the PNG at three channels.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) die("cannot write " + path);
}


inline void writeWebp(const std::string& path, const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::uint8_t* out = nullptr;
    // The stride is passed apart from the width because QImage decides the row length. 90 is the
    // lossy quality out of 100, and a returned size of 0 means failure. The buffer is libwebp's
    // own, hence WebPFree below.
    const std::size_t size = WebPEncodeRGBA(rgba.constBits(), rgba.width(), rgba.height(), int(rgba.bytesPerLine()), 90, &out);
    if (size == 0) die("cannot encode " + path);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), std::streamsize(size));
    WebPFree(out);
}


inline void writeAvif(const std::string& path, const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    avifImage* image = avifImageCreate(std::uint32_t(rgba.width()), std::uint32_t(rgba.height()), 8, AVIF_PIXEL_FORMAT_YUV420);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.ignoreAlpha = AVIF_TRUE;
    // rgb only borrows these pixels, so rgba has to live until the conversion to YUV is done. The
    // cast is needed because the field is not const, though this direction only reads.
    rgb.pixels = const_cast<std::uint8_t*>(rgba.constBits());
    rgb.rowBytes = std::uint32_t(rgba.bytesPerLine());
    if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) die("cannot convert the picture to YUV");
    avifEncoder* encoder = avifEncoderCreate();
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = int(std::thread::hardware_concurrency());
    // Quantizers run from 0 (best) to 63 (worst), so this range keeps the loss moderate.
    encoder->minQuantizer = 20;
    encoder->maxQuantizer = 30;
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder, image, &out) != AVIF_RESULT_OK) die("the AVIF encoder failed");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data), std::streamsize(out.size));
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
}


// The picture as libjxl's encoder makes a photo of it at its defaults (distance 1).
inline void writeJxl(const std::string& path, const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()) * 3);
    // Rows are copied one by one because QImage pads each to a multiple of 4 bytes, while the
    // pixel format below declares packed rows. At width 1281 a row has 3843 bytes of samples but
    // takes up 3844.
    for (int y = 0; y < rgb.height(); ++y)
        samples.insert(samples.end(), rgb.constScanLine(y), rgb.constScanLine(y) + std::size_t(rgb.width()) * 3);
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(rgb.width());
    info.ysize = std::uint32_t(rgb.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // False lets libjxl convert to its own colour space, which its lossy mode works in.
    info.uses_original_profile = JXL_FALSE;
    JxlEncoderSetBasicInfo(enc, &info);
    JxlColorEncoding colour{};
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) != JXL_ENC_SUCCESS)
        die("libjxl cannot encode the picture");
    // Tells the encoder that no frame follows, so the loop below can finish the stream.
    JxlEncoderCloseInput(enc);
    std::vector<std::uint8_t> out(1 << 20);
    std::uint8_t* next = out.data();
    std::size_t room = out.size();
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    while ((status = JxlEncoderProcessOutput(enc, &next, &room)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const std::size_t used = std::size_t(next - out.data());
        out.resize(out.size() * 2);
        // resize may move the buffer, so next is rebuilt from the offset. With 1,048,000 of
        // 1,048,576 bytes used, the buffer grows to 2,097,152 and room becomes 1,049,152.
        next = out.data() + used;
        room = out.size() - used;
    }
    if (status != JXL_ENC_SUCCESS) die("libjxl cannot encode the picture");
    out.resize(std::size_t(next - out.data()));
    JxlEncoderDestroy(enc);
    // The runner goes last, since the encoder holds a pointer to it.
    JxlThreadParallelRunnerDestroy(runner);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// The picture written in the named format: jpeg, png, webp, avif or jxl.
inline void writeFormat(const std::string& format, const std::string& path, const QImage& picture) {
    // Names match exactly, in lower case, and the path's extension plays no part.
    if (format == "jpeg") writeJpeg(path, picture);
    else if (format == "png") writePng(path, picture);
    else if (format == "webp") writeWebp(path, picture);
    else if (format == "avif") writeAvif(path, picture);
    else if (format == "jxl") writeJxl(path, picture);
    else die("no format " + format);
}

}  // namespace plix::bench
