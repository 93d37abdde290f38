#pragma once
// The file queries answered on worker threads, over a file system whose calls
// may take long or never return (a far or a dead network share). The answers
// come back through the scheduler's post.
//
// Each file system is a lane of its own (FileLanes): at most one call in
// flight on a file, and a few on a file system, the single queries (a folder,
// a stamp) taken before the reading of times; the calls beyond wait in their
// lane without a thread and are dropped there once cancelled, so a dead share
// holds no more threads however many pictures are asked of it, and the other
// file systems go on. The modification times of a folder's files are read
// many at a time, one such reading in flight on a file system. At the end the
// calls not yet made are dropped and a worker stuck in a call is left to end
// on its own (WorkerPool's end).
#include <atomic>
#include <memory>

#include "file_lanes.h"
#include "file_queries.h"
#include "replies.h"
#include "scheduler.h"
#include "worker_pool.h"

namespace plix {

class FileWorkers : public IFileQueries {
public:
    // How many modification times are read at once.
    static constexpr int kTimesAtOnce = 32;
    static constexpr int kDefaultMaxThreads = 64;

    // `fs` and `windowThread` outlive every call made: a worker stuck in a
    // call when the file workers go is left to end on its own.
    FileWorkers(const IFileSystem& fs, IScheduler& windowThread, int maxThreads = kDefaultMaxThreads);
    // Drops every answer and every call not yet made.
    ~FileWorkers() override;
    FileWorkers(const FileWorkers&) = delete;
    FileWorkers& operator=(const FileWorkers&) = delete;

    Ticket readFolder(const std::string& folder, Answer<FolderListing> done) override;
    Ticket modifiedTimes(std::vector<std::string> paths, Answer<Times> done) override;
    Ticket stamp(const std::string& path, Answer<std::optional<FileStamp>> done) override;
    Ticket volumes(Answer<std::vector<Volume>> done) override;
    Ticket startingPlace(Answer<StartingPlace> done) override;
    void cancel(Ticket ticket) override;
    // Runs `call`, which reads the file at path, in that file system's lane
    // as the queries are (at most one call in flight on a file, a few on a
    // file system; the rest wait, and are dropped once `dropped` is true).
    void run(const std::string& path, std::function<void()> call, std::shared_ptr<std::atomic<bool>> dropped);

    // How many worker threads there are now (for tests).
    int threads() const;

private:
    // An answer awaited: the Answer<T> of its query, and whether the calls
    // still to make for it are dropped (shared with those calls).
    struct Waiting {
        std::shared_ptr<void> done;
        std::shared_ptr<std::atomic<bool>> dropped;
    };
    template <class T>
    Ticket await(Answer<T> done, std::shared_ptr<std::atomic<bool>>& dropped);
    template <class T, class Call>
    Ticket ask(const std::string& path, Call call, Answer<T> done);

    const IFileSystem& fs_;
    Replies<Waiting> replies_;
    std::shared_ptr<WorkerPool> pool_;
    std::shared_ptr<FileLanes> lanes_;
};

// Reads what a folder holds with the calls of `fs`: its entries, and only when
// they cannot be read, whether it is a folder at all.
FolderListing readFolderWith(const IFileSystem& fs, const std::string& folder);

}  // namespace plix
