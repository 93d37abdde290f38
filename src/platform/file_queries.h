#pragma once
// The file system as the window's thread asks it: every query is answered
// elsewhere and the answer comes back on the window's thread, so that a slow
// share never holds the window and a dead one never stops it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filesystem.h"

namespace plix {

// What reading a folder found.
struct FolderListing {
    bool folder = false;  // the path names a folder (links followed)
    // Its entries, in no particular order; nullopt when it is no folder or
    // cannot be read.
    std::optional<std::vector<DirEntry>> entries;
};

// Where the viewer starts: the volumes to pick from and the working folder.
struct StartingPlace {
    std::vector<Volume> volumes;
    std::string workingFolder;
};

class IFileQueries {
public:
    using Ticket = std::uint64_t;
    template <class T>
    using Answer = std::function<void(T)>;
    using Times = std::vector<std::optional<FileTime>>;

    virtual ~IFileQueries() = default;
    // Each query's answer runs once, on the window's thread, unless its ticket
    // is cancelled before. Queries that run elsewhere hand their answers over
    // through the scheduler's post; a test's may answer inside the call
    // itself, before the ticket is returned.
    virtual Ticket readFolder(const std::string& folder, Answer<FolderListing> done) = 0;
    // The modification times of the files, in the order given; nullopt for a
    // file that has gone or cannot be queried.
    virtual Ticket modifiedTimes(std::vector<std::string> paths, Answer<Times> done) = 0;
    virtual Ticket stamp(const std::string& path, Answer<std::optional<FileStamp>> done) = 0;
    virtual Ticket volumes(Answer<std::vector<Volume>> done) = 0;
    virtual Ticket startingPlace(Answer<StartingPlace> done) = 0;
    // Nobody waits for that answer any more: it will not run, and the calls
    // not yet made for it are not made. Unknown or answered tickets are ignored.
    virtual void cancel(Ticket ticket) = 0;
};

}  // namespace plix
