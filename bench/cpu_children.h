#pragma once
// What the CPU benchmarks share: children of the benchmark program, each a
// window of its own in a role named on its command line, that say "ready"
// once their start-up is over and end on SIGTERM; and a process's CPU time
// read from /proc while it runs.
#include <QSocketNotifier>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench_window.h"

namespace plix::bench {

// Quits the event loop on SIGTERM, through a pipe the loop watches (no polling).
class QuitOnTerm {
public:
    QuitOnTerm() {
        if (::pipe(fds_) != 0) die("pipe");
        writeEnd() = fds_[1];
        struct sigaction sa{};
        sa.sa_handler = [](int) {
            const char c = 'q';
            [[maybe_unused]] const ssize_t n = ::write(writeEnd(), &c, 1);
        };
        ::sigaction(SIGTERM, &sa, nullptr);
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    }

private:
    static int& writeEnd() {
        static int fd = -1;
        return fd;
    }
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

inline void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

// CPU seconds of a process so far: user + system of all its threads, from
// /proc/<pid>/stat (clock ticks), and from the threads' schedstat (ns).
struct Cpu {
    double statSeconds = 0;
    double schedSeconds = 0;
};

inline Cpu cpuOf(pid_t pid) {
    Cpu c;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return c;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    c.statSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = ::opendir(tasks.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream sched(tasks + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (sched >> ns) c.schedSeconds += static_cast<double>(ns) / 1e9;
        }
        ::closedir(d);
    }
    return c;
}

// A child of this program in the given role, its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string role;

    explicit Child(const std::string& r) : role(r) {
        pid = spawnSelf({"--child=" + role}, out);
        if (pid < 0) die("cannot start the " + role + " child");
        const pid_t p = pid;
        cleanup_ = Cleanups::get().add([p] { stopChild(p); });
    }
    ~Child() {
        Cleanups::get().remove(cleanup_);
        stopChild(pid);
        if (out >= 0) ::close(out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line the child prints, waiting up to timeoutMs.
    std::string readLine(int timeoutMs) {
        std::string line;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    // Ends the child (SIGTERM), reaps it, and returns what it printed last.
    std::string finish() {
        ::kill(pid, SIGTERM);
        const std::string last = readLine(10'000);
        int status = 0;
        if (!reap(pid, 10'000, &status)) stopChild(pid);
        pid = -1;
        return last;
    }

private:
    int cleanup_ = 0;
};

// The options of a CPU benchmark: --seconds=N for the parent (at least 1,
// default 60), --child=ROLE for one of its children.
struct CpuBenchOptions {
    int seconds = 60;
    std::string role;  // empty: the parent
};

inline CpuBenchOptions cpuBenchOptions(int argc, char** argv) {
    CpuBenchOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) o.seconds = std::max(std::stoi(a.substr(10)), 1);
        else if (a.rfind("--child=", 0) == 0) o.role = a.substr(8);
        else die("unknown option " + a);
    }
    return o;
}

}  // namespace plix::bench
