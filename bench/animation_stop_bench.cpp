// How long the window's thread is held when it steps off a large animation:
// a 6000 x 6000 GIF of noise, loaded through the picture loader as the viewer
// loads it, a frame asked for, and while that frame decodes on a worker the
// window cancels it (as AnimationPlayer::stop does on every open) or lets the
// animation go. Printed: each call's time on the window's thread, beside the
// time one whole frame takes.
//
//   animation_stop_bench [--rounds=N]   (5)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/picture_loader.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "support/gif_maker.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 6000;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The window's thread: this one, running what the workers post when told to.
class Window : public plix::IScheduler {
public:
    TimerId start(int, std::function<void()>) override { return 0; }
    void stop(TimerId) override {}
    void setInterval(TimerId, int) override {}
    void post(std::function<void()> task) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // Runs what is posted until ready() or 60 s have passed.
    bool runUntil(const std::function<bool()>& ready) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

std::string writeGif(const plix::test::TempDir& dir) {
    plix::test::GifRecipe s;
    s.width = s.height = kSide;
    s.loops = 0;
    std::uint32_t seed = 1;
    for (int f = 0; f < 3; ++f) s.frames.push_back(plix::test::gifNoise(0, 0, kSide, kSide, seed));
    const std::vector<std::uint8_t> bytes = plix::test::makeGif(s);
    const std::string path = dir.file("large.gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %8.2f ms   largest %8.2f ms\n", what, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    plix::test::TempDir dir("stop-bench");
    const std::string path = writeGif(dir);
    Window window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    plix::imaging::PictureLoader loader(decoder, window);
    std::optional<plix::DecodeResult> loaded;
    loader.load(path, [&loaded](plix::DecodeResult r) { loaded = std::move(r); });
    if (!window.runUntil([&] { return loaded.has_value(); }) || !loaded->animation) {
        std::fprintf(stderr, "the GIF did not load as an animation: %s\n", loaded ? loaded->error.c_str() : "no result");
        return 1;
    }
    plix::AnimationPtr animation = loaded->animation;

    std::vector<double> whole, cancel, destroy;
    for (int r = 0; r < rounds; ++r) {
        // One whole frame, for comparison (asking for frame 1 again starts the file over).
        bool came = false;
        const auto asked = Clock::now();
        animation->frame(1, [&came](std::optional<plix::Frame>) { came = true; });
        if (!window.runUntil([&] { return came; })) return 1;
        whole.push_back(msSince(asked));

        // Cancelled a little after it was asked for, while it decodes.
        const auto ticket = animation->frame(1, [](std::optional<plix::Frame>) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto t0 = Clock::now();
        animation->cancel(ticket);
        cancel.push_back(msSince(t0));

        // The animation released while its frame decodes; then loaded afresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        animation->frame(1, [](std::optional<plix::Frame>) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto t1 = Clock::now();
        animation.reset();
        loaded->animation.reset();
        destroy.push_back(msSince(t1));
        loaded.reset();
        loader.load(path, [&loaded](plix::DecodeResult res) { loaded = std::move(res); });
        if (!window.runUntil([&] { return loaded.has_value(); }) || !loaded->animation) return 1;
        animation = loaded->animation;
    }
    std::printf("%d x %d GIF of noise, %d rounds\n", kSide, kSide, rounds);
    print("one whole frame (asked -> handed)", whole);
    print("cancel() while a frame decodes", cancel);
    print("last reference released meanwhile", destroy);
    return 0;
}
