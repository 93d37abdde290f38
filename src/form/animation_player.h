#pragma once
// Plays an animated picture in a picture view: each frame stays for its
// delay, the next one is decoded while the one before is on show, and the
// frames run as often as the file asks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "controls/controls.h"
#include "platform/memory_budget.h"
#include "platform/picture.h"
#include "platform/scheduler.h"

namespace plix {

// Single-threaded: every call and every frame the animation hands over runs
// on the window's thread.
//
// An animation whose frames all fit in kKeptFramesBytes, and in what the
// memory budget's other holders leave, keeps each frame as it comes: every
// frame is decoded once, and the plays after the first show the frames kept.
// Any other streams them: at most three frames are held at any time, the
// first one (kept to start over without decoding it again), the one on show
// and the next one, decoded or on its way. The budget's holder kHolder takes
// the frames kept, or three frames while streaming.
class AnimationPlayer {
public:
    static constexpr const char* kHolder = MemoryBudget::kAnimation;
    static constexpr std::size_t kKeptFramesBytes = std::size_t(64) << 20;

    // Without a budget, the frames always stream and nothing is counted.
    AnimationPlayer(IScheduler& clock, PictureView& view);
    AnimationPlayer(IScheduler& clock, PictureView& view, MemoryBudget& budget);
    ~AnimationPlayer();
    AnimationPlayer(const AnimationPlayer&) = delete;
    AnimationPlayer& operator=(const AnimationPlayer&) = delete;

    // The view shows `first`, the animation's first frame, from now on: the
    // frames after it follow. Whatever played before stops; no animation
    // leaves the picture still.
    void play(PicturePtr first, AnimationPtr animation);
    // Stops at the frame on show and drops the decode under way.
    void stop();
    // The frames take this ratio from now on (they come at the first
    // frame's otherwise), those kept too; their pixels stay as they are.
    // The frame on show is the view's to change.
    void setPixelRatio(double ratio);
    bool playing() const { return animation_ != nullptr; }
    int frameOnShow() const { return shown_; }
    bool keepsFrames() const { return keeping_; }

private:
    // Where the frame after the one on show stands.
    struct Idle {};  // none is coming: nothing plays, or the next is still to be asked for
    struct Waiting {  // asked for, its time not come yet
        int index = 0;
        IAnimation::Ticket ticket = 0;  // once frame() has returned
    };
    struct Ready {  // decoded, waiting for its time
        int index = 0;
        Frame frame;
    };
    struct Late {  // its time has come before the frame did: shown as soon as it arrives
        int index = 0;
        IAnimation::Ticket ticket = 0;
    };
    using Next = std::variant<Idle, Waiting, Ready, Late>;

    void hold(const Picture& first);
    void prepare(int index);
    void request(int index);
    void arrived(std::uint64_t run, std::optional<Frame> frame);
    void due();
    void showFrame(int index, Frame frame);
    void stopKeeping();  // stops at the frame on show, which frameOnShow() goes on naming
    void wait(int delayMs);
    void stopTimer();

    IScheduler& clock_;
    PictureView& view_;
    MemoryBudget* budget_ = nullptr;
    bool keeping_ = false;
    std::vector<Frame> kept_;  // by index, while keeping: the frames come so far
    AnimationPtr animation_;
    PicturePtr first_;
    double ratio_ = 1.0;   // every frame's
    int shown_ = 0;        // the index of the frame on show
    int playsBegun_ = 0;   // how often frame 0 went on show
    Next next_;
    IScheduler::TimerId timer_ = 0;
    std::uint64_t run_ = 0;  // which play() the frames on their way belong to
};

}  // namespace plix
