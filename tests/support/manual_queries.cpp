/*
 * Turns each query into a text and a closure that reads the file system and hands the result over.
 * All five go through put(), which numbers the query, logs its text and either runs the closure on
 * the spot or queues it. A queued closure runs from answer() or answerAll(), so it reports the
 * file system as it stands then, not as it was when asked. cancel() drops a queued closure unrun.
 */
#include "manual_queries.h"

#include <utility>

#include "platform/file_workers.h"

namespace plix::test {

IFileQueries::Ticket ManualFileQueries::put(std::string what, std::function<void()> run) {
    const Ticket ticket = ++lastTicket_;
    asked.push_back(what);
    // Not held, the answer arrives before put() returns, so the caller hears it before it has the
    // ticket.
    if (held_) holding_.push_back({ticket, std::move(what), std::move(run)});
    else run();
    return ticket;
}

std::vector<std::string> ManualFileQueries::pending() const {
    std::vector<std::string> out;
    for (const Held& h : holding_) out.push_back(h.what);
    return out;
}

bool ManualFileQueries::answer(const std::string& described) {
    for (auto it = holding_.begin(); it != holding_.end(); ++it) {
        // A prefix match: "stamp /a" also takes "stamp /a/b" if that was asked earlier.
        if (it->what.compare(0, described.size(), described) != 0) continue;
        // Taken out of the queue before it runs, since the answer may ask or cancel queries and so
        // invalidate the iterator.
        const std::function<void()> run = std::move(it->run);
        holding_.erase(it);
        run();
        return true;
    }
    return false;
}

void ManualFileQueries::answerAll() {
    while (answer()) {
    }
}

void ManualFileQueries::cancel(Ticket ticket) {
    // A ticket already answered or never given changes nothing, the count included.
    for (auto it = holding_.begin(); it != holding_.end(); ++it)
        if (it->ticket == ticket) {
            holding_.erase(it);
            ++cancelled_;
            return;
        }
}

IFileQueries::Ticket ManualFileQueries::readFolder(const std::string& folder, Answer<FolderListing> done) {
    return put("folder " + folder, [this, folder, done = std::move(done)] { done(readFolderWith(fs_, folder)); });
}

IFileQueries::Ticket ManualFileQueries::modifiedTimes(std::vector<std::string> paths, Answer<Times> done) {
    std::string what = "times " + std::to_string(paths.size());
    return put(std::move(what), [this, paths = std::move(paths), done = std::move(done)] {
        Times times;
        times.reserve(paths.size());
        // One entry for each path, in the order asked, so the receiver can match them by position.
        for (const std::string& p : paths) times.push_back(fs_.modifiedTime(p));
        done(std::move(times));
    });
}

IFileQueries::Ticket ManualFileQueries::stamp(const std::string& path, Answer<std::optional<FileStamp>> done) {
    return put("stamp " + path, [this, path, done = std::move(done)] { done(fs_.stamp(path)); });
}

IFileQueries::Ticket ManualFileQueries::volumes(Answer<std::vector<Volume>> done) {
    return put("volumes", [this, done = std::move(done)] { done(fs_.volumes()); });
}

IFileQueries::Ticket ManualFileQueries::startingPlace(Answer<StartingPlace> done) {
    return put("start", [this, done = std::move(done)] { done(StartingPlace{fs_.volumes(), fs_.workingFolder()}); });
}

}  // namespace plix::test
