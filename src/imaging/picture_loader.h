#pragma once
// Decodes picture files on worker threads and hands each result to the
// window's thread through the scheduler's post. Each load opens its file
// once: the part shown first, decoded alone beside the whole, and the whole
// read it through the same buffered source. An animated picture's frames
// are then read on the same workers, from the file the loader opened: the
// frames first (a frame is due at its time; a picture can wait for the one
// decode under way). The workers are a worker pool's, `workers` wide. Given
// where files are opened (the file lanes), a load's file is opened there
// first, and its decodes queued for the workers once it is open, so that a
// file system that does not answer holds a few of its lane's threads and
// none of the workers.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "decoder.h"
#include "platform/picture.h"
#include "platform/replies.h"
#include "platform/scheduler.h"
#include "platform/worker_pool.h"

namespace plix::imaging {

class PictureLoader : public IPictureLoader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeBound{5000};

    // Runs a call that reads the file at a path on a thread of its own
    // choosing, unless `dropped` is true by then (the file lanes').
    using FileCalls = std::function<void(const std::string& path, std::function<void()> call,
                                         std::shared_ptr<std::atomic<bool>> dropped)>;

    // timeBound: how long one file may take on its worker before it fails
    // with "took too long". The decoder's pixel pool keeps spare memory only
    // while decodes are queued or under way from then on. `files`: where the
    // files are opened, before their decodes are queued for the workers
    // (none: on the workers, as they decode).
    PictureLoader(Decoder& decoder, IScheduler& windowThread, int workers = 2,
                  std::chrono::milliseconds timeBound = kDefaultTimeBound, FileCalls files = nullptr);
    // Cancels every decode; a decode under way ends at its next read. A
    // frame under way is read to its end unless its animation has gone (the
    // viewer lets its animations go first); the animations handed out read
    // no frame after this, and their requests are never answered. Those
    // under way are waited for as the worker pool's end waits: a worker
    // stuck in the kernel is left to end on its own, and the decoder given
    // outlives it (so does an open stuck where files are opened; one not
    // begun is dropped).
    ~PictureLoader() override;
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    using IPictureLoader::load;
    // A part is handed over through the same post as the result, before it.
    Ticket load(const std::string& path, const std::optional<FirstPart>& first, Part part, Done done) override;
    // A first part alone (read ahead) of a file kept whole as it is read
    // comes with the file's bytes kept (DecodeResult::kept), for the decode
    // of its whole to read here.
    Ticket loadKept(const std::string& path, const KeptFilePtr& kept, const std::optional<FirstPart>& first, Part part,
                    Done done) override;
    void cancel(Ticket ticket) override;

    struct Work;
    struct DecodeQueue;
    struct OneOpen;
    // A ticket whose done has not run, as the window's thread keeps it.
    struct Waiting {
        std::shared_ptr<Work> job;
        Part part;
        Done done;
        std::shared_ptr<Work> partJob;  // the decode of its part alone, if any
        std::shared_ptr<std::atomic<bool>> opening;  // true: its file's open, not begun, is not wanted
    };

private:
    std::shared_ptr<Work> newWork(const std::string& path, const std::optional<FirstPart>& first);
    void queue(const std::vector<std::shared_ptr<Work>>& jobs);

    Decoder& decoder_;
    Replies<Waiting> replies_;
    // Shared with the workers, which may outlive the loader.
    std::shared_ptr<DecodeQueue> decodes_;
    std::shared_ptr<WorkerPool> pool_;
    FileCalls files_;
};

}  // namespace plix::imaging
