#pragma once
// An animation whose frames, delays and play count a test sets. Each frame is
// a picture of one colour; frames complete at once, or when the test lets them.
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "platform/picture.h"

namespace plix::test {

class FakeAnimation : public IAnimation {
public:
    struct FakeFrame {
        std::uint32_t argb;
        int delayMs;
    };
    // frames[0] is the first frame, the one a decoder hands over as the picture.
    FakeAnimation(std::vector<FakeFrame> frames, int plays, int width = 40, int height = 30);

    // The first frame, as the decoder's picture; made anew once none holds it.
    PicturePtr first();
    // Held: a frame completes only at release().
    void hold(bool held = true) { held_ = held; }
    // Completes the oldest frame asked for; false when none is waiting.
    bool release();
    // The frame at index reads as damaged.
    void damage(int index) { damaged_.insert(index); }

    int frameCount() const override { return static_cast<int>(drawn_.size()); }
    int plays() const override { return plays_; }
    int firstDelayMs() const override { return drawn_[0].delayMs; }
    Ticket frame(int index, FrameDone done) override;
    void cancel(Ticket ticket) override;

    // Frames made by this animation that something still holds.
    int framesAlive() const;
    std::size_t waiting() const { return waiting_.size(); }
    std::vector<int> asked;  // every index asked for, in order
    int cancels = 0;

private:
    struct Waiting {
        Ticket ticket;
        int index;
        FrameDone done;
    };
    PicturePtr make(int index);
    void complete(int index, const FrameDone& done);
    std::vector<FakeFrame> drawn_;
    int plays_;
    int width_, height_;
    bool held_ = false;
    std::deque<Waiting> waiting_;
    std::set<int> damaged_;
    std::vector<std::weak_ptr<const Picture>> made_;
    std::weak_ptr<const Picture> first_;
    Ticket lastTicket_ = 0;
};

}  // namespace plix::test
