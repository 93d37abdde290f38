#include "memory_loader.h"

#include <utility>

namespace plix::test {

IPictureLoader::Ticket MemoryPictureLoader::load(const std::string& path, Done done) {
    const Ticket ticket = ++lastTicket_;
    started.push_back(path);
    if (held_) {
        std::size_t bytes = 0;
        if (budget_)
            if (const PicturePtr p = decoder_.decodeFile(path).picture)
                bytes = std::size_t(p->width()) * std::size_t(p->height()) * 4;
        holding_.push_back({ticket, path, std::move(done), bytes});
        if (bytes) budget_->add(MemoryBudget::kDecodes, bytes);
    } else
        done(decode(path));
    return ticket;
}

void MemoryPictureLoader::cancel(Ticket ticket) {
    for (auto it = holding_.begin(); it != holding_.end(); ++it) {
        if (it->ticket != ticket) continue;
        cancelled.push_back(it->path);
        const Held gone = std::move(*it);
        holding_.erase(it);
        uncount(gone);
        return;
    }
}

void MemoryPictureLoader::uncount(const Held& held) {
    if (held.bytes) budget_->remove(MemoryBudget::kDecodes, held.bytes);
}

DecodeResult MemoryPictureLoader::decode(const std::string& path) {
    DecodeResult r = decoder_.decodeFile(path);
    if (r.state == DecodeState::Loaded) r.stamp = files_.stamp(path);
    return r;
}

void MemoryPictureLoader::complete(const std::string& heldPath, bool failing) {
    const std::string path = heldPath;  // it may name a held load's own path, which goes below
    std::vector<Ticket> tickets;
    for (const Held& h : holding_)
        if (h.path == path) tickets.push_back(h.ticket);
    // One at a time, each if still held: a result may start or cancel loads.
    for (Ticket ticket : tickets) {
        auto it = holding_.begin();
        while (it != holding_.end() && it->ticket != ticket) ++it;
        if (it == holding_.end()) continue;
        const Held gone = std::move(*it);
        Done done = gone.done;
        holding_.erase(it);
        uncount(gone);  // the result's receiver counts it from now on
        if (!failing) {
            done(decode(path));
            continue;
        }
        DecodeResult r = DecodeResult::failed("not a picture");
        r.stamp = files_.stamp(path);
        done(std::move(r));
    }
}

void MemoryPictureLoader::release(const std::string& path) { complete(path, false); }
void MemoryPictureLoader::fail(const std::string& path) { complete(path, true); }

void MemoryPictureLoader::releaseAll() {
    while (!holding_.empty()) release(holding_.front().path);
}

std::vector<std::string> MemoryPictureLoader::pending() const {
    std::vector<std::string> paths;
    for (const Held& h : holding_) paths.push_back(h.path);
    return paths;
}

}  // namespace plix::test
