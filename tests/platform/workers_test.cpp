// The file queries and the settings on their worker threads, over stores whose
// calls the test holds at a gate (a far or dead share, a held lock): the
// answers come back on the test's own thread, many times are read at once, and
// a call that never returns holds up nothing but itself.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "platform/file_workers.h"
#include "platform/settings_worker.h"
#include "support/post_box.h"

using namespace plix;
using plix::test::PostBox;

namespace {

// Calls on the paths closed at the gate wait until they are let through.
class Gate {
public:
    // The name "*" closes the gate to every path. No wake-up is needed, since closing can only
    // make a caller wait longer.
    void close(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_);
        closed_.insert(path);
    }
    // Empties the whole set, "*" included. The callers held and the test in waitForWaiting sleep
    // on the same condition variable, so all must be woken to look again.
    void openAll() {
        std::lock_guard<std::mutex> lock(m_);
        closed_.clear();
        cv_.notify_all();
    }
    // The count goes up before the path is looked at, but a call on an open path never releases
    // the mutex in between, so waitForWaiting sees only calls that are really held.
    void pass(const std::string& path) {
        std::unique_lock<std::mutex> lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !closed_.count(path) && !closed_.count("*"); });
        --waiting_;
    }
    // Waits until n calls wait at the gate together.
    bool waitForWaiting(int n) {
        // At least n is enough, as more calls may arrive meanwhile. After twenty seconds it
        // returns false, so a test fails instead of hanging.
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::string> closed_;
    // Guarded by m_, like closed_.
    int waiting_ = 0;
};

// Folders /f<n> and files /f<n>/<i>.jpg whose time is i; every call passes the gate.
class GatedFileSystem : public IFileSystem {
public:
    // The gate comes before the answer, so even a missing folder can be held. Any folder but /gone
    // has the same two entries.
    std::optional<std::vector<DirEntry>> list(const std::string& folder) const override {
        gate.pass(folder);
        if (folder == "/gone") return std::nullopt;
        return std::vector<DirEntry>{{"1.jpg", EntryKind::File, false}, {"sub", EntryKind::Folder, false}};
    }
    // Counted before the gate, so timeCalls also holds the calls still waiting there; the cancel
    // test relies on that.
    std::optional<FileTime> modifiedTime(const std::string& path) const override {
        ++timeCalls;
        gate.pass(path);
        if (path.ends_with("gone.jpg")) return std::nullopt;
        // The time is the number that begins the last part of the path: "/f/12" gives 12, and
        // stoll stops at the dot of "1.jpg". A name without a leading digit would throw, which is
        // why gone.jpg is answered above.
        return std::stoll(path.substr(path.rfind('/') + 1));
    }
    // The fourth value is the length of the path, so "/f2/1.jpg" gives 9.
    std::optional<FileStamp> stamp(const std::string& path) const override {
        gate.pass(path);
        return FileStamp{1, 2, 3, static_cast<FileTime>(path.size())};
    }
    // Answers without passing the gate, as workingFolder does; only list, modifiedTime, stamp and
    // volumes can be held.
    bool isFolder(const std::string& path) const override { return path != "/gone"; }
    std::vector<Volume> volumes() const override {
        gate.pass("volumes");
        return {{"/", "root"}};
    }
    std::string workingFolder() const override { return "/f1"; }

    // Mutable because the interface's calls are const while passing the gate changes its count.
    mutable Gate gate;
    // Atomic because several workers raise it at once.
    mutable std::atomic<int> timeCalls{0};
};

// The paths are /f/0, /f/1 and so on, so the time read for each equals its index and a mixed-up
// order shows.
std::vector<std::string> timedPaths(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) paths.push_back("/f/" + std::to_string(i));
    return paths;
}

}  // namespace

