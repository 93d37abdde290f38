#include "file_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace plix {

namespace {
using Dropped = std::atomic<bool>;
// Threads kept however long they stay idle; those above end after a while.
constexpr int kThreadsKept = 4;
constexpr std::chrono::seconds kIdleEnd{10};
}  // namespace

struct FileWorkers::Shared {
    using Job = std::function<void(const std::shared_ptr<Shared>&)>;
    Shared(const IFileSystem& f, IScheduler& w, int most) : fs(f), window(w), maxThreads(std::max(most, 1)) {}

    const IFileSystem& fs;
    IScheduler& window;
    const int maxThreads;

    // Shared with the workers, under the mutex.
    std::mutex mutex;
    std::condition_variable wake, ended;
    std::deque<Job> single, times;  // calls not yet made; single ones first
    int threads = 0, idle = 0;
    bool closed = false;

    // The window's thread's own: the answers still awaited.
    struct Waiting {
        std::shared_ptr<void> done;  // the Answer<T> of the query
        std::shared_ptr<Dropped> dropped;
    };
    std::map<Ticket, Waiting> waiting;
    Ticket lastTicket = 0;
};

namespace {

using Shared = FileWorkers::Shared;

void work(std::shared_ptr<Shared> s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        if (s->closed) break;
        auto& queue = !s->single.empty() ? s->single : s->times;
        if (!queue.empty()) {
            Shared::Job job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            job(s);
            job = nullptr;  // what it holds goes before the lock is taken again
            lock.lock();
            continue;
        }
        ++s->idle;
        const bool woken = s->wake.wait_for(lock, kIdleEnd, [&] {
            return s->closed || !s->single.empty() || !s->times.empty();
        });
        --s->idle;
        if (!woken && s->threads > kThreadsKept) break;
    }
    --s->threads;
    s->ended.notify_all();
}

void push(const std::shared_ptr<Shared>& s, Shared::Job job, bool single) {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->closed) return;
    (single ? s->single : s->times).push_back(std::move(job));
    const std::size_t queued = s->single.size() + s->times.size();
    // Every call queued has a worker to make it, unless the limit is reached:
    // one stuck on a dead share holds up nothing else.
    if (queued > static_cast<std::size_t>(s->idle) && s->threads < s->maxThreads) {
        ++s->threads;
        std::thread(work, s).detach();
    }
    s->wake.notify_one();
}

template <class T>
void answer(const std::shared_ptr<Shared>& s, IFileQueries::Ticket ticket, T value) {
    // Under the lock, so that nothing is posted once the file workers have gone.
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->closed) return;
    s->window.post([s, ticket, value = std::move(value)]() mutable {
        const auto it = s->waiting.find(ticket);
        if (it == s->waiting.end()) return;  // cancelled meanwhile
        const auto done = std::static_pointer_cast<IFileQueries::Answer<T>>(it->second.done);
        s->waiting.erase(it);
        (*done)(std::move(value));
    });
}

}  // namespace

FolderListing readFolderWith(const IFileSystem& fs, const std::string& folder) {
    FolderListing listing;
    listing.entries = fs.list(folder);
    listing.folder = listing.entries.has_value() || fs.isFolder(folder);
    return listing;
}

FileWorkers::FileWorkers(const IFileSystem& fs, IScheduler& windowThread, int maxThreads)
    : shared_(std::make_shared<Shared>(fs, windowThread, maxThreads)) {}

FileWorkers::~FileWorkers() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    shared_->single.clear();
    shared_->times.clear();
    shared_->wake.notify_all();
    for (auto& [ticket, w] : shared_->waiting) *w.dropped = true;
    // The workers end as soon as the calls they are in return; one stuck in
    // the kernel is not waited for long.
    shared_->ended.wait_for(lock, std::chrono::seconds(2), [this] { return shared_->threads == 0; });
    lock.unlock();
    shared_->waiting.clear();
}

template <class T, class Call>
IFileQueries::Ticket FileWorkers::ask(Call call, Answer<T> done) {
    const Ticket ticket = ++shared_->lastTicket;
    auto dropped = std::make_shared<Dropped>(false);
    shared_->waiting[ticket] = {std::make_shared<Answer<T>>(std::move(done)), dropped};
    push(shared_, [ticket, dropped, call = std::move(call)](const std::shared_ptr<Shared>& s) {
        if (*dropped) return;
        T value = call(s->fs);
        if (!*dropped) answer(s, ticket, std::move(value));
    }, true);
    return ticket;
}

IFileQueries::Ticket FileWorkers::readFolder(const std::string& folder, Answer<FolderListing> done) {
    return ask<FolderListing>([folder](const IFileSystem& fs) { return readFolderWith(fs, folder); }, std::move(done));
}

IFileQueries::Ticket FileWorkers::stamp(const std::string& path, Answer<std::optional<FileStamp>> done) {
    return ask<std::optional<FileStamp>>([path](const IFileSystem& fs) { return fs.stamp(path); }, std::move(done));
}

IFileQueries::Ticket FileWorkers::volumes(Answer<std::vector<Volume>> done) {
    return ask<std::vector<Volume>>([](const IFileSystem& fs) { return fs.volumes(); }, std::move(done));
}

IFileQueries::Ticket FileWorkers::startingPlace(Answer<StartingPlace> done) {
    return ask<StartingPlace>([](const IFileSystem& fs) { return StartingPlace{fs.volumes(), fs.workingFolder()}; },
                              std::move(done));
}

// The times are read by up to kTimesAtOnce workers at once, each taking the
// next file still to read; the last to finish hands them all over.
IFileQueries::Ticket FileWorkers::modifiedTimes(std::vector<std::string> paths, Answer<Times> done) {
    struct Batch {
        std::vector<std::string> paths;
        Times times;
        std::atomic<std::size_t> next{0};
        std::atomic<int> running{0};
    };
    const Ticket ticket = ++shared_->lastTicket;
    auto dropped = std::make_shared<Dropped>(false);
    shared_->waiting[ticket] = {std::make_shared<Answer<Times>>(std::move(done)), dropped};
    auto batch = std::make_shared<Batch>();
    batch->times.resize(paths.size());
    batch->paths = std::move(paths);
    const int lanes = std::max(1, static_cast<int>(std::min<std::size_t>(kTimesAtOnce, batch->paths.size())));
    batch->running = lanes;
    for (int lane = 0; lane < lanes; ++lane)
        push(shared_, [ticket, dropped, batch](const std::shared_ptr<Shared>& s) {
            for (;;) {
                if (*dropped) break;
                const std::size_t i = batch->next++;
                if (i >= batch->paths.size()) break;
                batch->times[i] = s->fs.modifiedTime(batch->paths[i]);
            }
            if (--batch->running == 0 && !*dropped) answer(s, ticket, std::move(batch->times));
        }, false);
    return ticket;
}

void FileWorkers::cancel(Ticket ticket) {
    const auto it = shared_->waiting.find(ticket);
    if (it == shared_->waiting.end()) return;
    *it->second.dropped = true;
    shared_->waiting.erase(it);
}

int FileWorkers::threads() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->threads;
}

}  // namespace plix
