/*
 * Runs file system queries on pool threads and returns each result to the window's thread. A query
 * first registers its answer with replies_, which yields the ticket, then queues a call in lanes_,
 * which decides when a thread of pool_ may run it. The finished call replies under its ticket with
 * a function that passes the value to the stored answer. One dropped flag, shared by the
 * registered answer and the queued call, carries a cancellation across threads.
 */
#include "file_workers.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "paths.h"

namespace plix {

namespace {
// Threads kept however long they stay idle; those above end after a while.
constexpr int kThreadsKept = 4;
constexpr std::chrono::seconds kIdleEnd{10};
}  // namespace

// A folder that exists but cannot be listed gives folder true with entries nullopt; isFolder is
// asked only when listing fails.
FolderListing readFolderWith(const IFileSystem& fs, const std::string& folder) {
    FolderListing listing;
    listing.entries = fs.list(folder);
    listing.folder = listing.entries.has_value() || fs.isFolder(folder);
    return listing;
}

// The lanes' start function uses pool_, so pool_ has to be declared before lanes_ in the class. It
// holds the pool weakly because jobs in the pool keep the lanes' state, and so this function,
// alive.
FileWorkers::FileWorkers(const IFileSystem& fs, IScheduler& windowThread, int maxThreads)
    : fs_(fs), replies_(windowThread),
      pool_(std::make_shared<WorkerPool>(WorkerPool::growing(kThreadsKept, std::max(maxThreads, 1), kIdleEnd))),
      lanes_(std::make_shared<FileLanes>(
          [pool = std::weak_ptr<WorkerPool>(pool_)](std::function<void()> job) {
              if (const auto p = pool.lock()) p->push(std::move(job), WorkerPool::Priority::First);
          },
          fs.mountPoints())) {}

FileWorkers::~FileWorkers() {
    replies_.end();  // nothing is posted from now on
    // Flags are set before the lanes are cleared, so a thread finishing a call meanwhile skips
    // these queries instead of starting them.
    const auto waiting = replies_.takeAll();
    for (const auto& [ticket, w] : waiting) *w.dropped = true;
    lanes_->clear();
    pool_->close();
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
    // The cast is unchecked: T must be exactly the type await stored the answer with.
    return [value = std::move(value)](auto& waiting) mutable {
        (*std::static_pointer_cast<IFileQueries::Answer<T>>(waiting.done))(std::move(value));
    };
}
}  // namespace

template <class T, class Call>
IFileQueries::Ticket FileWorkers::ask(const std::string& path, Call call, Answer<T> done) {
    std::shared_ptr<std::atomic<bool>> dropped;
    const Ticket ticket = await<T>(std::move(done), dropped);
    // The job captures no this, only what it needs to outlast the object. The flag is tested
    // before the call to spare the file system, and again after it because the query may be
    // cancelled during a slow read.
    lanes_->add({path, false, [ticket, dropped, call = std::move(call), &fs = fs_, to = replies_.sender()] {
                     if (*dropped) return;
                     T value = call(fs);
                     if (!*dropped) to.reply(ticket, handOver(std::move(value)));
                 }, dropped});
    return ticket;
}

// There is no ticket here, so cancel cannot reach this call; the caller drops it through the flag
// it passed in.
void FileWorkers::run(const std::string& path, std::function<void()> call, std::shared_ptr<std::atomic<bool>> dropped) {
    lanes_->add({path, false, [call = std::move(call), dropped] {
                     if (!*dropped) call();
                 }, dropped});
}

IFileQueries::Ticket FileWorkers::readFolder(const std::string& folder, Answer<FolderListing> done) {
    return ask<FolderListing>(folder, [folder](const IFileSystem& fs) { return readFolderWith(fs, folder); }, std::move(done));
}

IFileQueries::Ticket FileWorkers::stamp(const std::string& path, Answer<std::optional<FileStamp>> done) {
    return ask<std::optional<FileStamp>>(path, [path](const IFileSystem& fs) { return fs.stamp(path); }, std::move(done));
}

// The volume list reads the mount table: the lanes take the mounts it finds.
IFileQueries::Ticket FileWorkers::volumes(Answer<std::vector<Volume>> done) {
    // An empty path lies under no mount point, so it falls to lane "/", where calls sharing that
    // path run one at a time. The mounts are set before the answer is sent, so queries made from
    // the answer already use them.
    return ask<std::vector<Volume>>("", [lanes = std::weak_ptr<FileLanes>(lanes_)](const IFileSystem& fs) {
        if (const auto l = lanes.lock()) l->setMountPoints(fs.mountPoints());
        return fs.volumes();
    }, std::move(done));
}

IFileQueries::Ticket FileWorkers::startingPlace(Answer<StartingPlace> done) {
    return ask<StartingPlace>("", [lanes = std::weak_ptr<FileLanes>(lanes_)](const IFileSystem& fs) {
        if (const auto l = lanes.lock()) l->setMountPoints(fs.mountPoints());
        return StartingPlace{fs.volumes(), fs.workingFolder()};
    }, std::move(done));
}

// The times are read by up to kTimesAtOnce workers at once, each taking the
// next file still to read; once all have ended they are handed over.
IFileQueries::Ticket FileWorkers::modifiedTimes(std::vector<std::string> paths, Answer<Times> done) {
    struct Batch {
        std::vector<std::string> paths;
        Times times;
        std::atomic<std::size_t> next{0};
    };
    std::shared_ptr<std::atomic<bool>> dropped;
    const Ticket ticket = await<Times>(std::move(done), dropped);
    auto batch = std::make_shared<Batch>();
    // Sized before paths is moved away; each reader then writes only its own slot, without a lock.
    batch->times.resize(paths.size());
    batch->paths = std::move(paths);
    const int width = std::max(1, static_cast<int>(std::min<std::size_t>(kTimesAtOnce, batch->paths.size())));
    // The first file's folder picks the lane for the whole batch; an empty batch uses "/" and
    // answers with no times.
    const std::string folder = batch->paths.empty() ? std::string("/") : folderOfPath(batch->paths.front());
    lanes_->add({folder, true, [ticket, dropped, batch, width, pool = std::weak_ptr<WorkerPool>(pool_), &fs = fs_,
                                to = replies_.sender()] {
                     const auto read = [&] {
                         for (;;) {
                             if (*dropped) break;
                             // Each index goes to one reader: with 3 files and 2 readers, 0 to 2
                             // are read, and 3 and 4 end the loops.
                             const std::size_t i = batch->next++;
                             if (i >= batch->paths.size()) break;
                             batch->times[i] = fs.modifiedTime(batch->paths[i]);
                         }
                     };
                     if (const auto p = pool.lock()) p->together(width - 1, read);
                     else read();
                     if (!*dropped) to.reply(ticket, handOver(std::move(batch->times)));
                 }, dropped});
    return ticket;
}

void FileWorkers::cancel(Ticket ticket) {
    // A waiting call is discarded by its lane, a batch stops before its next file, and a single
    // read under way finishes but sends nothing.
    if (const std::optional<Waiting> w = replies_.take(ticket)) *w->dropped = true;
}

int FileWorkers::threads() const { return pool_->threads(); }

}  // namespace plix