TEST(FileWorkers, AnswersComeBackOnTheAskingThread) {
    GatedFileSystem fs;
    PostBox window;
    FileWorkers workers(fs, window);
    const auto asker = std::this_thread::get_id();
    std::optional<FolderListing> listing, gone;
    std::optional<StartingPlace> start;
    bool sameThread = true;
    // The answer is compared with the asking thread inside the callback itself. The callbacks
    // write to locals, so these must live until the answers have run.
    workers.readFolder("/f1", [&](FolderListing l) { sameThread &= std::this_thread::get_id() == asker; listing = l; });
    workers.readFolder("/gone", [&](FolderListing l) { gone = l; });
    workers.startingPlace([&](StartingPlace p) { start = p; });
    // The three queries may finish in any order; the test goes on when all have answered.
    ASSERT_TRUE(window.runUntil([&] { return listing && gone && start; }));
    EXPECT_TRUE(sameThread);
    EXPECT_TRUE(listing->folder);
    ASSERT_TRUE(listing->entries);
    EXPECT_EQ(listing->entries->size(), 2u);
    // A missing folder is still answered, with folder false and no entries, rather than left
    // without a reply.
    EXPECT_FALSE(gone->folder);
    EXPECT_FALSE(gone->entries);
    EXPECT_EQ(start->workingFolder, "/f1");
}

TEST(FileWorkers, TimesAreReadManyAtOnceAndComeBackInTheOrderAsked) {
    GatedFileSystem fs;
    PostBox window;
    FileWorkers workers(fs, window);
    // With everything held, the calls pile up and show how many are made together.
    fs.gate.close("*");
    std::vector<std::string> paths = timedPaths(200);
    // One file in the middle has no time. Its slot must stay empty without moving the later ones:
    // index 8 must still hold 8.
    paths[7] = "/f/gone.jpg";
    std::optional<IFileQueries::Times> times;
    workers.modifiedTimes(paths, [&](IFileQueries::Times t) { times = std::move(t); });
    // As many calls wait on the share together as are read at once.
    ASSERT_TRUE(fs.gate.waitForWaiting(FileWorkers::kTimesAtOnce));
    fs.gate.openAll();
    ASSERT_TRUE(window.runUntil([&] { return times.has_value(); }));
    ASSERT_EQ(times->size(), 200u);
    for (int i = 0; i < 200; ++i) {
        if (i == 7) {
            EXPECT_FALSE((*times)[7]);
        }
        else EXPECT_EQ((*times)[static_cast<std::size_t>(i)], i);
    }
    // Two hundred questions must not start a thread each.
    EXPECT_LE(workers.threads(), FileWorkers::kDefaultMaxThreads);
}

TEST(FileWorkers, ACallStuckOnADeadShareHoldsUpNothingElse) {
    GatedFileSystem fs;
    PostBox window;
    FileWorkers workers(fs, window);
    fs.gate.close("/dead");
    bool deadAnswered = false;
    std::optional<FolderListing> good;
    // The outer optional tells whether the answer has come, the inner one is the answer, which may
    // itself be empty.
    std::optional<std::optional<FileStamp>> stamp;
    std::optional<IFileQueries::Times> times;
    workers.readFolder("/dead", [&](FolderListing) { deadAnswered = true; });
    // Makes sure the dead call already occupies its worker before the others are asked; otherwise
    // they might simply have run first.
    ASSERT_TRUE(fs.gate.waitForWaiting(1));
    workers.readFolder("/f2", [&](FolderListing l) { good = l; });
    workers.stamp("/f2/1.jpg", [&](std::optional<FileStamp> s) { stamp = s; });
    workers.modifiedTimes(timedPaths(3), [&](IFileQueries::Times t) { times = t; });
    ASSERT_TRUE(window.runUntil([&] { return good && stamp && times; }));
    // Still held, so the three answers above cannot have come after it.
    EXPECT_FALSE(deadAnswered);
    fs.gate.openAll();  // the share comes back: the answer was dropped by nobody, so it comes
    ASSERT_TRUE(window.runUntil([&] { return deadAnswered; }));
}

