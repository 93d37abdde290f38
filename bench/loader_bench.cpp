// Bounded work on the loader's workers: how long a scan-bomb JPEG takes to be
// refused, and how long a decode under way takes to end once it is cancelled.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "imaging/picture_loader.h"
#include "imaging/pixel_pool.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"

namespace {

// The files, written once per run in a folder of their own.
class Files {
public:
    static const Files& get() {
        static const Files files;
        return files;
    }
    std::string scanBomb, noise, progressiveNoise;
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    Files() {
        char tmpl[] = "/tmp/plix-loader-bench-XXXXXX";
        dir_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        scanBomb = dir_ + "/bomb.jpg";
        noise = dir_ + "/noise.jpg";
        progressiveNoise = dir_ + "/progressive.jpg";
        write(scanBomb, bomb());
        write(noise, jpeg(noiseImage(4000, 3000), false, 95));
        write(progressiveNoise, jpeg(noiseImage(4000, 3000), true, 95));
    }
    static void write(const std::string& path, const QByteArray& b) {
        std::ofstream(path, std::ios::binary).write(b.constData(), b.size());
    }
    static QImage noiseImage(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        std::mt19937 random(3);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = random() | 0xFF000000u;
        }
        return image;
    }
    static QByteArray jpeg(const QImage& image, bool progressive, int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        writer.setQuality(quality);
        writer.write(image);
        return bytes;
    }
    // 4096 x 4096 declared, 20,000 empty scans: about 47 s of decoding if let through.
    static QByteArray bomb() {
        QByteArray b = jpeg(noiseImage(64, 64), true, 90);
        const qsizetype sof = b.indexOf("\xFF\xC2", 2);
        b[sof + 5] = char(0x10);
        b[sof + 6] = 0;
        b[sof + 7] = char(0x10);
        b[sof + 8] = 0;
        b.chop(2);
        for (int i = 0; i < 20000; ++i) b += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x10", 10);
        return b + QByteArray("\xFF\xD9", 2);
    }
    std::string dir_;
};

void BM_ScanBombRefused(benchmark::State& state) {
    const Files& files = Files::get();
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    for (auto _ : state) {
        const plix::DecodeResult r = decoder.decodeFile(files.scanBomb);
        if (r.error != "too many scans") state.SkipWithError(r.error.c_str());
    }
}
BENCHMARK(BM_ScanBombRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

// Results are never wanted here: nothing posted runs.
class NoWindow : public plix::IScheduler {
public:
    TimerId start(int, std::function<void()>) override { return 0; }
    void stop(TimerId) override {}
    void setInterval(TimerId, int) override {}
    void post(std::function<void()>) override {}
};

const std::string& noiseFile(const benchmark::State& state) {
    return state.range(0) ? Files::get().progressiveNoise : Files::get().noise;
}

// From cancel() to the worker releasing the picture's memory; baseline
// (0) and progressive (1). A baseline decode still computes the rows left
// from what it has; a progressive one ends at once.
void BM_CancelUnderWay(benchmark::State& state) {
    const std::string& file = noiseFile(state);
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    NoWindow window;
    plix::imaging::PictureLoader loader(decoder, window, 1);
    for (auto _ : state) {
        const auto ticket = loader.load(file, [](plix::DecodeResult) {});
        while (decoder.pixels().heldBytes() == 0) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        loader.cancel(ticket);
        while (decoder.pixels().heldBytes() != 0) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_CancelUnderWay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FullDecodeForComparison(benchmark::State& state) {
    const std::string& file = noiseFile(state);
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeFile(file));
}
BENCHMARK(BM_FullDecodeForComparison)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
