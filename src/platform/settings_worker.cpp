#include "settings_worker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace plix {

struct SettingsWorker::Shared {
    Shared(ISettingsStore& s, IScheduler& w) : store(s), window(w) {}
    ISettingsStore& store;
    IScheduler& window;

    // One call to make: a read (with the ticket of its answer) or a save.
    struct Call {
        std::string app, section;
        Keys keys;                 // a read
        std::uint64_t ticket = 0;  // a read: its answer
        std::optional<SettingsEntries> entries;  // a save
    };
    // Shared with the worker, under the mutex.
    std::mutex mutex;
    std::condition_variable wake, ended;
    std::deque<Call> calls;
    bool closed = false, running = false, calling = false;

    // The window's thread's own: the answers still awaited.
    std::map<std::uint64_t, std::function<void(Values)>> waiting;
    std::uint64_t lastTicket = 0;
};

namespace {

using Shared = SettingsWorker::Shared;

void make(const std::shared_ptr<Shared>& s, Shared::Call& call) {
    if (call.entries) {
        s->store.write(call.app, call.section, *call.entries);
        return;
    }
    ISettings::Values values;
    values.reserve(call.keys.size());
    for (const auto& [key, fallback] : call.keys) values.push_back(s->store.read(call.app, call.section, key, fallback));
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->closed) return;
    s->window.post([s, ticket = call.ticket, values = std::move(values)]() mutable {
        const auto it = s->waiting.find(ticket);
        if (it == s->waiting.end()) return;
        const auto done = std::move(it->second);
        s->waiting.erase(it);
        done(std::move(values));
    });
}

void work(std::shared_ptr<Shared> s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&] { return s->closed || !s->calls.empty(); });
        if (s->calls.empty()) break;  // closed, with nothing left to save
        Shared::Call call = std::move(s->calls.front());
        s->calls.pop_front();
        s->calling = true;
        lock.unlock();
        make(s, call);
        lock.lock();
        s->calling = false;
        s->ended.notify_all();
    }
    s->running = false;
    s->ended.notify_all();
}

}  // namespace

SettingsWorker::SettingsWorker(ISettingsStore& store, IScheduler& windowThread)
    : shared_(std::make_shared<Shared>(store, windowThread)) {
    shared_->running = true;
    std::thread(work, shared_).detach();
}

SettingsWorker::~SettingsWorker() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    // The reads nobody will hear of go; the saves asked for are made.
    std::erase_if(shared_->calls, [](const Shared::Call& c) { return !c.entries; });
    shared_->wake.notify_all();
    shared_->ended.wait_for(lock, std::chrono::seconds(2), [this] { return !shared_->running; });
    lock.unlock();
    shared_->waiting.clear();
}

bool SettingsWorker::finish(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->ended.wait_for(lock, most, [this] {
        return !shared_->calling && std::none_of(shared_->calls.begin(), shared_->calls.end(),
                                                 [](const Shared::Call& c) { return c.entries.has_value(); });
    });
}

void SettingsWorker::read(const std::string& app, const std::string& section, Keys keys,
                          std::function<void(Values)> done) {
    const std::uint64_t ticket = ++shared_->lastTicket;
    shared_->waiting.emplace(ticket, std::move(done));
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->calls.push_back({app, section, std::move(keys), ticket, std::nullopt});
    shared_->wake.notify_one();
}

void SettingsWorker::write(const std::string& app, const std::string& section, SettingsEntries entries) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A save of the same section still waiting to be made takes the new
    // values in its place in the line: the last values asked for are kept.
    for (Shared::Call& c : shared_->calls)
        if (c.entries && c.app == app && c.section == section) {
            for (auto& [key, value] : entries) {
                auto same = std::find_if(c.entries->begin(), c.entries->end(), [&k = key](const auto& e) { return e.first == k; });
                if (same != c.entries->end()) same->second = std::move(value);
                else c.entries->emplace_back(key, std::move(value));
            }
            return;
        }
    shared_->calls.push_back({app, section, {}, 0, std::move(entries)});
    shared_->wake.notify_one();
}

}  // namespace plix
