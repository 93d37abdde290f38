// The folder change in the real window over a real folder of 100,000 pictures
// (and 25,000 other files): from Dir1's new path to the ordered list's widget
// showing the new entries (the binding's updates, the events they post and the
// list's first paint, taken by the window system), beside the same fill of
// the control model with no window. Then the list being usable straight
// after: a scroll by a page, and a jump to the end, each to its paint.
//
//   list_widget_bench [--platform=xvfb|offscreen|display] [benchmark options]
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "bench_window.h"
#include "support/test_viewer.h"

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kFiles = 100'000;
constexpr const char* kExtensions[] = {".jpg", ".JPG", ".bmp", ".gif", ".jpeg", ".ico"};

// The big folder, and an empty one to step away to between fills.
struct Folders {
    static Folders& get() {
        static Folders folders;
        return folders;
    }
    TempDir root{"list-widget-bench"};
    std::string big = root.file("big"), empty = root.file("empty");

private:
    // Pictures whose times are distinct and run in an order unrelated to their
    // names, and a quarter as many other files.
    Folders() {
        ::mkdir(big.c_str(), 0755);
        ::mkdir(empty.c_str(), 0755);
        auto touch = [this](const std::string& name, long long rank) {
            const std::string path = big + "/" + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) die("cannot make " + path);
            const long long ns = rank * 1'000'003;
            const timespec t{1'700'000'000 + static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            const timespec times[2] = {t, t};
            ::futimens(fd, times);
            ::close(fd);
        };
        for (int i = 0; i < kFiles; ++i)
            touch("img" + std::to_string(i) + kExtensions[i % 6], (static_cast<long long>(i) * 7919) % kFiles);
        for (int i = 0; i < kFiles / 4; ++i) touch("notes" + std::to_string(i) + ".txt", kFiles + i);
    }
};

// The control model alone: the viewer over the real file system, no window.
void BM_ModelFill(benchmark::State& state) {
    Folders& d = Folders::get();
    test::ServicesOver<PosixFileSystem> s;
    App app(s.services(), test::testPictures());
    app.load();
    Form1& f = app.form();
    f.jun.setValue(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        f.Dir1.setPath(d.empty);
        state.ResumeTiming();
        f.Dir1.setPath(d.big);
    }
    if (f.FILE2.listCount() != kFiles) state.SkipWithError("the ordered list missed files");
}
BENCHMARK(BM_ModelFill)->ArgName("newest_first")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The real window with the ordered list's widget watched.
struct ListWindow {
    LiveViewer v;
    QAbstractItemView& list = dynamic_cast<QAbstractItemView&>(v.widget(v.form().FILE2));
    ListWindow() { benchApp().watch(list.viewport()); }

    // Dir1 to the folder of `count` pictures; the time to the list painted with
    // them (the folder, and newest first the times, are read on the file
    // workers meanwhile), and the operation's own.
    std::optional<std::pair<double, double>> change(const std::string& folder, int count) {
        Form1& f = v.form();
        const Clock::time_point t0 = Clock::now();
        f.Dir1.setPath(folder);
        const Clock::time_point t1 = Clock::now();
        std::optional<Clock::time_point> shown;
        for (long seen = benchApp().frames();; seen = benchApp().frames()) {
            if (!(shown = waitForFrame(seen, 60'000))) return std::nullopt;
            if (f.Dir1.path() == folder && !f.FILE2.busy() && list.model()->rowCount() == count) break;
        }
        return std::make_pair(msBetween(t0, *shown), msBetween(t0, t1));
    }

    // The widget shows the ordered list: every entry, the first one at the top.
    bool showsOrderedList() {
        const ListBox& l = v.form().FILE2;
        const QModelIndex top = list.indexAt(QPoint(2, 2));
        return list.isVisible() && list.model()->rowCount() == l.listCount() && top.row() == 0 &&
               top.data().toString().toStdString() == l.list(0);
    }
};

void BM_FolderChangeToListShown(benchmark::State& state) {
    Folders& d = Folders::get();
    ListWindow w;
    w.v.form().jun.setValue(static_cast<int>(state.range(0)));
    double operationMs = 0;
    for (auto _ : state) {
        if (!w.change(d.empty, 0)) {
            state.SkipWithError("the empty list was not painted");
            break;
        }
        const auto times = w.change(d.big, kFiles);
        if (!times) {
            state.SkipWithError("the list was not painted");
            break;
        }
        state.SetIterationTime(times->first / 1000);
        operationMs += times->second;
    }
    if (!w.showsOrderedList()) state.SkipWithError("the widget does not show the ordered list");
    state.counters["operation_ms"] = operationMs / static_cast<double>(state.iterations());  // Dir1.setPath returning
    state.SetLabel(sizeText(w.list));
}
BENCHMARK(BM_FolderChangeToListShown)
    ->ArgName("newest_first")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3);

// Straight after the fill: the list scrolled by a page, or sent to its end and
// back alternately, each to the list repainted.
void scroll(benchmark::State& state, bool jump) {
    Folders& d = Folders::get();
    ListWindow w;
    w.v.form().jun.setValue(1);
    if (!w.change(d.big, kFiles)) {
        state.SkipWithError("the list was not painted");
        return;
    }
    QScrollBar* bar = w.list.verticalScrollBar();
    for (auto _ : state) {
        int next = jump ? (bar->value() == 0 ? bar->maximum() : 0) : bar->value() + bar->pageStep();
        if (next > bar->maximum()) next = 0;
        const long before = benchApp().frames();
        const Clock::time_point t0 = Clock::now();
        bar->setValue(next);
        const auto shown = waitForFrame(before);
        if (!shown) {
            state.SkipWithError("the scroll was not painted");
            break;
        }
        state.SetIterationTime(msBetween(t0, *shown) / 1000);
    }
    state.counters["rows"] = w.list.model()->rowCount();
}
void BM_ScrollPage(benchmark::State& state) { scroll(state, false); }
void BM_ScrollToEnd(benchmark::State& state) { scroll(state, true); }
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    return plix::bench::runWindowBenchmarks(argc, argv, [] { Folders::get(); });
}
