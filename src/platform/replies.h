#pragma once
// The replies the window's thread waits for from work done elsewhere, each
// under a ticket: what is to take the reply (an Entry: a callback, or a
// callback and what else the owner keeps with it) is added on the window's
// thread; a worker hands the reply over through a Sender, which posts it to
// the window's thread; there the ticket's entry is found, taken out and given
// the reply. A ticket cancelled (taken out) before its reply arrives is never
// given one, nor is any once the replies have ended (their owner has gone):
// what was posted is dropped. The entries are the window's thread's alone;
// a Sender may be used from any thread and may outlive the replies.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "lifeline.h"
#include "scheduler.h"

namespace plix {

template <class Entry>
class Replies {
public:
    using Ticket = std::uint64_t;

    explicit Replies(IScheduler& windowThread) : window_(windowThread) {}
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;

    // On the window's thread.
    Ticket add(Entry entry) {
        const Ticket ticket = ++last_;
        waiting_.emplace(ticket, std::move(entry));
        return ticket;
    }
    bool waiting(Ticket ticket) const { return waiting_.count(ticket) != 0; }
    // The entry still waiting for its reply, or null.
    Entry* find(Ticket ticket) {
        const auto it = waiting_.find(ticket);
        return it == waiting_.end() ? nullptr : &it->second;
    }
    // Cancels the ticket: its entry, if it was waiting, is handed back and
    // never given a reply.
    std::optional<Entry> take(Ticket ticket) {
        const auto it = waiting_.find(ticket);
        if (it == waiting_.end()) return std::nullopt;
        std::optional<Entry> entry(std::move(it->second));
        waiting_.erase(it);
        return entry;
    }
    // Every entry still waiting, cancelled.
    std::map<Ticket, Entry> takeAll() { return std::exchange(waiting_, {}); }
    // No reply is posted or given from now on (a post under way is waited for).
    void end() { lifeline_.end(); }

    class Sender {
    public:
        // From any thread: on the window's thread the ticket's entry, if it
        // still waits, is taken out and `deliver(entry)` runs. False, and
        // nothing posted, once the replies have ended.
        template <class Deliver>
        bool reply(Ticket ticket, Deliver deliver) const {
            return line_.post(*window_, [replies = replies_, ticket, deliver = std::move(deliver)]() mutable {
                std::optional<Entry> entry = replies->take(ticket);
                if (entry) deliver(*entry);
            });
        }
        // A part of the reply, more to come: `deliver(entry)` runs with the
        // entry left waiting. It may cancel the ticket, so it keeps no
        // reference into the entry across a call of the owner's.
        template <class Deliver>
        bool update(Ticket ticket, Deliver deliver) const {
            return line_.post(*window_, [replies = replies_, ticket, deliver = std::move(deliver)]() mutable {
                if (Entry* entry = replies->find(ticket)) deliver(*entry);
            });
        }

    private:
        friend class Replies;
        Sender(Lifeline::Line line, IScheduler& window, Replies* replies)
            : line_(std::move(line)), window_(&window), replies_(replies) {}
        Lifeline::Line line_;
        IScheduler* window_;
        Replies* replies_;  // used on the window's thread only, while the line is alive
    };
    Sender sender() { return Sender(lifeline_.line(), window_, this); }

private:
    IScheduler& window_;
    std::map<Ticket, Entry> waiting_;
    Ticket last_ = 0;
    Lifeline lifeline_;  // first to go: nothing is given once the entries are
};

}  // namespace plix
