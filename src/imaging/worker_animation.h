#pragma once
// An animation whose frames are read from a frame source on the loader's
// workers (ahead of the decodes queued there), one request after the other,
// and handed to the window's thread through the scheduler's post.
//
// The window's thread never waits for a frame: frame(), cancel() and the
// destructor only mark what is wanted, under a lock no read is made under,
// and tell a read under way to stop at its next read. A frame read after its
// request was cancelled, or after the animation went, is dropped.
#include <memory>

#include "picture_reader.h"
#include "platform/picture.h"
#include "platform/replies.h"
#include "platform/scheduler.h"
#include "platform/worker_pool.h"

namespace plix::imaging {

class WorkerAnimation : public IAnimation {
public:
    // A request made once the workers have closed is dropped: its `done` never runs.
    WorkerAnimation(std::shared_ptr<IFrameSource> frames, std::shared_ptr<WorkerPool> workers, IScheduler& windowThread);
    ~WorkerAnimation() override;
    WorkerAnimation(const WorkerAnimation&) = delete;
    WorkerAnimation& operator=(const WorkerAnimation&) = delete;

    int frameCount() const override { return frameCount_; }
    int plays() const override { return plays_; }
    int firstDelayMs() const override { return firstDelayMs_; }
    Ticket frame(int index, FrameDone done) override;
    void cancel(Ticket ticket) override;

    struct FrameQueue;
    // A request asked for, neither cancelled nor handed over.
    struct Wanted {
        std::shared_ptr<DecodeStop> stop;
        FrameDone done;  // stays with the window's thread, so that whatever it holds is released there
    };

private:
    static void run(FrameQueue& queue);

    Replies<Wanted> replies_;
    std::shared_ptr<FrameQueue> queue_;
    std::shared_ptr<WorkerPool> workers_;
    const int frameCount_, plays_, firstDelayMs_;
};

}  // namespace plix::imaging
