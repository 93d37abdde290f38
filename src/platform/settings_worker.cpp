#include "settings_worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace plix {

// The calls to make, in the order asked, shared with the worker.
struct SettingsWorker::Calls {
    explicit Calls(ISettingsStore& s) : store(s) {}
    ISettingsStore& store;

    // One call to make: a read (with the ticket of its answer) or a save.
    struct Call {
        std::string app, section;
        Keys keys;                 // a read
        std::uint64_t ticket = 0;  // a read: its answer; a save: its failure's (0: none)
        std::optional<SettingsEntries> entries;  // a save
    };
    std::mutex mutex;
    std::condition_variable ended;  // a call has been made
    std::deque<Call> calls;
    bool calling = false;
};

namespace {

using Calls = SettingsWorker::Calls;
using Answers = Replies<ISettings::Done>;

void make(Calls& c, Calls::Call& call, const Answers::Sender& to) {
    if (call.entries) {
        const SettingsResult saved = c.store.write(call.app, call.section, *call.entries);
        if (!saved && call.ticket != 0)
            to.reply(call.ticket, [fault = saved.fault](auto& failed) { failed({}, fault); });
        else if (call.ticket != 0)
            to.reply(call.ticket, [](auto&) {});  // nothing to tell
        return;
    }
    ISettings::Values values;
    values.reserve(call.keys.size());
    SettingsFault first = SettingsFault::None;
    for (const auto& [key, fallback] : call.keys) {
        SettingsFault fault = SettingsFault::None;
        values.push_back(c.store.read(call.app, call.section, key, fallback, fault));
        if (first == SettingsFault::None) first = fault;
    }
    to.reply(call.ticket, [values = std::move(values), first](auto& done) mutable { done(std::move(values), first); });
}

// On the worker: the call longest queued, if any is left (one job a call).
void makeNext(Calls& c, const Answers::Sender& to) {
    std::unique_lock<std::mutex> lock(c.mutex);
    if (c.calls.empty()) return;  // a read dropped at the end
    Calls::Call call = std::move(c.calls.front());
    c.calls.pop_front();
    c.calling = true;
    lock.unlock();
    make(c, call, to);
    lock.lock();
    c.calling = false;
    c.ended.notify_all();
}

}  // namespace

SettingsWorker::SettingsWorker(ISettingsStore& store, IScheduler& windowThread)
    : calls_(std::make_shared<Calls>(store)), replies_(windowThread), pool_(WorkerPool::serial()) {}

SettingsWorker::~SettingsWorker() {
    replies_.end();
    {
        // The reads nobody will hear of go; the saves asked for are made.
        std::lock_guard<std::mutex> lock(calls_->mutex);
        std::erase_if(calls_->calls, [](const Calls::Call& c) { return !c.entries; });
    }
    pool_.close(WorkerPool::Queued::Run);
}

bool SettingsWorker::finish(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(calls_->mutex);
    return calls_->ended.wait_for(lock, most, [this] {
        return !calls_->calling && std::none_of(calls_->calls.begin(), calls_->calls.end(),
                                                [](const Calls::Call& c) { return c.entries.has_value(); });
    });
}

void SettingsWorker::read(const std::string& app, const std::string& section, Keys keys, Done done) {
    const std::uint64_t ticket = replies_.add(std::move(done));
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        calls_->calls.push_back({app, section, std::move(keys), ticket, std::nullopt});
    }
    pool_.push([calls = calls_, to = replies_.sender()] { makeNext(*calls, to); });
}

void SettingsWorker::write(const std::string& app, const std::string& section, SettingsEntries entries,
                           Failed failed) {
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        // A save of the same section still waiting to be made takes the new
        // values in its place in the line: the last values asked for are kept.
        for (Calls::Call& c : calls_->calls)
            if (c.entries && c.app == app && c.section == section) {
                for (auto& [key, value] : entries) {
                    auto same = std::find_if(c.entries->begin(), c.entries->end(),
                                             [&k = key](const auto& e) { return e.first == k; });
                    if (same != c.entries->end()) same->second = std::move(value);
                    else c.entries->emplace_back(key, std::move(value));
                }
                return;
            }
        std::uint64_t ticket = 0;
        if (failed)
            ticket = replies_.add([failed = std::move(failed)](Values, SettingsFault fault) { failed(fault); });
        calls_->calls.push_back({app, section, {}, ticket, std::move(entries)});
    }
    pool_.push([calls = calls_, to = replies_.sender()] { makeNext(*calls, to); });
}

}  // namespace plix
