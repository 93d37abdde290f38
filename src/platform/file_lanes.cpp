#include "file_lanes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace plix {

struct FileLanes::State {
    struct Lane {
        std::deque<Call> waiting;  // in the order added
        int plain = 0;             // plain calls in flight
        bool wide = false;         // a wide call in flight
        std::set<std::string> files;  // the paths of the calls in flight
    };
    State(Start s, int most) : start(std::move(s)), perFileSystem(std::max(most, 1)) {}
    const Start start;
    const int perFileSystem;

    std::mutex mutex;
    std::vector<std::string> mounts;
    std::map<std::string, Lane> lanes;

    // Under the lock.
    bool mayRun(const Lane& lane, const Call& c) const {
        if (lane.files.count(c.path)) return false;
        return c.wide ? !lane.wide : lane.plain < perFileSystem;
    }
    void take(Lane& lane, const Call& c) {
        lane.files.insert(c.path);
        if (c.wide) lane.wide = true;
        else ++lane.plain;
    }
    void give(Lane& lane, const Call& c) {
        lane.files.erase(c.path);
        if (c.wide) lane.wide = false;
        else --lane.plain;
    }
    // The first call of the lane that may run, plain ones first, taken out
    // of the lane; the dropped ones met are moved out (into `gone`, freed
    // outside the lock). False when none may run.
    bool next(Lane& lane, Call& out, std::vector<Call>& gone) {
        for (auto it = lane.waiting.begin(); it != lane.waiting.end();) {
            if (*it->dropped) {
                gone.push_back(std::move(*it));
                it = lane.waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (bool wide : {false, true}) {
            std::set<std::string> ahead;  // a call waits behind an earlier one on the same file
            for (auto it = lane.waiting.begin(); it != lane.waiting.end(); ++it) {
                const bool first = ahead.insert(it->path).second;
                if (it->wide != wide || !first || !mayRun(lane, *it)) continue;
                out = std::move(*it);
                lane.waiting.erase(it);
                take(lane, out);
                return true;
            }
        }
        return false;
    }
};

namespace {

// On a thread of its own: the call, then the next ones of its lane that may run.
void runLane(const std::shared_ptr<FileLanes::State>& s, const std::string& name, FileLanes::Call call) {
    for (;;) {
        if (!*call.dropped) call.run();
        std::vector<FileLanes::Call> gone;
        FileLanes::Call next;
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            FileLanes::State::Lane& lane = s->lanes[name];
            s->give(lane, call);
            more = s->next(lane, next, gone);
        }
        call = {};  // what it holds goes outside the lock
        gone.clear();
        if (!more) return;
        call = std::move(next);
    }
}

bool under(const std::string& path, const std::string& point) {
    if (point == "/") return !path.empty() && path.front() == '/';
    return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

}  // namespace

FileLanes::FileLanes(Start start, std::vector<std::string> mountPoints, int perFileSystem)
    : state_(std::make_shared<State>(std::move(start), perFileSystem)) {
    setMountPoints(std::move(mountPoints));
}

FileLanes::~FileLanes() { clear(); }

void FileLanes::setMountPoints(std::vector<std::string> mountPoints) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->mounts = std::move(mountPoints);
}

std::string FileLanes::fileSystemOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::string best = "/";
    for (const std::string& point : state_->mounts)
        if (point.size() > best.size() && under(path, point)) best = point;
    return best;
}

void FileLanes::add(Call call) {
    if (!call.dropped) call.dropped = std::make_shared<std::atomic<bool>>(false);
    const std::string name = fileSystemOf(call.path);
    std::vector<Call> gone;
    Call now;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        State::Lane& lane = state_->lanes[name];
        lane.waiting.push_back(std::move(call));
        start = state_->next(lane, now, gone);
    }
    gone.clear();
    if (start) state_->start([s = state_, name, now = std::move(now)]() mutable { runLane(s, name, std::move(now)); });
}

void FileLanes::clear() {
    std::vector<Call> gone;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (auto& [name, lane] : state_->lanes)
            for (Call& c : lane.waiting) gone.push_back(std::move(c));
        for (auto& [name, lane] : state_->lanes) lane.waiting.clear();
    }
}

}  // namespace plix
