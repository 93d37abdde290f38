// Decoding the frames of an animated GIF: the animation's own decoder against
// Qt's GIF reader, over the GIF the CPU benchmark plays (500 x 500, 20 frames,
// each changing the whole picture, codes growing to 12 bits), from memory.
// Time per frame: the items are frames.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <vector>

#include "imaging/byte_source.h"
#include "imaging/gif_frames.h"
#include "support/gif_maker.h"

namespace {

constexpr int kSide = 500;
constexpr int kFrames = 20;

const QByteArray& animation() {
    static const QByteArray bytes = [] {
        plix::test::GifRecipe s;
        s.width = s.height = kSide;
        s.loops = 0;
        s.packed = true;
        for (int f = 0; f < kFrames; ++f) {
            plix::test::GifFrame frame = plix::test::gifFill(s, 0, 10);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    frame.pixels[std::size_t(y * kSide + x)] = std::uint8_t((x + y + 4 * f) / 16 % 4);
            s.frames.push_back(std::move(frame));
        }
        const std::vector<std::uint8_t> gif = plix::test::makeGif(s);
        return QByteArray(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size()));
    }();
    return bytes;
}

void BM_GifFrames_Own(benchmark::State& state) {
    const QByteArray& bytes = animation();
    const plix::imaging::MemoryBytes source(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            std::size_t(bytes.size()));
    plix::imaging::GifFrameDecoder decoder(source);
    for (auto _ : state) {
        decoder.restart();
        int frames = 0;
        for (plix::imaging::Pixels f = decoder.next(); !f.null(); f = decoder.next()) ++frames;
        if (frames != kFrames) state.SkipWithError("not every frame decoded");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_GifFrames_Own)->Unit(benchmark::kMillisecond);

void BM_GifFrames_QtReader(benchmark::State& state) {
    QByteArray bytes = animation();
    for (auto _ : state) {
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, "gif");
        int frames = 0;
        for (QImage f; reader.read(&f);) {
            // As the animation hands a frame over: premultiplied when it has transparency.
            if (f.format() == QImage::Format_ARGB32) f.convertTo(QImage::Format_ARGB32_Premultiplied);
            ++frames;
        }
        if (frames != kFrames) state.SkipWithError("not every frame decoded");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_GifFrames_QtReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
