#pragma once
// The calls on the file systems, each file system a lane of its own, so that
// a dead share holds a few threads and nothing else: at most one call in
// flight on a file, at most `perFileSystem` plain calls and one wide call
// (one that shares itself out over threads of its own, as the reading of a
// folder's times does) in flight on a file system. The calls beyond wait in
// their lane, start no thread, and are dropped there when nobody wants their
// answer any more; a thread whose call returns takes the next of its lane
// that may run. So the threads stuck on a dead share stay as many as were in
// its calls when it stopped answering, and the other file systems go on.
//
// Thread-safe. A call's lane is the mount point its path lies under, the
// deepest of those known ("/" when none is).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plix {

class FileLanes {
public:
    static constexpr int kPerFileSystem = 4;
    // Runs a job on a thread of its own choosing (a worker pool's); the job
    // runs calls of one lane, one after another, until none may run.
    using Start = std::function<void(std::function<void()>)>;

    struct Call {
        std::string path;  // the file or folder it reads: its lane, and the one call in flight on it
        bool wide = false;  // it shares itself out: one such in flight on a file system
        std::function<void()> run;
        std::shared_ptr<std::atomic<bool>> dropped;  // true: nobody wants its answer
    };

    FileLanes(Start start, std::vector<std::string> mountPoints, int perFileSystem = kPerFileSystem);
    // The calls waiting are dropped; those in flight end on their own.
    ~FileLanes();
    FileLanes(const FileLanes&) = delete;
    FileLanes& operator=(const FileLanes&) = delete;

    void setMountPoints(std::vector<std::string> mountPoints);
    // The lane of the path: the deepest mount point it lies under.
    std::string fileSystemOf(const std::string& path) const;
    // The call runs now, on a thread started for it, when its lane lets it;
    // else it waits in its lane. Plain calls are taken before wide ones.
    void add(Call call);
    // Drops the calls waiting (the end).
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace plix
