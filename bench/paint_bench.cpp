// Painting one pan step of a 6000 x 4000 picture (24 megapixels) zoomed to
// 400 % in a 1920 x 1080 window: from the pan bar's new value to the frame
// on screen (the update that painted the picture, flushed, and on X11 taken
// by the server). Each step starts with the window system idle. paint_ms is
// the time inside the picture's own paint event, frame_ms the time to the
// end of the update. 100 % and 200 % for comparison.
//
//   paint_bench [--platform=xvfb|offscreen|display] [benchmark options]
#include <benchmark/benchmark.h>

#include <QPainter>

#include <cstdio>

#include "bench_window.h"
#include "qt/decode/qt_picture.h"

namespace {

using namespace plix;
using namespace plix::bench;

struct Photo {
    static Photo& get() {
        static Photo photo;
        return photo;
    }
    TempDir dir{"paint-bench"};

private:
    Photo() { writeJpeg(dir.file("photo.jpg"), photoLike(6000, 4000, 3)); }
};

// The viewer showing the photo at the zoom given, the picture widget watched.
struct Zoomed {
    LiveViewer v;
    QWidget& picture = v.widget(v.form().Image1);
    explicit Zoomed(const std::string& zoom) {
        Form1& f = v.form();
        v.goTo(Photo::get().dir.path());
        f.AHO.setValue(1);
        f.Combo1.setText(zoom);
        benchApp().watch(&picture);
        const long before = benchApp().frames();
        f.FILE2.setListIndex(0);
        // The photo arrives from the loader; wait for a frame that shows it.
        for (long seen = before; !f.Image1.picture() || f.Image1.picture()->width() != 6000; seen = benchApp().frames())
            if (!waitForFrame(seen, 30'000)) die("the photo was not shown");
        settle(1200);  // the badge has hidden itself again
    }
};

// The largest bar value at which the picture still covers the whole window.
int coveredUpTo(const ScrollBar& bar, float extent, float range, float window) {
    int v = bar.min();
    while (v < bar.max() && (v + 1) / 100.0 * range + window <= extent) ++v;
    return v;
}

// One step of the bar per iteration, forth and back over the values at which
// the picture fills the window; the other bar stays a little way in.
void panStep(benchmark::State& state, bool horizontal, bool panelShown) {
    const std::string zoom = std::to_string(state.range(0)) + "%";
    Zoomed z(zoom);
    Form1& f = z.v.form();
    f.Picture2.setVisible(panelShown);
    ViewerState& s = z.v.app.viewer().state;
    const float clientW = f.form.width(), clientH = f.form.height();  // outer size, an upper bound
    ScrollBar& bar = horizontal ? f.HScroll1 : f.VScroll1;
    ScrollBar& other = horizontal ? f.VScroll1 : f.HScroll1;
    const int last = horizontal ? coveredUpTo(bar, f.Image1.width(), s.PanRangeX, clientW)
                                : coveredUpTo(bar, f.Image1.height(), s.PanRangeY, clientH);
    other.setValue(horizontal ? coveredUpTo(other, f.Image1.height(), s.PanRangeY, clientH) / 2
                              : coveredUpTo(other, f.Image1.width(), s.PanRangeX, clientW) / 2);
    settle(100);
    if (last < 2) {
        state.SkipWithError("the picture does not reach beyond the window");
        return;
    }
    int value = bar.value(), dir = 1;
    double paintMs = 0, frameMs = 0;
    for (auto _ : state) {
        if (value + dir > last || value + dir < 0) dir = -dir;
        value += dir;
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        const long before = benchApp().frames();
        const Clock::time_point t0 = Clock::now();
        bar.setValue(value);
        const auto shown = waitForFrame(before);
        if (!shown) {
            state.SkipWithError("the pan step was not painted");
            break;
        }
        state.SetIterationTime(msBetween(t0, *shown) / 1000);
        paintMs += benchApp().lastPaintMs();
        frameMs += msBetween(t0, benchApp().lastFrame());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["paint_ms"] = paintMs / n;
    state.counters["frame_ms"] = frameMs / n;
    state.counters["steps"] = last;
    state.SetLabel(sizeText(z.picture));
}

// With the control panel shown, as when the pan bars are dragged.
void BM_PanStepHorizontal(benchmark::State& state) { panStep(state, true, true); }
void BM_PanStepVertical(benchmark::State& state) { panStep(state, false, true); }
// With both panels hidden, as when panning with the cursor keys.
void BM_PanStepPanelsHidden(benchmark::State& state) { panStep(state, true, false); }
BENCHMARK(BM_PanStepHorizontal)->Arg(400)->Arg(200)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PanStepVertical)->Arg(400)->Arg(200)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PanStepPanelsHidden)->Arg(400)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same view painted again with nothing moved (repaint: paint and flush,
// then taken by the window system).
void BM_RepaintZoomed(benchmark::State& state) {
    Zoomed z(std::to_string(state.range(0)) + "%");
    for (auto _ : state) {
        z.picture.repaint();
        QGuiApplication::sync();
    }
    state.counters["paint_ms"] = benchApp().lastPaintMs();
    state.SetLabel(sizeText(z.picture));
}
BENCHMARK(BM_RepaintZoomed)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's painter alone: the part of the photo a 400 % view shows, drawn as the
// picture widget draws it, into an image of the window's size (no widgets,
// no window system), for the destination formats a backing store may have.
void BM_DrawScaledIntoImage(benchmark::State& state) {
    static const QImage photo = [] {
        plix::MemoryBudget budget(plix::kReadAheadBytes);
        qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
        DecodeResult r = decoder.decodeFile(Photo::get().dir.file("photo.jpg"));
        if (r.state != DecodeState::Loaded) die("cannot decode the photo");
        return static_cast<const qt::QtPicture&>(*r.picture).image();
    }();
    const auto format = static_cast<QImage::Format>(state.range(0));
    QImage target(1920, 1062, format);
    target.fill(0);
    const double scale = 100.0 / static_cast<double>(state.range(1));
    double x = 0;
    for (auto _ : state) {
        QPainter p(&target);
        x = x >= 2000 ? 0 : x + 85.25;
        p.drawImage(QRectF(target.rect()), photo, QRectF(x, 800, 1920 * scale, 1062 * scale));
    }
    state.SetLabel(format == QImage::Format_RGB32 ? "into RGB32" : "into ARGB32_Premultiplied");
}
BENCHMARK(BM_DrawScaledIntoImage)
    ->Args({QImage::Format_RGB32, 400})
    ->Args({QImage::Format_ARGB32_Premultiplied, 400})
    ->Args({QImage::Format_RGB32, 100})
    ->ArgNames({"format", "zoom"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return plix::bench::runWindowBenchmarks(argc, argv, [] { Photo::get(); });
}
