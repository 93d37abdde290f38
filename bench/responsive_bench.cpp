// Whether the window answers while a hostile or huge file decodes: the
// viewer (as the program puts it together, nothing decoded ahead so that the
// decode starts with the open) opens each file, and from then on a key press
// is posted to the window every few milliseconds until the file's picture (or
// the placeholder) is in Image1. Each key's time from its post to the end of
// its handling is the window's answer; the goal is under 50 ms for every key.
//
//   responsive_bench [--platform=xvfb|offscreen|display]
//
// The files, made on the fly out of a small real JPEG:
//   scan_bomb        4096 x 4096 declared, 20,000 scans without data (~200 KB)
//   scans_16k        16384 x 16384 declared, 1,000 scans (~10 KB)
//   limit_under      16000 x 16000 baseline (977 MiB decoded), data for its first rows only
//   limit_over       16384 x 16384 baseline (1 GiB decoded, over the limit with the decoder's memory)
//   limit_file_size  a small JPEG padded to a file of exactly the limit (sparse)
//   slow_scans       8000 x 8000 declared, 250 scans without data: seconds of work within every bound
#include <QKeyEvent>

#include <fstream>
#include <numeric>

#include "bench_window.h"
#include "gui/jpeg_forge.h"

namespace {

using namespace plix;
using namespace plix::bench;

// The application, noting when each key press posted to the window has been handled.
class KeyWatch : public BenchApplication {
public:
    using BenchApplication::BenchApplication;
    std::vector<Clock::time_point> posted;
    std::vector<double> answersMs;  // one for each handled press, in order

    bool notify(QObject* receiver, QEvent* e) override {
        const bool press = e->type() == QEvent::KeyPress && e->spontaneous() == false && receiver == target;
        const bool handled = BenchApplication::notify(receiver, e);
        if (press && answersMs.size() < posted.size()) answersMs.push_back(msBetween(posted[answersMs.size()], Clock::now()));
        return handled;
    }
    QObject* target = nullptr;
};

KeyWatch& keyWatch() { return *static_cast<KeyWatch*>(QCoreApplication::instance()); }

forge::Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return forge::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const forge::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) die("cannot write " + path);
}

void writeSmallJpeg(const std::string& path, bool progressive) {
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(photoLike(64, 64, 7))) die("cannot write " + path);
}

struct Case {
    const char* name;
    unsigned width, height;
    int emptyScans;  // < 0: baseline, the first scan only
};

// The folder of one case: a.jpg, a small photo to open first, and b.jpg.
void makeCase(const TempDir& dir, const Case& c, const forge::Bytes& progressive, const forge::Bytes& baseline) {
    const std::string folder = dir.file(c.name);
    std::filesystem::create_directory(folder);
    writeJpeg(folder + "/a.jpg", photoLike(400, 300, 1));
    const auto bytes = forge::forgeJpeg(c.emptyScans < 0 ? baseline : progressive, c.width, c.height,
                                        std::max(c.emptyScans, 0));
    if (!bytes) die("cannot forge the file of " + std::string(c.name));
    writeBytes(folder + "/b.jpg", *bytes);
}

void makeLimitSizedFile(const TempDir& dir, const forge::Bytes& baseline) {
    const std::string folder = dir.file("limit_file_size");
    std::filesystem::create_directory(folder);
    writeJpeg(folder + "/a.jpg", photoLike(400, 300, 1));
    writeBytes(folder + "/b.jpg", baseline);
    std::filesystem::resize_file(folder + "/b.jpg", std::uintmax_t{PLIX_DECODE_LIMIT_MB} << 20);
}

int indexOf(const ListBox& list, const std::string& name) {
    for (int i = 0; i < list.listCount(); ++i)
        if (list.list(i) == name) return i;
    die("no " + name + " in the ordered list");
}

// Opens the folder's a.jpg, then b.jpg, posting keys until b.jpg's outcome is shown.
void runCase(LiveViewer& v, const std::string& folder, const char* name) {
    Form1& f = v.form();
    f.Dir1.setPath(folder);
    if (!listed(f.FILE2, 2, "a.jpg")) die("the ordered list does not hold a.jpg and b.jpg");
    f.FILE2.setListIndex(indexOf(f.FILE2, "a.jpg"));
    for (auto end = Clock::now() + std::chrono::seconds(10); !f.Image1.picture() || f.Image1.picture()->width() != 400;)
        if (Clock::now() > end) die("a.jpg did not open");
        else QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle(100);
    const PicturePtr before = f.Image1.picture();
    KeyWatch& app = keyWatch();
    app.posted.clear();
    app.answersMs.clear();

    const Clock::time_point t0 = Clock::now();
    f.FILE2.setListIndex(indexOf(f.FILE2, "b.jpg"));
    const double openMs = msBetween(t0, Clock::now());
    Clock::time_point arrived{};
    std::size_t duringDecode = 0;
    const auto post = [&app] {
        app.posted.push_back(Clock::now());
        QCoreApplication::postEvent(app.target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    };
    post();
    for (auto end = t0 + std::chrono::seconds(20); Clock::now() < end;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (f.Image1.picture() != before) {
            arrived = Clock::now();
            break;
        }
        if (msBetween(app.posted.back(), Clock::now()) >= 10 && app.posted.size() < 2000) post();
    }
    if (arrived == Clock::time_point{}) die(std::string(name) + ": nothing arrived in 20 s");
    for (const Clock::time_point p : app.posted) duringDecode += p < arrived;
    settle(200);  // the keys posted last are handled too
    std::vector<double> a = app.answersMs;
    if (a.empty()) die(std::string(name) + ": no key was handled");
    std::sort(a.begin(), a.end());
    const bool placeholder = f.Image1.picture() == v.app.viewer().pictures.placeholder;
    std::printf("%-16s open %7.2f ms, outcome after %8.1f ms (%s), %4zu keys during it: answer median %6.2f ms, "
                "largest %6.2f ms %s\n",
                name, openMs, msBetween(t0, arrived), placeholder ? "placeholder" : "picture", duringDecode,
                a[a.size() / 2], a.back(), a.back() < 50 ? "(< 50 ms)" : "(OVER 50 ms)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    XServer x;
    const std::string platform = choosePlatform(argc, argv, x);
    KeyWatch app(argc, argv);
    TempDir dir("responsive-bench");
    writeSmallJpeg(dir.file("progressive.jpg"), true);
    writeSmallJpeg(dir.file("baseline.jpg"), false);
    const forge::Bytes progressive = readBytes(dir.file("progressive.jpg"));
    const forge::Bytes baseline = readBytes(dir.file("baseline.jpg"));
    const Case cases[] = {
        {"scan_bomb", 4096, 4096, 20000},   {"scans_16k", 16384, 16384, 1000}, {"limit_under", 16000, 16000, -1},
        {"limit_over", 16384, 16384, -1},  {"slow_scans", 8000, 8000, 250},
    };
    for (const Case& c : cases) makeCase(dir, c, progressive, baseline);
    makeLimitSizedFile(dir, baseline);

    std::printf("platform: %s (%s), decode limit %d MiB, load average before: %s\n", platform.c_str(),
                QGuiApplication::platformName().toUtf8().constData(), PLIX_DECODE_LIMIT_MB, loadAverage().c_str());
    if (::chdir("/") != 0) die("cannot enter /");
    LiveViewer::Options o;
    o.readAheadBytes = 0;
    LiveViewer v(o);
    app.target = &v.window.mainWindow();
    for (const Case& c : cases) runCase(v, dir.file(c.name), c.name);
    runCase(v, dir.file("limit_file_size"), "limit_file_size");
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
