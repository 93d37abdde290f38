// An animated GIF as the loader hands it over: its first picture and its
// frames from the one file the loader opened, the frames read on the loader's
// workers; the window's thread never waits for a frame, however large.
// Waits are for events, with a deadline.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "form/animation_player.h"
#include "imaging/decoder.h"
#include "support/plain_decoder.h"
#include "imaging/gif_reader.h"
#include "imaging/picture_loader.h"
#include "imaging/worker_animation.h"
#include "controls/controls.h"
#include "platform/posix_filesystem.h"
#include "support/fakes.h"
#include "support/gif_maker.h"
#include "support/post_box.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

using namespace plix;
using namespace plix::test;
using Clock = std::chrono::steady_clock;

namespace {

using test::write;

// Three frames of a colour each over the whole screen.
std::vector<std::uint8_t> colours(int w, int h, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    GifRecipe s;
    s.width = w;
    s.height = h;
    s.frames = {gifFill(s, a), gifFill(s, b), gifFill(s, c)};
    return makeGif(s);
}

// The frames of the GIF in `source` read from its start, each width x height,
// from a pool that keeps one frame's block spare, as the GIF reader's pool of
// an animation does.
std::shared_ptr<imaging::GifFrames> framesFromStart(const std::shared_ptr<const imaging::ByteSource>& source, int width,
                                                    int height) {
    const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
    auto pool = std::make_shared<imaging::PixelPool>((frameBytes + 4095) / 4096 * 4096, 64 * 1024);
    return std::make_shared<imaging::GifFrames>(source, imaging::readGifLayout(*source),
                                                std::make_unique<imaging::GifFrameDecoder>(*source, pool), 0, width,
                                                height, std::make_shared<imaging::PixelPictures>(), 1.0);
}

// The window's thread: this one, running what the workers post while it waits.
struct Window {
    PostBox posts;
    test::PlainDecoder decoder;
    imaging::PictureLoader loader{decoder, posts};

    DecodeResult load(const std::string& path) {
        std::optional<DecodeResult> result;
        loader.load(path, [&result](DecodeResult r) { result = std::move(r); });
        EXPECT_TRUE(posts.runUntil([&] { return result.has_value(); })) << "the load never ended";
        return result.value_or(DecodeResult::failed("never loaded"));
    }
    std::optional<Frame> frame(IAnimation& a, int index) {
        std::optional<std::optional<Frame>> got;
        a.frame(index, [&got](std::optional<Frame> f) { got = std::move(f); });
        EXPECT_TRUE(posts.runUntil([&] { return got.has_value(); })) << "frame " << index << " was never handed over";
        return got.value_or(std::nullopt);
    }
};

TEST(GifPath, TheLoaderAloneTellsAnAnimationFromTheBytesItRead) {
    TempDir dir("gif-path");
    Window w;
    GifRecipe still;
    still.width = 6;
    still.height = 4;
    still.frames = {gifFill(still, 2)};
    const DecodeResult one = w.load(write(dir.file("still.gif"), makeGif(still)));
    ASSERT_EQ(one.state, DecodeState::Loaded) << one.error;
    EXPECT_FALSE(one.animation);
    EXPECT_EQ(one.picture->pixel(5, 3), kGifPalette[2]);

    const DecodeResult three = w.load(write(dir.file("three.gif"), colours(6, 4, 1, 2, 3)));
    ASSERT_EQ(three.state, DecodeState::Loaded) << three.error;
    ASSERT_TRUE(three.animation);
    EXPECT_EQ(three.animation->frameCount(), 3);
    EXPECT_EQ(three.picture->pixel(0, 0), kGifPalette[1]) << "the first frame is the picture";
    for (int i : {1, 2}) {
        const std::optional<Frame> f = w.frame(*three.animation, i);
        ASSERT_TRUE(f && f->picture);
        EXPECT_EQ(f->picture->pixel(5, 3), kGifPalette[1 + i]) << "frame " << i;
    }
}

// The file renamed over after the load: the animation keeps reading the file
// the loader opened and stamped, never the one the path names now.
TEST(GifPath, FramesComeFromTheFileTheStampIsOfNotTheOneAtThePathNow) {
    TempDir dir("gif-path");
    const std::string path = write(dir.file("a.gif"), colours(8, 8, 1, 2, 3));
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    Window w;
    const DecodeResult loaded = w.load(path);
    ASSERT_EQ(loaded.state, DecodeState::Loaded) << loaded.error;
    ASSERT_TRUE(loaded.animation);
    EXPECT_EQ(loaded.stamp, stampOf(before));

    ASSERT_EQ(std::rename(write(dir.file("new.gif"), colours(8, 8, 3, 0, 0)).c_str(), path.c_str()), 0);
    for (int round = 0; round < 2; ++round)  // played twice: the second starts the file over
        for (int i : {1, 2}) {
            const std::optional<Frame> f = w.frame(*loaded.animation, i);
            ASSERT_TRUE(f && f->picture);
            EXPECT_EQ(f->picture->pixel(4, 4), kGifPalette[1 + i]) << "round " << round << ", frame " << i;
        }
    const DecodeResult now = w.load(path);
    ASSERT_EQ(now.state, DecodeState::Loaded);
    EXPECT_EQ(now.picture->pixel(4, 4), kGifPalette[3]);
    EXPECT_NE(now.stamp, loaded.stamp);
}

// Tells when a read has begun, then reads as the GIF's own frames do.
class Watched : public imaging::IFrameSource {
public:
    explicit Watched(std::shared_ptr<imaging::IFrameSource> frames) : frames_(std::move(frames)) {}
    int frameCount() const override { return frames_->frameCount(); }
    int plays() const override { return frames_->plays(); }
    int firstDelayMs() const override { return frames_->firstDelayMs(); }
    std::optional<Frame> read(int index, const imaging::DecodeStop& stop) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++begun_;
        }
        wake_.notify_all();
        return frames_->read(index, stop);
    }
    bool waitBegun(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, PostBox::kDeadline, [&] { return begun_ >= n; });
    }

