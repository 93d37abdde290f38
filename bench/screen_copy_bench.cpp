// A step between two pictures put on the X server from their own memory
// (the picture view with the screen copy, as the viewer shows pictures at one
// screen pixel a pixel): the picture set → the server has done the puts (a
// round trip after them). A block is attached to the server only while its
// picture is on show: the one that left the screen is detached once the
// server has done the puts, and attached again when it is shown again (after
// a pause between steps, as a person's). Beside them, a pan of one picture
// (its block stays attached) and a step between pictures painted through Qt's
// painter.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <QWindow>

#include <memory>

#include "bench_window.h"
#include "imaging/pixel_pool.h"
#include "imaging/pixels.h"
#include "qt/decode/qt_picture.h"
#include "qt/decode/qt_pictures.h"
#include "qt/x11/qt_x_screen_copy.h"
#include "qt/widgets/qt_widgets.h"

namespace {

using plix::PicturePtr;
using plix::bench::Clock;

constexpr int kWidth = 1920, kHeight = 1080;

PicturePtr pooledPicture(plix::imaging::PixelPool& pool, std::uint32_t tint) {
    plix::imaging::Pixels pixels;
    pixels.width = kWidth;
    pixels.height = kHeight;
    pixels.opaque = true;
    pixels.memory = pool.take(pixels.bytes(), false);
    if (!pixels.memory) return nullptr;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) pixels.row(y)[x] = 0xFF000000u | tint | std::uint32_t(x % 256);
    return plix::qt::QtPictures().picture(std::move(pixels), 1.0);
}

PicturePtr ownPicture(std::uint32_t tint) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(0xFF000000u | tint));
    return std::make_shared<plix::qt::QtPicture>(std::move(image));
}

struct Window {
    Window() {
        screen = plix::qt::XScreenCopy::open();
        pool = std::make_shared<plix::imaging::PixelPool>(std::size_t(256) << 20);
        if (screen) pool->shareBlocks(screen->forgotten());
        top = std::make_unique<QWidget>();
        top->setFixedSize(kWidth, kHeight);
        view = new plix::qt::PictureWidget(top.get(), screen.get());
        view->setFullRect(QRect(0, 0, kWidth, kHeight));
        top->show();
        while (!top->windowHandle() || !top->windowHandle()->isExposed()) QCoreApplication::processEvents();
    }
    // What was asked is on the screen: the events handled and a round trip made.
    void settle() {
        QCoreApplication::processEvents();
        QGuiApplication::sync();
    }
    std::unique_ptr<plix::qt::ScreenCopy> screen;
    std::shared_ptr<plix::imaging::PixelPool> pool;
    std::unique_ptr<QWidget> top;
    plix::qt::PictureWidget* view = nullptr;
};

// idle: the event loop runs so long between steps (untimed), as between a
// person's steps: the block that left the screen is detached meanwhile, and
// attached again when it is shown again.
void steps(benchmark::State& state, bool pooled, int idleMs = 0) {
    Window w;
    if (pooled && !w.screen) {
        state.SkipWithError("the X server maps no memory files");
        return;
    }
    const PicturePtr pictures[2] = {pooled ? pooledPicture(*w.pool, 0x400000) : ownPicture(0x400000),
                                    pooled ? pooledPicture(*w.pool, 0x004000) : ownPicture(0x004000)};
    int at = 0;
    for (auto _ : state) {
        if (idleMs > 0) {
            const auto until = Clock::now() + std::chrono::milliseconds(idleMs);
            while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto start = Clock::now();
        w.view->setPicture(pictures[at ^= 1]);
        w.settle();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    w.view->setPicture(nullptr);
    w.settle();
}

void BM_StepPutFromMemory(benchmark::State& state) { steps(state, true); }
BENCHMARK(BM_StepPutFromMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

void BM_StepPutFromMemoryAfterIdle(benchmark::State& state) { steps(state, true, 50); }
BENCHMARK(BM_StepPutFromMemoryAfterIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

void BM_StepPainted(benchmark::State& state) { steps(state, false); }
BENCHMARK(BM_StepPainted)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// One picture panned by a pixel at a time: put again from the block attached.
void BM_PanPutFromMemory(benchmark::State& state) {
    Window w;
    if (!w.screen) {
        state.SkipWithError("the X server maps no memory files");
        return;
    }
    const PicturePtr picture = pooledPicture(*w.pool, 0x000040);
    w.view->setPicture(picture);
    w.settle();
    int x = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        x = (x + 1) % 64;
        w.view->setFullRect(QRect(-x, 0, kWidth, kHeight));
        w.settle();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_PanPutFromMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) { return plix::bench::runWindowBenchmarks(argc, argv, [] {}); }