TEST(FileWorkers, ACancelledQueryIsNeverAnsweredAndItsRemainingCallsAreNotMade) {
    GatedFileSystem fs;
    PostBox window;
    FileWorkers workers(fs, window);
    fs.gate.close("*");
    bool answered = false, folderAnswered = false;
    // A thousand paths are far more than are read at once, so most are still unasked when the
    // query is cancelled.
    const IFileQueries::Ticket times = workers.modifiedTimes(timedPaths(1000), [&](IFileQueries::Times) { answered = true; });
    const IFileQueries::Ticket folder = workers.readFolder("/f3", [&](FolderListing) { folderAnswered = true; });
    // The one more is the folder listing, held beside a full set of time calls.
    ASSERT_TRUE(fs.gate.waitForWaiting(FileWorkers::kTimesAtOnce + 1));
    // Both are cancelled while their calls are held, so the calls return afterwards with nobody to
    // answer.
    workers.cancel(times);
    workers.cancel(folder);
    workers.cancel(12345);  // unknown: ignored
    fs.gate.openAll();
    bool later = false;
    // A query asked after the cancelled ones; its answer shows that the workers go on.
    workers.stamp("/f3/1.jpg", [&](std::optional<FileStamp>) { later = true; });
    ASSERT_TRUE(window.runUntil([&] { return later; }));
    // The condition is never true, so this only runs posted tasks for 50 ms, giving a wrong late
    // answer the time to arrive.
    window.runUntil([] { return false; }, std::chrono::milliseconds(50));  // whatever else was on its way
    EXPECT_FALSE(answered);
    EXPECT_FALSE(folderAnswered);
    // Only the calls under way when it was cancelled were made.
    EXPECT_LE(fs.timeCalls.load(), FileWorkers::kTimesAtOnce);
}

namespace {

// A settings store in memory whose saves can be held, as a lock another
// program holds would hold them.
class GatedStore : public ISettingsStore {
public:
    // Values are kept by key alone; the first two names are ignored. A key not saved, or any
    // fault, gives the fallback, and f is set in either case.
    std::string read(const std::string&, const std::string&, const std::string& key, const std::string& fallback,
                     SettingsFault& f) override {
        std::lock_guard<std::mutex> lock(m);
        f = fault;
        auto it = values.find(key);
        return it == values.end() || fault != SettingsFault::None ? fallback : it->second;
    }
    // Waits at the gate before taking m, so a held save does not lock the store against reads or
    // the test.
    SettingsResult write(const std::string&, const std::string&, const SettingsEntries& entries) override {
        gate.pass("save");
        std::lock_guard<std::mutex> lock(m);
        // Recorded before the fault is looked at, so saves counts the attempts, failed ones too.
        saves.push_back(entries);
        if (fault != SettingsFault::None) return {fault};
        // Merged into what is there: keys the entries don't name keep their values.
        for (const auto& [k, v] : entries) values[k] = v;
        return {};
    }
    SettingsFault fault = SettingsFault::None;  // every call fails so
    Gate gate;
    std::mutex m;
    std::map<std::string, std::string> values;
    std::vector<SettingsEntries> saves;
};

}  // namespace

TEST(SettingsWorker, AReadAnswersAfterTheSavesAskedBeforeIt) {
    GatedStore store;
    PostBox window;
    SettingsWorker settings(store, window);
    settings.write("PLIX", "TAWREN", {{"folda1", "/"}, {"folda2", "/p"}}, {});
    std::optional<ISettings::Values> values;
    // Asked at once, without waiting for the save. The third key was never saved and must come
    // back as its fallback.
    settings.read("PLIX", "TAWREN", {{"folda1", "c:\\"}, {"folda2", ""}, {"other", "none"}},
                  [&](ISettings::Values v, SettingsFault) { values = std::move(v); });
    ASSERT_TRUE(window.runUntil([&] { return values.has_value(); }));
    EXPECT_EQ(*values, (ISettings::Values{"/", "/p", "none"}));
}

