#include "animation_player.h"

#include <utility>

namespace plix {

AnimationPlayer::AnimationPlayer(IScheduler& clock, PictureView& view) : clock_(clock), view_(view) {}

AnimationPlayer::~AnimationPlayer() { stop(); }

void AnimationPlayer::play(PicturePtr first, AnimationPtr animation) {
    stop();
    if (!animation || !first || animation->frameCount() < 2) return;
    animation_ = std::move(animation);
    first_ = std::move(first);
    show(0, Frame{first_, animation_->firstDelayMs()});
}

void AnimationPlayer::stop() {
    ++run_;
    stopTimer();
    if (animation_ && asked_ && ticket_ != 0) animation_->cancel(ticket_);
    animation_.reset();
    first_.reset();
    next_.reset();
    asked_ = late_ = false;
    ticket_ = 0;
    shown_ = playsBegun_ = 0;
}

// Puts the frame on show, then makes ready the one after it: the first frame
// is at hand, any other is asked for. After the last frame of the last play
// nothing follows, and the frame stays.
void AnimationPlayer::show(int index, Frame frame) {
    if (view_.picture() != frame.picture) view_.setPicture(std::move(frame.picture));
    shown_ = index;
    late_ = false;
    if (index == 0) ++playsBegun_;
    const int count = animation_->frameCount();
    const int plays = animation_->plays();
    if (index == count - 1 && plays != 0 && playsBegun_ >= plays) {
        const int last = shown_;
        stop();
        shown_ = last;
        return;
    }
    wait(shownDelayMs(frame.delayMs));
    if (index == count - 1) {
        nextIndex_ = 0;
        next_ = Frame{first_, animation_->firstDelayMs()};
    } else {
        request(index + 1);
    }
}

void AnimationPlayer::request(int index) {
    nextIndex_ = index;
    asked_ = true;
    const std::uint64_t run = run_;
    const IAnimation::Ticket ticket =
        animation_->frame(index, [this, run](std::optional<Frame> f) { arrived(run, std::move(f)); });
    // A frame at hand arrived inside frame(): nothing is left to cancel.
    if (asked_ && run == run_) ticket_ = ticket;
}

// A damaged frame ends the animation on the frame before it.
void AnimationPlayer::arrived(std::uint64_t run, std::optional<Frame> frame) {
    if (run != run_) return;
    asked_ = false;
    ticket_ = 0;
    if (!frame || !frame->picture) {
        const int last = shown_;
        stop();
        shown_ = last;
        return;
    }
    if (late_) {
        show(nextIndex_, std::move(*frame));
        return;
    }
    next_ = std::move(*frame);
}

void AnimationPlayer::due() {
    stopTimer();
    if (!next_) {
        late_ = true;  // shown as soon as it arrives
        return;
    }
    Frame frame = std::move(*next_);
    next_.reset();
    show(nextIndex_, std::move(frame));
}

void AnimationPlayer::wait(int delayMs) {
    stopTimer();
    timer_ = clock_.start(delayMs, [this] { due(); });
}

void AnimationPlayer::stopTimer() {
    if (timer_ != 0) clock_.stop(timer_);
    timer_ = 0;
}

}  // namespace plix
