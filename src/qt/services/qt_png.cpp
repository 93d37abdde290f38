#include "qt_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/worker_pool.h"

namespace plix::qt {

namespace {

// One band of rows, as deflated by one thread.
struct Band {
    int firstRow = 0, rows = 0;
    std::string deflated;  // raw deflate, ended by a sync flush (the last band: finished)
    uLong adler = 1;       // of the filtered bytes
    uLong crc = 0;         // of `deflated`
    std::size_t filteredBytes = 0;
    bool done = false;
};

enum class Stop { No, Asked, TooLarge };

class Encoder {
public:
    Encoder(const QImage& image, const PngOptions& options)
        : image_(image), options_(options), alpha_(image.hasAlphaChannel()), channels_(alpha_ ? 4 : 3),
          rowBytes_(std::size_t(image.width()) * std::size_t(channels_)) {
        const std::size_t perBand = std::max<std::size_t>(1, options.bandBytes / (rowBytes_ + 1));
        const int rowsPerBand = static_cast<int>(std::min<std::size_t>(perBand, std::size_t(image.height())));
        for (int y = 0; y < image.height(); y += rowsPerBand)
            bands_.push_back({y, std::min(rowsPerBand, image.height() - y), {}, 1, 0, 0, false});
    }

    PngResult run() {
        const int threads = std::clamp(options_.threads, 1, static_cast<int>(bands_.size()));
        // Each run takes the next band still to deflate; a helper that comes
        // late finds none.
        if (options_.helpers && threads > 1) options_.helpers->together(threads - 1, [this] { work(); });
        else work();
        switch (stop_.load()) {
        case Stop::Asked: return {PngOutcome::Stopped, {}};
        case Stop::TooLarge: return {PngOutcome::TooLarge, {}};
        case Stop::No: break;
        }
        if (failed_.load() || std::any_of(bands_.begin(), bands_.end(), [](const Band& b) { return !b.done; }))
            return {PngOutcome::Failed, {}};
        try {
            return assemble();
        } catch (const std::bad_alloc&) {
            return {PngOutcome::Failed, {}};
        }
    }

private:
    static constexpr std::size_t kOverhead = 8 + 25 + 13 + 12 + 2 + 4;  // all but the IDAT chunks' data

    void work() {
        try {
            for (;;) {
                const std::size_t i = next_.fetch_add(1);
                if (i >= bands_.size() || stopping()) return;
                if (!deflateBand(bands_[i], i + 1 == bands_.size())) return;
            }
        } catch (const std::bad_alloc&) {
            failed_.store(true);  // out of memory: no file, the program goes on
        }
    }

    bool stopping() const { return stop_.load(std::memory_order_relaxed) != Stop::No || failed_.load(); }
    void stopWith(Stop why) {
        Stop none = Stop::No;
        stop_.compare_exchange_strong(none, why);
    }

    // The row as PNG's bytes, R G B (A), not premultiplied.
    void rawRow(int y, unsigned char* out) const {
        const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        const int w = image_.width();
        const bool premultiplied = image_.format() == QImage::Format_ARGB32_Premultiplied;
        for (int x = 0; x < w; ++x) {
            const QRgb p = premultiplied ? qUnpremultiply(in[x]) : in[x];
            *out++ = static_cast<unsigned char>(qRed(p));
            *out++ = static_cast<unsigned char>(qGreen(p));
            *out++ = static_cast<unsigned char>(qBlue(p));
            if (alpha_) *out++ = static_cast<unsigned char>(qAlpha(p));
        }
    }

    // Filter type 1, Sub: each byte less the same channel's byte of the pixel
    // before. It keeps most of what Paeth gains on photographs, and at
    // deflate's fastest level costs next to nothing.
    void subFilter(const unsigned char* raw, unsigned char* out) const {
        out[0] = 1;
        ++out;
        const std::size_t bpp = std::size_t(channels_);
        std::memcpy(out, raw, std::min(bpp, rowBytes_));
        for (std::size_t i = bpp; i < rowBytes_; ++i) out[i] = static_cast<unsigned char>(raw[i] - raw[i - bpp]);
    }

    // Deflates a part of the band's output, adding what it made to the file's size.
    bool deflateSome(z_stream& z, Band& band, int flush) {
        unsigned char buffer[1 << 16];
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            const int rc = ::deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                failed_.store(true);
                return false;
            }
            const std::size_t made = sizeof buffer - z.avail_out;
            band.deflated.append(reinterpret_cast<const char*>(buffer), made);
            if (produced_.fetch_add(made) + made + kOverhead > options_.mostBytes) {
                stopWith(Stop::TooLarge);
                return false;
            }
        } while (z.avail_out == 0);
        return true;
    }

