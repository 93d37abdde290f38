// CPU use with only the title marquee running: the real viewer window
// (start-up picture, no picture work, Timer2 setting the title every 80 ms)
// beside a bare Qt window whose title is set every 80 ms, both at once on a
// private Xvfb with openbox (the title is a window-manager property), for a
// fixed time. Each runs as a child process of this program; their CPU time
// (user + system, all threads) is read from /proc while they run.
//
//   marquee_cpu_bench [--seconds=60]
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

#include "cpu_children.h"
#include "resources/texts.h"

namespace {

using namespace plix;
using namespace plix::bench;

constexpr int kTickMs = 80;

// ---------------------------------------------------------------- The children

// The viewer as the program starts it, maximised, in an empty folder.
int viewerChild() {
    TempDir empty("marquee-bench");
    if (::chdir(empty.path().c_str()) != 0) die("cannot enter the empty folder");
    QuitOnTerm quit;
    LiveViewer::Options o;
    o.width = 0;
    LiveViewer v(o);
    long titles = 0;
    v.form().form.changed.connect([&titles](Prop p) {
        if (p == Prop::Caption) ++titles;
    });
    settle(1500);
    ready();
    const long before = titles;
    QApplication::exec();
    std::printf("titles=%ld\n", titles - before);
    return 0;
}

// A bare main window, maximised, whose title is a 70-character window moving
// along the same text every 80 ms.
int bareChild() {
    QuitOnTerm quit;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("PLIX"));
    window.showMaximized();
    const QString text = QString::fromStdString(texts::introText()).repeated(4);
    const QString name = QStringLiteral("PLIX   ");
    long step = 0, titles = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        step = (step + 1) % (text.size() / 4 * 3);
        window.setWindowTitle(name + text.mid(step, 70));
        ++titles;
    });
    timer.start(kTickMs);
    settle(1500);
    ready();
    const long before = titles;
    QApplication::exec();
    std::printf("titles=%ld\n", titles - before);
    return 0;
}

// ---------------------------------------------------------------- The parent

int parent(int seconds) {
    XServer x;
    x.start(1920, 1080, true);
    std::printf("private X server %s with openbox; load average before: %s\n", x.display().c_str(),
                loadAverage().c_str());
    std::fflush(stdout);

    Child viewer("viewer"), bare("bare");
    for (Child* c : {&viewer, &bare})
        if (c->readLine(60'000) != "ready") die("the " + c->role + " child did not come up");
    ::sleep(2);  // both have run a while; their start-up is over

    const Cpu v0 = cpuOf(viewer.pid), b0 = cpuOf(bare.pid), x0 = cpuOf(x.serverPid()), w0 = cpuOf(x.wmPid());
    const Clock::time_point t0 = Clock::now();
    ::sleep(static_cast<unsigned>(seconds));
    const Cpu v1 = cpuOf(viewer.pid), b1 = cpuOf(bare.pid), x1 = cpuOf(x.serverPid()), w1 = cpuOf(x.wmPid());
    const double wall = msBetween(t0, Clock::now()) / 1000;

    const std::string viewerTitles = viewer.finish(), bareTitles = bare.finish();
    auto line = [wall](const char* what, const Cpu& a, const Cpu& b, const std::string& extra) {
        const double sched = b.schedSeconds - a.schedSeconds, stat = b.statSeconds - a.statSeconds;
        std::printf("%-22s %8.3f s CPU (%6.3f %% of one core); from stat %6.2f s%s\n", what, sched,
                    100.0 * sched / wall, stat, extra.c_str());
        return sched;
    };
    std::printf("over %.1f s:\n", wall);
    const double v = line("viewer (marquee only)", v0, v1, ", " + viewerTitles + " from ready to the end");
    const double b = line("bare window", b0, b1, ", " + bareTitles + " from ready to the end");
    line("Xvfb (both)", x0, x1, "");
    line("openbox (both)", w0, w1, "");
    std::printf("viewer / bare: %.2f x (goal: at most 1.5 x); viewer: %.3f %% of one core (goal: under 1 %%)\n",
                b > 0 ? v / b : 0.0, 100.0 * v / wall);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CpuBenchOptions options = cpuBenchOptions(argc, argv);
    const std::string& role = options.role;
    if (role.empty()) return parent(options.seconds);
    int qtArgc = 1;
    BenchApplication app(qtArgc, argv);
    if (role == "viewer") return viewerChild();
    if (role == "bare") return bareChild();
    die("unknown role " + role);
}
