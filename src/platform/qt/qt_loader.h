#pragma once
// Decodes picture files on worker threads and hands each result to the
// window's thread through the scheduler.
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/picture.h"
#include "platform/scheduler.h"

namespace plix::qt {

class QtPictureLoader : public IPictureLoader {
public:
    // decoder.decodeFile must be safe to call from several threads at once.
    QtPictureLoader(IPictureDecoder& decoder, IScheduler& windowThread, int workers = 2);
    ~QtPictureLoader() override;
    QtPictureLoader(const QtPictureLoader&) = delete;
    QtPictureLoader& operator=(const QtPictureLoader&) = delete;

    Ticket load(const std::string& path, Done done) override;
    void cancel(Ticket ticket) override;

private:
    struct Job;
    // Shared with the results on their way to the window's thread, which may
    // arrive after the loader has gone.
    struct Jobs {
        std::mutex mutex;
        std::map<Ticket, std::shared_ptr<Job>> started;  // not yet handed over
        Ticket lastTicket = 0;
    };
    IPictureDecoder& decoder_;
    IScheduler& windowThread_;
    std::shared_ptr<Jobs> jobs_ = std::make_shared<Jobs>();
    QThreadPool pool_;
};

}  // namespace plix::qt
