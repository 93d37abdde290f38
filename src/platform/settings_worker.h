#pragma once
// The settings read and written on a thread of their own, in the order asked,
// the answers handed to the window's thread through the scheduler's post. A
// save that waits (a held lock, a slow or dead home folder) holds up only the
// calls behind it, never the window; a later save of the same section that
// comes while one is still waiting to be made takes its place. A save that
// fails hands its reason back the same way, to the `failed` it was given. The
// thread is a serial worker pool's.
#include <chrono>
#include <functional>
#include <memory>

#include "replies.h"
#include "scheduler.h"
#include "services.h"
#include "worker_pool.h"

namespace plix {

class SettingsWorker : public ISettings {
public:
    // `store` and `windowThread` outlive every call made: a call stuck in the
    // store when the worker goes is left to end on its own.
    SettingsWorker(ISettingsStore& store, IScheduler& windowThread);
    // Drops the answers not yet given; a save under way is finished.
    ~SettingsWorker() override;
    SettingsWorker(const SettingsWorker&) = delete;
    SettingsWorker& operator=(const SettingsWorker&) = delete;

    void read(const std::string& app, const std::string& section, Keys keys, Done done) override;
    void write(const std::string& app, const std::string& section, SettingsEntries entries,
               Failed failed) override;

    // Waits, at most `most`, for the saves asked for to be made: for the end
    // of the program, once its window has gone. False when one is still
    // waiting then.
    bool finish(std::chrono::milliseconds most);

    struct Calls;

private:
    std::shared_ptr<Calls> calls_;  // with the worker
    Replies<Done> replies_;
    WorkerPool pool_;
};

}  // namespace plix