    bool deflateBand(Band& band, bool last) {
        z_stream z{};
        if (::deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
            failed_.store(true);
            return false;
        }
        std::vector<unsigned char> raw(rowBytes_), filtered(rowBytes_ + 1);
        bool ok = true;
        for (int y = band.firstRow; ok && y < band.firstRow + band.rows; ++y) {
            if (options_.stop && options_.stop->load(std::memory_order_relaxed)) stopWith(Stop::Asked);
            if (stopping()) {
                ok = false;
                break;
            }
            rawRow(y, raw.data());
            subFilter(raw.data(), filtered.data());
            band.adler = ::adler32(band.adler, filtered.data(), static_cast<uInt>(filtered.size()));
            band.filteredBytes += filtered.size();
            z.next_in = filtered.data();
            z.avail_in = static_cast<uInt>(filtered.size());
            ok = deflateSome(z, band, Z_NO_FLUSH);
        }
        // A sync flush ends the band on a byte with an empty stored block; the
        // bands after it start deflate streams of their own, which a decoder
        // reads on as one stream (none looks back into another's window).
        ok = ok && deflateSome(z, band, last ? Z_FINISH : Z_SYNC_FLUSH);
        ::deflateEnd(&z);
        if (!ok) return false;
        band.crc = ::crc32(0, reinterpret_cast<const Bytef*>(band.deflated.data()),
                           static_cast<uInt>(band.deflated.size()));
        band.done = true;
        return true;
    }

    static void put32(QByteArray& out, std::uint32_t v) {
        const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
        out.append(b, 4);
    }

    static void chunk(QByteArray& out, const char* type, const QByteArray& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        const qsizetype at = out.size();
        out.append(type, 4);
        out.append(data);
        put32(out, static_cast<std::uint32_t>(
                       ::crc32(0, reinterpret_cast<const Bytef*>(out.constData() + at), static_cast<uInt>(4 + data.size()))));
    }

    PngResult assemble() {
        std::size_t size = kOverhead;
        for (const Band& b : bands_) size += 12 + b.deflated.size();
        if (size > options_.mostBytes) return {PngOutcome::TooLarge, {}};

        QByteArray out;
        out.reserve(static_cast<qsizetype>(size));
        out.append("\x89PNG\r\n\x1a\n", 8);
        QByteArray header;
        put32(header, static_cast<std::uint32_t>(image_.width()));
        put32(header, static_cast<std::uint32_t>(image_.height()));
        header.append(static_cast<char>(8));                   // bits a channel
        header.append(static_cast<char>(alpha_ ? 6 : 2));      // RGBA or RGB
        header.append(3, '\0');                                // deflate, adaptive filters, not interlaced
        chunk(out, "IHDR", header);
        chunk(out, "sRGB", QByteArray(1, '\0'));               // perceptual: the decoder's pictures are sRGB

        // The zlib header (deflate, 32 KiB window, fastest level) before the
        // first band, the Adler-32 of all filtered bytes after the last.
        static const unsigned char zlibHeader[2] = {0x78, 0x01};
        uLong adler = 1;
        for (std::size_t i = 0; i < bands_.size(); ++i) {
            Band& b = bands_[i];
            const bool first = i == 0, last = i + 1 == bands_.size();
            adler = first ? b.adler : ::adler32_combine(adler, b.adler, static_cast<z_off_t>(b.filteredBytes));
            unsigned char trailer[4] = {static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
                                        static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
            const std::size_t length = b.deflated.size() + (first ? 2 : 0) + (last ? 4 : 0);
            put32(out, static_cast<std::uint32_t>(length));
            const qsizetype at = out.size();
            out.append("IDAT", 4);
            if (first) out.append(reinterpret_cast<const char*>(zlibHeader), 2);
            uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(out.constData() + at), static_cast<uInt>(out.size() - at));
            out.append(b.deflated.data(), static_cast<qsizetype>(b.deflated.size()));
            crc = ::crc32_combine(crc, b.crc, static_cast<z_off_t>(b.deflated.size()));
            if (last) {
                out.append(reinterpret_cast<const char*>(trailer), 4);
                crc = ::crc32(crc, trailer, 4);
            }
            put32(out, static_cast<std::uint32_t>(crc));
            std::string().swap(b.deflated);  // released as soon as it is copied
        }
        chunk(out, "IEND", QByteArray());
        return {PngOutcome::Made, out};
    }

    const QImage& image_;
    const PngOptions& options_;
    const bool alpha_;
    const int channels_;
    const std::size_t rowBytes_;
    std::vector<Band> bands_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> produced_{0};
    std::atomic<Stop> stop_{Stop::No};
    std::atomic<bool> failed_{false};
};

bool direct(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

PngResult encodePng(const QImage& image, const PngOptions& options) {
    if (image.isNull()) return {};
    if (!direct(image.format())) {
        const QImage converted =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (converted.isNull()) return {};
        return Encoder(converted, options).run();
    }
    return Encoder(image, options).run();
}

}  // namespace plix::qt
