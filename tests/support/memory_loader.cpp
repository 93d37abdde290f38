#include "memory_loader.h"

#include <utility>

namespace plix::test {

IPictureLoader::Ticket MemoryPictureLoader::load(const std::string& path, Done done) {
    const Ticket ticket = ++lastTicket_;
    started.push_back(path);
    if (held_)
        holding_.push_back({ticket, path, std::move(done)});
    else
        done(decode(path));
    return ticket;
}

void MemoryPictureLoader::cancel(Ticket ticket) {
    for (auto it = holding_.begin(); it != holding_.end(); ++it) {
        if (it->ticket != ticket) continue;
        cancelled.push_back(it->path);
        holding_.erase(it);
        return;
    }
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
        Done done = std::move(it->done);
        holding_.erase(it);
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
