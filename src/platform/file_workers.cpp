#include "file_workers.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace plix {

namespace {
// Threads kept however long they stay idle; those above end after a while.
constexpr int kThreadsKept = 4;
constexpr std::chrono::seconds kIdleEnd{10};
}  // namespace

FolderListing readFolderWith(const IFileSystem& fs, const std::string& folder) {
    FolderListing listing;
    listing.entries = fs.list(folder);
    listing.folder = listing.entries.has_value() || fs.isFolder(folder);
    return listing;
}

FileWorkers::FileWorkers(const IFileSystem& fs, IScheduler& windowThread, int maxThreads)
    : fs_(fs), replies_(windowThread), pool_(WorkerPool::growing(kThreadsKept, std::max(maxThreads, 1), kIdleEnd)) {}

FileWorkers::~FileWorkers() {
    replies_.end();  // nothing is posted from now on
    const auto waiting = replies_.takeAll();
    for (const auto& [ticket, w] : waiting) *w.dropped = true;
    pool_.close();
}

template <class T>
IFileQueries::Ticket FileWorkers::await(Answer<T> done, std::shared_ptr<std::atomic<bool>>& dropped) {
    dropped = std::make_shared<std::atomic<bool>>(false);
    return replies_.add({std::make_shared<Answer<T>>(std::move(done)), dropped});
}

namespace {
// What hands the value to the query's answer on the window's thread.
template <class T>
auto handOver(T value) {
    return [value = std::move(value)](auto& waiting) mutable {
        (*std::static_pointer_cast<IFileQueries::Answer<T>>(waiting.done))(std::move(value));
    };
}
}  // namespace

template <class T, class Call>
IFileQueries::Ticket FileWorkers::ask(Call call, Answer<T> done) {
    std::shared_ptr<std::atomic<bool>> dropped;
    const Ticket ticket = await<T>(std::move(done), dropped);
    pool_.push([ticket, dropped, call = std::move(call), &fs = fs_, to = replies_.sender()] {
        if (*dropped) return;
        T value = call(fs);
        if (!*dropped) to.reply(ticket, handOver(std::move(value)));
    }, WorkerPool::Priority::First);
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
    std::shared_ptr<std::atomic<bool>> dropped;
    const Ticket ticket = await<Times>(std::move(done), dropped);
    auto batch = std::make_shared<Batch>();
    batch->times.resize(paths.size());
    batch->paths = std::move(paths);
    const int lanes = std::max(1, static_cast<int>(std::min<std::size_t>(kTimesAtOnce, batch->paths.size())));
    batch->running = lanes;
    for (int lane = 0; lane < lanes; ++lane)
        pool_.push([ticket, dropped, batch, &fs = fs_, to = replies_.sender()] {
            for (;;) {
                if (*dropped) break;
                const std::size_t i = batch->next++;
                if (i >= batch->paths.size()) break;
                batch->times[i] = fs.modifiedTime(batch->paths[i]);
            }
            if (--batch->running == 0 && !*dropped) to.reply(ticket, handOver(std::move(batch->times)));
        });
    return ticket;
}

void FileWorkers::cancel(Ticket ticket) {
    if (const std::optional<Waiting> w = replies_.take(ticket)) *w->dropped = true;
}

int FileWorkers::threads() const { return pool_.threads(); }

}  // namespace plix
