#pragma once
// What the benchmarks beside other viewers share, whatever window system they
// drive: the tinted pictures (hue 30 degrees apart, so a small block of the
// screen tells which one shows) and the folders and fresh copies made of
// them, djpeg beside the viewers, the statistics, and the options. Free of
// Xlib and of Wayland.
#include <cmath>

#include "bench_window.h"

namespace plix::bench {

constexpr int kTints = 12;

// ---------------------------------------------------------------- the pictures

inline QImage tinted(int index, unsigned seed, int width = 4000, int height = 3000) {
    QImage image = photoLike(width, height, seed);
    const QColor tint = QColor::fromHsv((index % kTints) * 30, 200, 200);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-24, 24);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The tint, shaded by the photo's light and given grain: both change
            // all three channels alike, so the hue stays the tint's while the
            // JPEG coder gets a photo's amount of detail.
            const int light = qGray(line[x]), g = grain(rng);
            auto channel = [&](int c) { return std::clamp(c * (160 + light / 2) / 288 + g, 0, 255); };
            line[x] = qRgb(channel(tint.red()), channel(tint.green()), channel(tint.blue()));
        }
    }
    return image;
}

// Which tint a block's mean colour shows: the hue's bin of 30 degrees; grey
// and dark blocks are none (-1).
inline int tintOf(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx < 40 || mx - mn < 40) return -1;
    double h = 0;
    if (mx == r) h = std::fmod((g - b) / (mx - mn), 6.0);
    else if (mx == g) h = (b - r) / (mx - mn) + 2;
    else h = (r - g) / (mx - mn) + 4;
    h *= 60;
    if (h < 0) h += 360;
    return int(std::lround(h / 30.0)) % kTints;
}

// The names of count pictures in folder: p000.jpg ...
inline std::vector<std::string> filesOf(const std::string& folder, int count) {
    std::vector<std::string> out;
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/p%03d.jpg", i);
        out.push_back(folder + name);
    }
    return out;
}

// count pictures p000.jpg ... in folder, picture i of tint i % 12.
inline void makeFolder(const std::string& folder, int count, const std::vector<std::string>& originals) {
    std::filesystem::create_directories(folder);
    const std::vector<std::string> files = filesOf(folder, count);
    for (int i = 0; i < count; ++i) copyFile(originals[std::size_t(i % kTints)], files[std::size_t(i)]);
}

// A copy of the file under a name used once, in a folder of its own.
inline std::string freshCopy(const std::string& scratch, const std::string& original, const std::string& tag) {
    static int serial = 0;
    const std::string folder = scratch + "/" + tag + "-" + std::to_string(++serial);
    std::filesystem::create_directories(folder);
    const std::string to = folder + "/photo" + std::to_string(serial) + ".jpg";
    copyFile(original, to);
    return to;
}

inline std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// ---------------------------------------------------------------- beside

// djpeg's whole decode of the file to /dev/null, as a child process.
inline double djpegMs(const std::string& file) {
    const auto t0 = Clock::now();
    const pid_t pid = spawn({"djpeg", "-outfile", "/dev/null", file});
    int status = 0;
    if (pid < 0 || !reap(pid, 30'000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("djpeg failed (Debian's libjpeg-turbo-progs installs it)");
    return msBetween(t0, Clock::now());
}

inline bool installed(const std::string& tool) {
    const pid_t p = spawn({"sh", "-c", "command -v " + tool});
    int st = 0;
    return p > 0 && reap(p, 5000, &st) && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A line of the process's /proc status in KiB ("VmRSS", "VmHWM"), 0 when gone.
inline long statusKiB(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

inline long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS"); }

// Bytes the process has read so far (rchar), -1 when gone.
inline long rcharOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// ---------------------------------------------------------------- statistics

// The p-th percentile, the nearest rank; nan when there is none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size() - 1) + 0.5))];
}

// Of the figures there are (nan: none that ran).
inline double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline const char* verdict(double mine, double goal) { return mine <= goal ? "met" : "NOT MET"; }

// ---------------------------------------------------------------- options

// The value of --name=VALUE, or fallback.
inline std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--" + name + "=", 0) == 0) return argv[i] + name.size() + 3;
    return fallback;
}

}  // namespace plix::bench
