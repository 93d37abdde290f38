/*
 * Answers frame requests either inside frame() itself or, while held, from a queue that release()
 * empties oldest first and cancel() can take from. Both routes end in complete(), which makes a
 * new picture or reports a damaged frame as no value. Pictures are remembered only through weak
 * pointers, so the count of living frames shows what callers still hold.
 */
#include "fake_animation.h"

#include <algorithm>

#include "support/fakes.h"

namespace plix::test {

FakeAnimation::FakeAnimation(std::vector<FakeFrame> frames, int plays, int width, int height)
    : drawn_(std::move(frames)), plays_(plays), width_(width), height_(height) {}

PicturePtr FakeAnimation::make(int index) {
    auto p = std::make_shared<const SolidPicture>(width_, height_, drawn_[std::size_t(index)].argb);
    made_.push_back(p);
    return p;
}

PicturePtr FakeAnimation::first() {
    if (PicturePtr p = first_.lock()) return p;
    PicturePtr p = make(0);
    first_ = p;
    return p;
}

IAnimation::Ticket FakeAnimation::frame(int index, FrameDone done) {
    asked.push_back(index);
    const Ticket ticket = ++lastTicket_;
    // When not held, the callback runs before the caller has received its ticket.
    if (held_)
        waiting_.push_back({ticket, index, std::move(done)});
    else
        complete(index, done);
    return ticket;
}

void FakeAnimation::complete(int index, const FrameDone& done) {
    if (damaged_.count(index)) {
        done(std::nullopt);
        return;
    }
    done(Frame{make(index), drawn_[std::size_t(index)].delayMs});
}

bool FakeAnimation::release() {
    if (waiting_.empty()) return false;
    // Taken off the queue before completing, since the callback may ask for another frame and
    // change the queue.
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    complete(w.index, w.done);
    return true;
}

void FakeAnimation::cancel(Ticket ticket) {
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [ticket](const Waiting& w) { return w.ticket == ticket; });
    if (it == waiting_.end()) return;
    waiting_.erase(it);
    ++cancels;
}

int FakeAnimation::framesAlive() const {
    return static_cast<int>(std::count_if(made_.begin(), made_.end(), [](const auto& w) { return !w.expired(); }));
}

}  // namespace plix::test
