#pragma once
// The file queries of the tests: answered at once, inside the call, by a
// file system of the test's choosing; or, while held, only when the test
// says, the calls themselves made then (so that a query dropped before is
// seen never to have made them).
#include <functional>
#include <string>
#include <vector>

#include "platform/file_queries.h"
#include "platform/filesystem.h"

namespace plix::test {

class ManualFileQueries : public IFileQueries {
public:
    explicit ManualFileQueries(const IFileSystem& fs) : fs_(fs) {}

    void hold(bool held = true) { held_ = held; }
    // The queries held, oldest first, each as "folder <path>", "times <n>",
    // "stamp <path>", "volumes" or "start".
    std::vector<std::string> pending() const;
    // Answers the oldest held query that starts so (any, when empty); false
    // when there is none.
    bool answer(const std::string& described = "");
    // Answers every query held, those asked meanwhile included.
    void answerAll();
    int cancelled() const { return cancelled_; }
    // What the tests' queries asked for, in order, described as pending() does.
    std::vector<std::string> asked;

    Ticket readFolder(const std::string& folder, Answer<FolderListing> done) override;
    Ticket modifiedTimes(std::vector<std::string> paths, Answer<Times> done) override;
    Ticket stamp(const std::string& path, Answer<std::optional<FileStamp>> done) override;
    Ticket volumes(Answer<std::vector<Volume>> done) override;
    Ticket startingPlace(Answer<StartingPlace> done) override;
    void cancel(Ticket ticket) override;

private:
    struct Held {
        Ticket ticket;
        std::string what;
        std::function<void()> run;  // makes the calls and answers
    };
    Ticket put(std::string what, std::function<void()> run);
    const IFileSystem& fs_;
    bool held_ = false;
    std::vector<Held> holding_;
    Ticket lastTicket_ = 0;
    int cancelled_ = 0;
};

}  // namespace plix::test
