// Opening a 4000 x 3000 baseline JPEG in the real window: from the open
// operation (the ordered list's selection moving to the entry) to the picture
// decoded and its paint on screen (painted, flushed, and on X11 taken by the
// server), beside djpeg decoding the same file in the same run. Each
// measured open is preceded by one djpeg run, so both see the same load;
// x_djpeg is the open's total time over djpeg's.
//
//   open_bench [--platform=xvfb|offscreen|display] [benchmark options]
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

#include "bench_window.h"

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kWidth = 4000, kHeight = 3000;

// Two pictures of 12 megapixels, so that every open is of another file than
// the one on screen (the selection moves between them).
struct Photos {
    static Photos& get() {
        static Photos photos;
        return photos;
    }
    TempDir dir{"open-bench"};
    std::string a = dir.file("a.jpg"), b = dir.file("b.jpg");

private:
    Photos() {
        writeJpeg(a, photoLike(kWidth, kHeight, 1));
        writeJpeg(b, photoLike(kWidth, kHeight, 2));
    }
};

// djpeg -outfile /dev/null file, started and waited for: its wall time in ms.
double runDjpeg(const std::string& file) {
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = spawn({"djpeg", "-outfile", "/dev/null", file});
    int status = 0;
    if (pid < 0 || !reap(pid, 30'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("djpeg failed (Debian's libjpeg-turbo-progs installs it)");
    return msBetween(t0, Clock::now());
}

// The viewer showing the folder of the two photos, the picture widget watched.
struct OpenFixture {
    LiveViewer v;
    QWidget& picture = v.widget(v.form().Image1);
    OpenFixture() {
        v.goTo(Photos::get().dir.path());
        if (v.form().FILE2.listCount() != 2) die("the ordered list does not hold the two photos");
        benchApp().watch(&picture);
        settle(100);
    }
    // Moves the selection to the other photo, which opens it.
    void openNext() {
        ListBox& list = v.form().FILE2;
        list.setListIndex(list.listIndex() == 0 ? 1 : 0);
    }
};

// The window shows the photo's own pixels at its top-left corner.
bool showsPhoto(OpenFixture& f) {
    const QImage shot = f.picture.grab(QRect(0, 0, 8, 8)).toImage();
    const QImage photo(QString::fromStdString(f.v.form().FILE2.listIndex() == 0 ? Photos::get().a : Photos::get().b));
    const QRgb s = shot.pixel(4, 4), p = photo.pixel(4, 4);
    return f.picture.mapTo(&f.v.window.clientArea(), QPoint(0, 0)) == QPoint(0, 0) &&
           std::abs(qRed(s) - qRed(p)) < 4 && std::abs(qGreen(s) - qGreen(p)) < 4 && std::abs(qBlue(s) - qBlue(p)) < 4;
}

void BM_OpenToPainted(benchmark::State& state) {
    OpenFixture f;
    double openMs = 0, djpegMs = 0, syncMs = 0, paintMs = 0;
    for (auto _ : state) {
        const std::string next = f.v.form().FILE2.listIndex() == 0 ? Photos::get().b : Photos::get().a;
        djpegMs += runDjpeg(next);
        const long before = benchApp().frames();
        const Clock::time_point t0 = Clock::now();
        f.openNext();
        const Clock::time_point t1 = Clock::now();
        const auto shown = waitForFrame(before);
        if (!shown) {
            state.SkipWithError("the picture was not painted");
            break;
        }
        const double ms = msBetween(t0, *shown);
        state.SetIterationTime(ms / 1000);
        openMs += ms;
        syncMs += msBetween(t0, t1);
        paintMs += benchApp().lastPaintMs();
    }
    if (!showsPhoto(f)) state.SkipWithError("the window does not show the photo at its top-left corner");
    const double n = static_cast<double>(state.iterations());
    state.counters["operation_ms"] = syncMs / n;  // the open operation itself, decode included
    state.counters["paint_ms"] = paintMs / n;     // inside the picture's paint event
    state.counters["djpeg_ms"] = djpegMs / n;
    state.counters["x_djpeg"] = openMs / djpegMs;
    state.SetLabel(sizeText(f.picture));
}
BENCHMARK(BM_OpenToPainted)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// The decoder alone on the same files, for the share of the open it takes.
void BM_DecodeOnly(benchmark::State& state) {
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PicturePtr shown;  // as in the viewer: the picture on screen is held while the next decodes
    bool first = true;
    for (auto _ : state) {
        DecodeResult r = decoder.decodeFile(first ? Photos::get().a : Photos::get().b);
        if (r.state != DecodeState::Loaded) state.SkipWithError(r.error.c_str());
        shown = std::move(r.picture);
        first = !first;
    }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// djpeg alone, started and waited for.
void BM_Djpeg(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(runDjpeg(Photos::get().a) / 1000);
}
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// Painting the photo on screen again with nothing changed: the picture
// widget's repaint, flushed.
void BM_RepaintPhoto(benchmark::State& state) {
    OpenFixture f;
    f.openNext();
    settle(100);
    for (auto _ : state) {
        f.picture.repaint();
        QGuiApplication::sync();
    }
    state.counters["paint_ms"] = benchmark::Counter(benchApp().lastPaintMs());
    state.SetLabel(sizeText(f.picture));
}
BENCHMARK(BM_RepaintPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return plix::bench::runWindowBenchmarks(argc, argv, [] { Photos::get(); });
}
