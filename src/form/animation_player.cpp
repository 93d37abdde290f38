#include "animation_player.h"

#include <algorithm>
#include <utility>

namespace plix {

namespace {
// The ticket of a frame on its way, 0 when none is.
template <class Next>
IAnimation::Ticket ticketOf(const Next& next) {
    return std::visit([](const auto& n) -> IAnimation::Ticket {
        if constexpr (requires { n.ticket; }) return n.ticket;
        else return 0;
    }, next);
}
}  // namespace

AnimationPlayer::AnimationPlayer(IScheduler& clock, PictureView& view) : clock_(clock), view_(view) {}

AnimationPlayer::AnimationPlayer(IScheduler& clock, PictureView& view, MemoryBudget& budget)
    : clock_(clock), view_(view), budget_(&budget) {}

AnimationPlayer::~AnimationPlayer() { stop(); }

void AnimationPlayer::play(PicturePtr first, AnimationPtr animation) {
    stop();
    if (!animation || !first || animation->frameCount() < 2) return;
    animation_ = std::move(animation);
    first_ = std::move(first);
    ratio_ = first_->pixelRatio();
    hold(*first_);
    showFrame(0, Frame{first_, animation_->firstDelayMs()});
}

// Whether the frames are kept, and what the budget counts for them: every
// frame's screen costs what the first one does.
void AnimationPlayer::hold(const Picture& first) {
    if (!budget_) return;
    const std::size_t frame = std::size_t(std::max(first.width(), 0)) * std::size_t(std::max(first.height(), 0)) * 4;
    const std::size_t all = frame * std::size_t(animation_->frameCount() - 1);
    const std::size_t others = budget_->held() - std::min(budget_->held(), budget_->heldBy(kHolder) +
                                                                            budget_->heldBy(MemoryBudget::kReadAhead) +
                                                                            budget_->heldBy(MemoryBudget::kSpares));
    const std::size_t room = budget_->total() - std::min(budget_->total(), others);
    keeping_ = all <= kKeptFramesBytes && all <= room;
    if (keeping_) kept_.assign(std::size_t(animation_->frameCount()), Frame{});
    budget_->hold(kHolder, keeping_ ? all : 3 * frame);
}

void AnimationPlayer::stop() {
    ++run_;
    stopTimer();
    if (const IAnimation::Ticket ticket = ticketOf(next_); animation_ && ticket != 0) animation_->cancel(ticket);
    animation_.reset();
    first_.reset();
    next_ = Idle{};
    shown_ = playsBegun_ = 0;
    keeping_ = false;
    kept_.clear();
    if (budget_) budget_->hold(kHolder, 0);
}

void AnimationPlayer::setPixelRatio(double ratio) {
    if (!animation_) return;
    ratio_ = ratio;
    first_ = withPixelRatio(first_, ratio);
    for (Frame& f : kept_) f.picture = withPixelRatio(f.picture, ratio);
    if (auto* ready = std::get_if<Ready>(&next_)) ready->frame.picture = withPixelRatio(ready->frame.picture, ratio);
}

void AnimationPlayer::stopKeeping() {
    const int last = shown_;
    stop();
    shown_ = last;
}

// Puts the frame on show, then makes ready the one after it: the first frame
// is at hand, any other is asked for. After the last frame of the last play
// nothing follows, and the frame stays.
void AnimationPlayer::showFrame(int index, Frame frame) {
    frame.picture = withPixelRatio(std::move(frame.picture), ratio_);
    if (keeping_) kept_[std::size_t(index)] = frame;
    if (view_.picture() != frame.picture) view_.setPicture(std::move(frame.picture));
    shown_ = index;
    next_ = Idle{};
    if (index == 0) ++playsBegun_;
    const int count = animation_->frameCount();
    const int plays = animation_->plays();
    if (index == count - 1 && plays != 0 && playsBegun_ >= plays) {
        stopKeeping();
        return;
    }
    wait(shownDelayMs(frame.delayMs));
    prepare(index == count - 1 ? 0 : index + 1);
}

// The frame at index made ready: the first one and the frames kept are at
// hand, any other is asked for.
void AnimationPlayer::prepare(int index) {
    if (index == 0) {
        next_ = Ready{0, Frame{first_, animation_->firstDelayMs()}};
        return;
    }
    if (keeping_ && kept_[std::size_t(index)].picture) {
        next_ = Ready{index, kept_[std::size_t(index)]};
        return;
    }
    request(index);
}

void AnimationPlayer::request(int index) {
    next_ = Waiting{index, 0};
    const std::uint64_t run = run_;
    const IAnimation::Ticket ticket =
        animation_->frame(index, [this, run](std::optional<Frame> f) { arrived(run, std::move(f)); });
    // A frame at hand arrived inside frame(): nothing is left to cancel.
    if (auto* waiting = std::get_if<Waiting>(&next_); waiting && run == run_) waiting->ticket = ticket;
}

// A damaged frame ends the animation on the frame before it.
void AnimationPlayer::arrived(std::uint64_t run, std::optional<Frame> frame) {
    if (run != run_) return;
    int index = 0;
    const bool late = std::holds_alternative<Late>(next_);
    if (const auto* waiting = std::get_if<Waiting>(&next_)) index = waiting->index;
    else if (late) index = std::get<Late>(next_).index;
    else return;  // nothing was asked for
    next_ = Idle{};
    if (!frame || !frame->picture) {
        stopKeeping();
        return;
    }
    if (late)
        showFrame(index, std::move(*frame));
    else
        next_ = Ready{index, std::move(*frame)};
}

void AnimationPlayer::due() {
    stopTimer();
    if (auto* waiting = std::get_if<Waiting>(&next_)) {
        next_ = Late{waiting->index, waiting->ticket};
        return;
    }
    auto* ready = std::get_if<Ready>(&next_);
    if (!ready) return;
    Ready r = std::move(*ready);
    next_ = Idle{};
    showFrame(r.index, std::move(r.frame));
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
