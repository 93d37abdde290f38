#pragma once
// The file queries answered on worker threads, over a file system whose calls
// may take long or never return (a far or a dead network share). The answers
// come back through the scheduler's post.
//
// Every call runs on a worker of its own choosing: a worker is started
// whenever a call would otherwise wait for one, up to a limit, so that a call
// stuck on a dead share holds up nothing but itself. The modification times of
// a folder's files are read many at a time, and a single query (a folder, a
// stamp) is taken before the times still to read.
#include <memory>

#include "file_queries.h"
#include "scheduler.h"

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

    // How many worker threads there are now (for tests).
    int threads() const;

    struct Shared;

private:
    template <class T, class Call>
    Ticket ask(Call call, Answer<T> done);
    std::shared_ptr<Shared> shared_;
};

// Reads what a folder holds with the calls of `fs`: its entries, and only when
// they cannot be read, whether it is a folder at all.
FolderListing readFolderWith(const IFileSystem& fs, const std::string& folder);

}  // namespace plix
