// The calls on the file systems in their lanes, the threads started by hand:
// a thread started and not yet run is a thread stuck on its share.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_lanes.h"

using namespace plix;

namespace {

struct Lanes {
    Lanes() : lanes([this](std::function<void()> job) { threads.push_back(std::move(job)); }, {"/", "/mnt/share", "/media/usb"}) {}
    std::shared_ptr<std::atomic<bool>> add(const std::string& path, bool wide = false) {
        auto dropped = std::make_shared<std::atomic<bool>>(false);
        lanes.add({path, wide, [this, path] { made.push_back(path); }, dropped});
        return dropped;
    }
    // The thread started n-th gets its answer: it makes its call and the
    // next ones of its lane.
    void answer(std::size_t n) {
        auto job = std::move(threads.at(n));
        threads.at(n) = [] {};
        job();
    }
    std::vector<std::function<void()>> threads;  // every thread ever started, in order
    std::vector<std::string> made;               // the calls made, in order
    FileLanes lanes;
};

}  // namespace

TEST(FileLanes, ACallLiesOnTheDeepestMountHoldingItsPath) {
    FileLanes lanes([](std::function<void()>) {}, {"/", "/mnt/share", "/mnt/share/inner", "/media"});
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/share/a.jpg", "/mnt/share"}, {"/mnt/share", "/mnt/share"},
        {"/mnt/shared/a.jpg", "/"},          {"/mnt/share/inner/b/c.jpg", "/mnt/share/inner"},
        {"/home/me/d.jpg", "/"},             {"", "/"},
    };
    for (const auto& [path, fileSystem] : cases) EXPECT_EQ(lanes.fileSystemOf(path), fileSystem) << path;
    lanes.setMountPoints({});
    EXPECT_EQ(lanes.fileSystemOf("/mnt/share/a.jpg"), "/");
}

// A click and 59 steps on a dead share hold four threads; the local disk and
// another share go on beside them; the calls nobody wants any more are never
// made once the share answers, and no thread is started for the others.
TEST(FileLanes, ADeadShareHoldsAFewThreadsAndNothingElse) {
    Lanes t;
    std::vector<std::shared_ptr<std::atomic<bool>>> asked;
    for (int i = 0; i < 60; ++i) asked.push_back(t.add("/mnt/share/" + std::to_string(i) + ".jpg"));
    EXPECT_EQ(t.threads.size(), std::size_t(FileLanes::kPerFileSystem));
    EXPECT_TRUE(t.made.empty());

    t.add("/home/me/a.jpg");
    t.add("/media/usb/b.jpg");
    ASSERT_EQ(t.threads.size(), std::size_t(FileLanes::kPerFileSystem) + 2);
    t.answer(4);
    t.answer(5);
    EXPECT_EQ(t.made, (std::vector<std::string>{"/home/me/a.jpg", "/media/usb/b.jpg"}));

    // The person stepped on: only the last picture asked for is wanted.
    for (int i = 0; i < 59; ++i) *asked[static_cast<std::size_t>(i)] = true;
    t.made.clear();
    for (std::size_t n = 0; n < std::size_t(FileLanes::kPerFileSystem); ++n) t.answer(n);  // the share answers
    EXPECT_EQ(t.made, std::vector<std::string>{"/mnt/share/59.jpg"});
    EXPECT_EQ(t.threads.size(), std::size_t(FileLanes::kPerFileSystem) + 2);

    // Free again, the share's lane starts a thread for a call at once.
    t.add("/mnt/share/60.jpg");
    ASSERT_EQ(t.threads.size(), std::size_t(FileLanes::kPerFileSystem) + 3);
    t.answer(t.threads.size() - 1);
    EXPECT_EQ(t.made.back(), "/mnt/share/60.jpg");
}

// At most one call in flight on a file: a second waits behind it, and the
// thread of the first makes it after its own. A wide call (a folder's times)
// runs one at a time on a file system, beside the plain ones.
TEST(FileLanes, OneCallOnAFileAndOneWideCallOnAFileSystemAtATime) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> calls;  // path, wide
        std::size_t threads;                              // started at once
        std::vector<std::string> madeByTheFirst;          // what the first thread makes, answered
    };
    const Case cases[] = {
        {"the same file twice", {{"/mnt/share/a.jpg", false}, {"/mnt/share/a.jpg", false}}, 1,
         {"/mnt/share/a.jpg", "/mnt/share/a.jpg"}},
        {"two files", {{"/mnt/share/a.jpg", false}, {"/mnt/share/b.jpg", false}}, 2, {"/mnt/share/a.jpg"}},
        {"two wide calls", {{"/mnt/share/f", true}, {"/mnt/share/g", true}}, 1, {"/mnt/share/f", "/mnt/share/g"}},
        {"a wide call and plain ones", {{"/mnt/share/f", true}, {"/mnt/share/a.jpg", false}, {"/mnt/share/b.jpg", false}}, 3,
         {"/mnt/share/f"}},
        {"plain calls beyond the few wait for a plain one, not for the wide one",
         {{"/mnt/share/f", true}, {"/mnt/share/g", true}, {"/mnt/share/1", false}, {"/mnt/share/2", false},
          {"/mnt/share/3", false}, {"/mnt/share/4", false}, {"/mnt/share/5", false}},
         5, {"/mnt/share/f", "/mnt/share/g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lanes t;
        for (const auto& [path, wide] : c.calls) t.add(path, wide);
        EXPECT_EQ(t.threads.size(), c.threads);
        t.answer(0);
        EXPECT_EQ(t.made, c.madeByTheFirst);
    }
}
