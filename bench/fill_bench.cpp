// The folder change over real folders of 1,000, 10,000 and 100,000 pictures
// (with a fifth as many other files mixed in): the ordered list filled newest
// first and in listing order, beside `ls -t`, `ls -v` (which sorts the names
// as the list does) and `ls -U` run as processes on the same folder in the
// same run. The list widget is not part of this (list_widget_bench has it).
//
// BM_FolderChange* is the folder change as the program makes it: the folder
// read and the times read on the file workers' threads (32 at a time), their
// answers taken on the event loop's thread, from Dir1's new path to the
// ordered list filled. BM_Fill* is the control model's own cost: the same
// queries answered in place, inside the call, the times one after the other.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/file_workers.h"
#include "platform/posix_filesystem.h"
#include "qt/services/qt_scheduler.h"
#include "support/spawn.h"
#include "support/test_viewer.h"


namespace {

constexpr int kSizes[] = {1'000, 10'000, 100'000};
constexpr const char* kExtensions[] = {".jpg", ".JPG", ".bmp", ".gif", ".jpeg", ".ico"};

// One folder per size, written once per run, and an empty one to step away to.
class Folders {
public:
    static Folders& get() {
        static Folders folders;
        return folders;
    }
    const std::string& folder(int n) { return folders_.at(n); }
    const std::string& empty() const { return empty_; }
    ~Folders() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

private:
    Folders() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plix-fill-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = tmpl;
        empty_ = root_ + "/empty";
        ::mkdir(empty_.c_str(), 0755);
        for (int n : kSizes) folders_[n] = make(n);
    }

    // n pictures whose times are distinct and run in an order unrelated to
    // their names, and n / 4 other files.
    std::string make(int n) const {
        std::string dir = root_ + "/n" + std::to_string(n);
        ::mkdir(dir.c_str(), 0755);
        const timespec base{1'700'000'000, 0};
        auto touch = [&](const std::string& name, long long rank) {
            std::string path = dir + "/" + name;
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror(path.c_str());
                std::exit(1);
            }
            const long long ns = rank * 1'000'003;  // about a millisecond apart
            const timespec t{base.tv_sec + static_cast<time_t>(ns / 1'000'000'000),
                             static_cast<long>(ns % 1'000'000'000)};
            const timespec times[2] = {t, t};
            ::futimens(fd, times);
            ::close(fd);
        };
        for (int i = 0; i < n; ++i)
            touch("img" + std::to_string(i) + kExtensions[i % 6], (static_cast<long long>(i) * 7919) % n);
        for (int i = 0; i < n / 4; ++i) touch("notes" + std::to_string(i) + ".txt", n + i);
        return dir;
    }

    std::string root_, empty_;
    std::map<int, std::string> folders_;
};

// The viewer over the real file system and the in-memory other services.
struct RealViewer {
    plix::PosixFileSystem files;
    plix::test::VirtualClock clock;
    plix::test::MemoryDecoder decoder;
    plix::test::MemoryClipboard clipboard;
    plix::test::MemorySettings settings;
    plix::test::FakeExit exit;
    plix::test::MemoryMessages messages;
    plix::test::FakeMetrics metrics;
    plix::test::MemoryPictureLoader loader{decoder, files};
    plix::test::ManualFileQueries queries{files};  // answered in place: the fill's own cost
    plix::MemoryBudget budget{0};
    plix::App app{plix::Services{clock, queries, decoder, loader, clipboard, settings, exit, metrics, budget, messages},
                  plix::test::testPictures()};
    RealViewer() { app.load(); }
};

void fill(benchmark::State& state, bool newestFirst) {
    const int n = static_cast<int>(state.range(0));
    Folders& folders = Folders::get();
    const std::string& folder = folders.folder(n);
    RealViewer v;
    plix::Form1& f = v.app.form();
    f.jun.setValue(newestFirst ? 1 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        f.Dir1.setPath(folders.empty());
        state.ResumeTiming();
        f.Dir1.setPath(folder);  // the folder change runs inside
    }
    if (f.FILE2.listCount() != n) state.SkipWithError("the ordered list missed files");
    state.counters["files"] = n;
}

// The viewer as RealViewer, but its file queries made on the file workers'
// threads and answered through the event loop of this thread.
struct WorkersViewer {
    plix::PosixFileSystem files;
    plix::test::VirtualClock clock;
    plix::qt::QtScheduler windowThread;
    plix::test::MemoryDecoder decoder;
    plix::test::MemoryClipboard clipboard;
    plix::test::MemorySettings settings;
    plix::test::FakeExit exit;
    plix::test::MemoryMessages messages;
    plix::test::FakeMetrics metrics;
    plix::test::MemoryPictureLoader loader{decoder, files};
    plix::FileWorkers queries{files, windowThread};
    plix::MemoryBudget budget{0};
    plix::App app{plix::Services{clock, queries, decoder, loader, clipboard, settings, exit, metrics, budget, messages},
                  plix::test::testPictures()};
    WorkersViewer() {
        app.load();
        // The start: the volumes and the working folder read.
        if (!until([this] { return !app.form().Dir1.path().empty() && !app.form().Dir1.busy(); }))
            std::fprintf(stderr, "the viewer did not start\n");
    }

    // Runs the event loop (sleeping until something comes) until done() holds,
    // at most a minute.
    static bool until(const std::function<bool()>& done) {
        QTimer wake;  // done() is looked at again at least this often
        wake.start(100);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Dir1 to the folder; true once the ordered list holds its n entries.
    bool change(const std::string& folder, int n) {
        plix::Form1& f = app.form();
        f.Dir1.setPath(folder);
        return until([&] { return f.Dir1.path() == folder && !f.FILE2.busy() && f.FILE2.listCount() == n; });
    }
};

void folderChange(benchmark::State& state, bool newestFirst) {
    const int n = static_cast<int>(state.range(0));
    Folders& folders = Folders::get();
    const std::string& folder = folders.folder(n);
    WorkersViewer v;
    plix::Form1& f = v.app.form();
    f.jun.setValue(newestFirst ? 1 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        const bool away = v.change(folders.empty(), 0);
        state.ResumeTiming();
        if (!away || !v.change(folder, n)) {
            state.SkipWithError("the ordered list was not filled");
            break;
        }
    }
    state.counters["files"] = n;
}

void runLs(benchmark::State& state, const char* option) {
    const std::string folder = Folders::get().folder(static_cast<int>(state.range(0)));
    const std::vector<std::string> args{"ls", option, folder};
    for (auto _ : state) {
        const pid_t pid = plix::test::spawnProcess(args, {.env = {}, .stdoutFd = -1, .stdoutFile = "/dev/null", .quiet = false, .closeInChild = {}});
        if (pid < 0) {
            state.SkipWithError("cannot run ls");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ls failed");
            break;
        }
    }
    state.counters["files"] = static_cast<double>(state.range(0));
}

void BM_FolderChangeNewestFirst(benchmark::State& s) { folderChange(s, true); }
void BM_FillNewestFirst(benchmark::State& s) { fill(s, true); }
void BM_LsT(benchmark::State& s) { runLs(s, "-t"); }
void BM_FolderChangeListingOrder(benchmark::State& s) { folderChange(s, false); }
void BM_FillListingOrder(benchmark::State& s) { fill(s, false); }
void BM_LsV(benchmark::State& s) { runLs(s, "-v"); }
void BM_LsU(benchmark::State& s) { runLs(s, "-U"); }

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_FolderChangeNewestFirst)->Apply(sizes);
BENCHMARK(BM_FillNewestFirst)->Apply(sizes);
BENCHMARK(BM_LsT)->Apply(sizes);
BENCHMARK(BM_FolderChangeListingOrder)->Apply(sizes);
BENCHMARK(BM_FillListingOrder)->Apply(sizes);
BENCHMARK(BM_LsV)->Apply(sizes);
BENCHMARK(BM_LsU)->Apply(sizes);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the event loop the file workers answer through
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
