#pragma once
// Plays an animated picture in a picture view: each frame stays for its
// delay, the next one is decoded while the one before is on show, and the
// frames run as often as the file asks.
#include <cstdint>
#include <optional>

#include "platform/controls.h"
#include "platform/picture.h"
#include "platform/scheduler.h"

namespace plix {

// Single-threaded: every call and every frame the animation hands over runs
// on the window's thread. At most three frames are held at any time: the
// first one (kept to start over without decoding it again), the one on show
// and the next one, decoded or on its way.
class AnimationPlayer {
public:
    AnimationPlayer(IScheduler& clock, PictureView& view);
    ~AnimationPlayer();
    AnimationPlayer(const AnimationPlayer&) = delete;
    AnimationPlayer& operator=(const AnimationPlayer&) = delete;

    // The view shows `first`, the animation's first frame, from now on: the
    // frames after it follow. Whatever played before stops; no animation
    // leaves the picture still.
    void play(PicturePtr first, AnimationPtr animation);
    // Stops at the frame on show and drops the decode under way.
    void stop();
    bool playing() const { return animation_ != nullptr; }
    int frameOnShow() const { return shown_; }

private:
    void request(int index);
    void arrived(std::uint64_t run, std::optional<Frame> frame);
    void due();
    void show(int index, Frame frame);
    void wait(int delayMs);
    void stopTimer();

    IScheduler& clock_;
    PictureView& view_;
    AnimationPtr animation_;
    PicturePtr first_;
    int shown_ = 0;        // the index of the frame on show
    int playsBegun_ = 0;   // how often frame 0 went on show
    std::optional<Frame> next_;  // decoded, waiting for its time
    int nextIndex_ = 0;
    bool asked_ = false;   // a frame is on its way
    bool late_ = false;    // its time has come before the frame did
    IAnimation::Ticket ticket_ = 0;
    IScheduler::TimerId timer_ = 0;
    std::uint64_t run_ = 0;  // which play() the frames on their way belong to
};

}  // namespace plix
