#pragma once
// Decodes picture files on worker threads and hands each result to the
// window's thread through the scheduler's post.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/picture.h"
#include "platform/scheduler.h"
#include "qt_decoder.h"

namespace plix::qt {

class QtPictureLoader : public IPictureLoader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeBound{5000};

    // timeBound: how long one file may take on its worker before it fails
    // with "took too long". The decoder's pixel pool keeps spare memory only
    // while decodes are queued or under way from then on.
    QtPictureLoader(QtDecoder& decoder, IScheduler& windowThread, int workers = 2,
                    std::chrono::milliseconds timeBound = kDefaultTimeBound);
    // Cancels every decode; a decode under way ends at its next read.
    ~QtPictureLoader() override;
    QtPictureLoader(const QtPictureLoader&) = delete;
    QtPictureLoader& operator=(const QtPictureLoader&) = delete;

    Ticket load(const std::string& path, Done done) override;
    void cancel(Ticket ticket) override;

private:
    struct Work;
    struct Shared;
    void work();
    void finish(const std::shared_ptr<Work>& job, DecodeResult result);

    QtDecoder& decoder_;
    IScheduler& windowThread_;
    const std::chrono::milliseconds timeBound_;
    // Shared with the results on their way to the window's thread, which may
    // arrive after the loader has gone.
    std::shared_ptr<Shared> shared_;
    std::vector<std::jthread> workers_;
};

}  // namespace plix::qt
