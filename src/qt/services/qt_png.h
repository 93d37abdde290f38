#pragma once
// PNG files made fast, for the clipboard: a 12-megapixel picture in a tenth
// of a second or so where Qt's writer takes seconds (or almost one second at
// its lowest compression, for a file no smaller than the pixels).
//
// The rows are cut into bands of about a MiB; each band is filtered (PNG's
// Sub filter) and deflated at zlib's fastest level on a thread of its own,
// ended with a sync flush so that the bands, laid end to end, make one zlib
// stream; their Adler-32 sums and CRCs are combined, not computed again.
// Each band is an IDAT chunk of its own. The threads besides the caller's
// are a worker pool's.
#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstddef>
#include <limits>

namespace plix {
class WorkerPool;
}

namespace plix::qt {

struct PngOptions {
    // Threads deflating bands at once: the calling thread and up to
    // threads - 1 of `helpers` that are free to take a band (none: the
    // calling thread alone).
    int threads = 1;
    WorkerPool* helpers = nullptr;
    // About how many filtered bytes make one band (whole rows, at least one).
    std::size_t bandBytes = std::size_t(1) << 20;
    // The largest file wanted: past it the encoding stops, TooLarge.
    std::size_t mostBytes = std::numeric_limits<std::size_t>::max();
    // Set from anywhere to stop the encoding (Stopped) at its next row.
    const std::atomic<bool>* stop = nullptr;
};

enum class PngOutcome { Made, Stopped, TooLarge, Failed };

struct PngResult {
    PngOutcome outcome = PngOutcome::Failed;
    QByteArray bytes;  // the file, when Made
};

// The image as a PNG of 8 bits a channel: RGB when the image has no alpha
// channel, otherwise RGBA (not premultiplied), tagged as sRGB. Any format is
// taken; those other than RGB32, ARGB32 and ARGB32_Premultiplied are
// converted first. A null image fails.
PngResult encodePng(const QImage& image, const PngOptions& options = {});

}  // namespace plix::qt