TEST(SettingsWorker, ASaveThatWaitsNeverHoldsTheCallerAndTheLastSaveAskedForIsKept) {
    GatedStore store;
    PostBox window;
    SettingsWorker settings(store, window);
    store.gate.close("save");
    settings.write("PLIX", "TAWREN", {{"folda1", "/"}, {"folda2", "/a"}}, {});
    // Without this wait the first save might not have reached the store yet, and the later ones
    // could replace it as well, leaving one save instead of two.
    ASSERT_TRUE(store.gate.waitForWaiting(1));  // held, as by another program's lock
    // Asked for while the first waits: the second gives way to the third.
    settings.write("PLIX", "TAWREN", {{"folda1", "/"}, {"folda2", "/b"}}, {});
    settings.write("PLIX", "TAWREN", {{"folda1", "/media/usb"}, {"folda2", "/media/usb/c"}}, {});
    std::optional<ISettings::Values> values;
    // The read is queued behind the pending save, so it must see /media/usb/c and not the held
    // save's /a.
    settings.read("PLIX", "TAWREN", {{"folda2", ""}}, [&](ISettings::Values v, SettingsFault) { values = std::move(v); });
    store.gate.openAll();
    ASSERT_TRUE(window.runUntil([&] { return values.has_value(); }));
    EXPECT_EQ(*values, ISettings::Values{"/media/usb/c"});
    // The saves are written on the worker's thread under this mutex.
    std::lock_guard<std::mutex> lock(store.m);
    // The held save and the last one; /b never reached the store.
    ASSERT_EQ(store.saves.size(), 2u);
    EXPECT_EQ(store.saves[1], (SettingsEntries{{"folda1", "/media/usb"}, {"folda2", "/media/usb/c"}}));
}

TEST(SettingsWorker, AFailedSaveAndReadAreToldOnTheWindowsThreadWithTheirReason) {
    GatedStore store;
    PostBox window;
    store.fault = SettingsFault::FolderNotWritable;
    std::optional<SettingsFault> failed;
    std::optional<SettingsFault> readFault;
    std::thread::id toldOn;
    {
        SettingsWorker settings(store, window);
        settings.write("PLIX", "TAWREN", {{"folda2", "/a"}}, [&](SettingsFault f) {
            failed = f;
            toldOn = std::this_thread::get_id();
        });
        // The read also marks the place in the queue: once it has answered, the failure of the
        // save before it must have been told too. It gives the fallback along with the reason.
        settings.read("PLIX", "TAWREN", {{"folda2", "none"}}, [&](ISettings::Values v, SettingsFault f) {
            EXPECT_EQ(v, ISettings::Values{"none"});
            readFault = f;
        });
        ASSERT_TRUE(window.runUntil([&] { return readFault.has_value(); }));
        EXPECT_EQ(failed, SettingsFault::FolderNotWritable);
        EXPECT_EQ(toldOn, std::this_thread::get_id());
        EXPECT_EQ(readFault, SettingsFault::FolderNotWritable);
        // A save that is made tells nothing.
        store.fault = SettingsFault::None;
        // Emptied so that the next wait ends on the new answer and not on the old one.
        failed.reset();
        readFault.reset();
        settings.write("PLIX", "TAWREN", {{"folda2", "/b"}}, [&](SettingsFault f) { failed = f; });
        settings.read("PLIX", "TAWREN", {{"folda2", "none"}}, [&](ISettings::Values, SettingsFault f) { readFault = f; });
        ASSERT_TRUE(window.runUntil([&] { return readFault.has_value(); }));
        EXPECT_EQ(readFault, SettingsFault::None);
        // The save's callback runs only on failure, so a value here would mean a save that worked
        // was reported.
        EXPECT_FALSE(failed.has_value());
    }
}

TEST(SettingsWorker, TheEndWaitsForTheSavesAskedForButNotForEver) {
    GatedStore store;
    PostBox window;
    SettingsWorker settings(store, window);
    // With no save pending even a wait of zero ends in success.
    EXPECT_TRUE(settings.finish(std::chrono::milliseconds(0)));  // nothing to save
    store.gate.close("save");
    settings.write("PLIX", "TAWREN", {{"folda2", "/a"}}, {});
    // Returning false must not drop the save: it is still made once the gate opens, as the next
    // call and the stored value show.
    EXPECT_FALSE(settings.finish(std::chrono::milliseconds(30)));  // the lock is still held
    store.gate.openAll();
    EXPECT_TRUE(settings.finish(PostBox::kDeadline));
    std::lock_guard<std::mutex> lock(store.m);
    EXPECT_EQ(store.values["folda2"], "/a");
}
