// Opening a 4000 x 3000 baseline JPEG: the viewer's decoder against Qt's reader
// used plainly and against djpeg run as a process, all in the same run.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "support/spawn.h"


namespace {

// Gradients, a few soft rings and noise: something like a photo to the
// JPEG coder, not flat colour.
QImage photoLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int ring = ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2)) / 4000 % 64;
            const int r = std::clamp(x * 255 / w + noise(rng), 0, 255);
            const int g = std::clamp(y * 255 / h + ring + noise(rng), 0, 255);
            const int b = std::clamp(160 - ring * 2 + noise(rng), 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// The picture, written once per run in a folder of its own.
class Photo {
public:
    static const Photo& get() {
        static const Photo photo;
        return photo;
    }
    const std::string& path() const { return path_; }
    QString qpath() const { return QString::fromStdString(path_); }
    ~Photo() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    Photo() {
        char tmpl[] = "/tmp/plix-decode-bench-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/photo.jpg";
        QImageWriter writer(QString::fromStdString(path_), "jpeg");
        writer.setQuality(90);
        writer.setOptimizedWrite(false);
        writer.setProgressiveScanWrite(false);
        if (!writer.write(photoLike(4000, 3000))) std::abort();
    }
    std::string dir_, path_;
};

void BM_QtDecoder_DecodeFile(benchmark::State& state) {
    const Photo& photo = Photo::get();
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    plix::PicturePtr shown;  // as in the viewer: the picture before stays on screen while the next decodes
    for (auto _ : state) {
        plix::DecodeResult r = decoder.decodeFile(photo.path());
        if (r.state != plix::DecodeState::Loaded) state.SkipWithError(r.error.c_str());
        shown = std::move(r.picture);
    }
}
BENCHMARK(BM_QtDecoder_DecodeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QImageReader_Plain(benchmark::State& state) {
    const Photo& photo = Photo::get();
    for (auto _ : state) {
        QImageReader reader(photo.qpath());
        QImage image = reader.read();
        if (image.isNull()) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageReader_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's reader over the open file descriptor wrapped in a QFile.
void BM_QImageReader_FdQFile(benchmark::State& state) {
    const Photo& photo = Photo::get();
    for (auto _ : state) {
        const int fd = ::open(photo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QFile file;
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        QImageReader reader(&file, "jpeg");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (image.isNull()) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageReader_FdQFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's reader over the file's bytes read into memory first.
void BM_QImageReader_Memory(benchmark::State& state) {
    const Photo& photo = Photo::get();
    for (auto _ : state) {
        QFile file(photo.qpath());
        file.open(QIODevice::ReadOnly);
        QBuffer buffer;
        buffer.setData(file.readAll());
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (image.isNull()) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageReader_Memory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's reader with quality under 50: the fast DCT and no fancy upsampling.
void BM_QImageReader_LowQuality(benchmark::State& state) {
    const Photo& photo = Photo::get();
    for (auto _ : state) {
        QImageReader reader(photo.qpath());
        reader.setQuality(49);
        QImage image = reader.read();
        if (image.isNull()) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageReader_LowQuality)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's reader into one image kept from the run before.
void BM_QImageReader_SameImage(benchmark::State& state) {
    const Photo& photo = Photo::get();
    QImage image;
    for (auto _ : state) {
        QImageReader reader(photo.qpath());
        if (!reader.read(&image)) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageReader_SameImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clearing the 48 MB of the picture, as the decoder does before each decode.
void BM_Clear48MB(benchmark::State& state) {
    std::vector<unsigned char> pixels(std::size_t(4000) * 3000 * 4, 1);
    for (auto _ : state) {
        std::memset(pixels.data(), 0, pixels.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Clear48MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// djpeg -outfile /dev/null photo.jpg, started and waited for. The CPU column
// is this process's alone; child_cpu_ms is djpeg's own time per run.
void BM_Djpeg(benchmark::State& state) {
    const Photo& photo = Photo::get();
    const std::vector<std::string> args{"/usr/bin/djpeg", "-outfile", "/dev/null", photo.path()};
    double childSeconds = 0;
    for (auto _ : state) {
        const pid_t pid = plix::test::spawnProcess(args);
        if (pid < 0) {
            state.SkipWithError("cannot start djpeg");
            break;
        }
        int status = 0;
        struct rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("djpeg failed");
        childSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    state.counters["child_cpu_ms"] = benchmark::Counter(childSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
