#include "qt_loader.h"

#include <QRunnable>

namespace plix::qt {

struct QtPictureLoader::Job {
    std::string path;
    Done done;
    std::atomic<bool> cancelled{false};
};

QtPictureLoader::QtPictureLoader(IPictureDecoder& decoder, IScheduler& windowThread, int workers)
    : decoder_(decoder), windowThread_(windowThread) {
    pool_.setMaxThreadCount(workers);
}

QtPictureLoader::~QtPictureLoader() {
    {
        std::lock_guard<std::mutex> lock(jobs_->mutex);
        for (auto& [ticket, job] : jobs_->started) job->cancelled = true;
        jobs_->started.clear();
    }
    pool_.clear();
    pool_.waitForDone();
}

IPictureLoader::Ticket QtPictureLoader::load(const std::string& path, Done done) {
    auto job = std::make_shared<Job>();
    job->path = path;
    job->done = std::move(done);
    Ticket ticket = 0;
    {
        std::lock_guard<std::mutex> lock(jobs_->mutex);
        ticket = ++jobs_->lastTicket;
        jobs_->started[ticket] = job;
    }
    pool_.start([this, job, ticket, jobs = jobs_] {
        if (job->cancelled) return;
        DecodeResult result = decoder_.decodeFile(job->path);
        windowThread_.post([job, ticket, jobs, result = std::move(result)]() mutable {
            {
                std::lock_guard<std::mutex> lock(jobs->mutex);
                jobs->started.erase(ticket);
            }
            if (!job->cancelled) job->done(std::move(result));
        });
    });
    return ticket;
}

void QtPictureLoader::cancel(Ticket ticket) {
    std::lock_guard<std::mutex> lock(jobs_->mutex);
    auto it = jobs_->started.find(ticket);
    if (it == jobs_->started.end()) return;
    it->second->cancelled = true;
    jobs_->started.erase(it);
}

}  // namespace plix::qt