private:
    std::shared_ptr<imaging::IFrameSource> frames_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int begun_ = 0;
};

// One worker, as the loader runs its own.
struct Workers {
    std::shared_ptr<WorkerPool> queue = std::make_shared<WorkerPool>(WorkerPool::serial());
    ~Workers() { queue->close(); }
};

// A GIF of 3000 x 3000 noise: a frame takes a good while to decode, longer
// still under the sanitizers.
const std::vector<std::uint8_t>& largeGif() {
    static const std::vector<std::uint8_t> bytes = [] {
        GifRecipe s;
        s.width = s.height = 3000;
        std::uint32_t seed = 5;
        for (int f = 0; f < 3; ++f) s.frames.push_back(gifNoise(0, 0, s.width, s.height, seed));
        return makeGif(s);
    }();
    return bytes;
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Stopping the player (as every open does), cancelling the frame, or letting
// the animation go while its frame decodes returns well before the frame
// could have been decoded, and that frame is never handed over.
TEST(GifPath, StopCancelAndDestructionNeverWaitForAFrameUnderWay) {
    const std::vector<std::uint8_t>& bytes = largeGif();
    auto source = std::make_shared<imaging::MemoryBytes>(bytes.data(), bytes.size());
    enum class Way { PlayerStops, Cancel, LastReferenceGoes };
    for (const Way way : {Way::PlayerStops, Way::Cancel, Way::LastReferenceGoes}) {
        SCOPED_TRACE(int(way));
        Workers workers;
        PostBox window;
        auto frames = std::make_shared<Watched>(framesFromStart(source, 3000, 3000));
        auto animation = std::make_shared<imaging::WorkerAnimation>(frames, workers.queue, window);

        // A whole frame read (the first two, from the file's start), for the measure.
        bool came = false;
        const auto asked = Clock::now();
        animation->frame(1, [&came](std::optional<Frame> f) { came = f.has_value(); });
        ASSERT_TRUE(window.runUntil([&] { return came; }));
        const double wholeMs = msSince(asked);

        // Asked again: the file starts over, two frames to decode.
        VirtualClock clock;
        PictureView view("Image1", nullptr);
        AnimationPlayer player(clock, view);
        int handed = 0;
        IAnimation::Ticket ticket = 0;
        const PicturePtr first = std::make_shared<SolidPicture>(3000, 3000);
        if (way == Way::PlayerStops) player.play(first, animation);
        else ticket = animation->frame(1, [&handed](std::optional<Frame>) { ++handed; });
        ASSERT_TRUE(frames->waitBegun(2));
        const auto t0 = Clock::now();
        switch (way) {
        case Way::PlayerStops: player.stop(); break;
        case Way::Cancel: animation->cancel(ticket); break;
        case Way::LastReferenceGoes: animation.reset(); break;
        }
        const double tookMs = msSince(t0);
        EXPECT_LT(tookMs, wholeMs / 4) << "a whole frame takes " << wholeMs << " ms";
        frames.reset();
        window.runUntil([] { return false; }, std::chrono::milliseconds(int(wholeMs)));
        EXPECT_EQ(handed, 0);
        EXPECT_EQ(view.picture(), way == Way::PlayerStops ? first : nullptr) << "no frame after the stop";
    }
}

}  // namespace
