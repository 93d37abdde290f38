#pragma once
// Decodes picture files on worker threads and hands each result to the
// window's thread through the scheduler's post. An animated picture's frames
// are then read on the same workers, from the file the loader opened.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "decoder.h"
#include "platform/picture.h"
#include "platform/scheduler.h"
#include "work_queue.h"

namespace plix::imaging {

class PictureLoader : public IPictureLoader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeBound{5000};

    // timeBound: how long one file may take on its worker before it fails
    // with "took too long". The decoder's pixel pool keeps spare memory only
    // while decodes are queued or under way from then on.
    PictureLoader(Decoder& decoder, IScheduler& windowThread, int workers = 2,
                  std::chrono::milliseconds timeBound = kDefaultTimeBound);
    // Cancels every decode; a decode under way ends at its next read. A
    // frame under way is read to its end unless its animation has gone (the
    // viewer lets its animations go first); the animations handed out read
    // no frame after this, and their requests are never answered.
    ~PictureLoader() override;
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    using IPictureLoader::load;
    // A part is handed over through the same post as the result, before it.
    Ticket load(const std::string& path, const std::optional<FirstPart>& first, Part part, Done done) override;
    void cancel(Ticket ticket) override;

private:
    struct Work;
    struct Shared;
    void decodeNext();
    std::shared_ptr<Work> newWork(const std::string& path, const std::optional<FirstPart>& first);
    void drop(const std::shared_ptr<Work>& job);
    void decodePart(const std::shared_ptr<Work>& job);
    void handOverPart(const std::shared_ptr<Work>& job, PicturePtr part);
    void finish(const std::shared_ptr<Work>& job, DecodeResult result);

    Decoder& decoder_;
    IScheduler& windowThread_;
    const std::chrono::milliseconds timeBound_;
    // Shared with the results on their way to the window's thread, which may
    // arrive after the loader has gone.
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<WorkQueue> queue_;
    std::vector<std::jthread> workers_;
};

}  // namespace plix::imaging
