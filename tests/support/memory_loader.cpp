/*
 * Stands in for the real loading of pictures: a load takes its result from the decoder and its
 * stamp from the file system, with no thread of its own. Not held, a load calls back before it
 * returns its ticket. Held, it waits in a list, counted in the budget when there is one, until it
 * is completed, failed or cancelled, and each of these takes it off the list and out of the budget
 * before going on. Callbacks may start or cancel loads, so nothing here keeps an iterator into the
 * list across one.
 */
#include "memory_loader.h"

#include <tuple>
#include <utility>

namespace plix::test {

namespace {

// The bytes of a file as this loader keeps them: only their size, and whose.
struct MemoryKept : KeptFile {
    MemoryKept(std::string p, std::size_t n) : path(std::move(p)), size(n) {}
    std::size_t bytes() const override { return size; }
    std::string path;
    std::size_t size;
};

}  // namespace

IPictureLoader::Ticket MemoryPictureLoader::loadKept(const std::string& path, const KeptFilePtr& kept,
                                                     const std::optional<FirstPart>& first, Part part, Done done) {
    // With no kept file, or one of another kind, the cast gives null, and the load goes on as a
    // plain one that counts as a file read.
    const auto* mine = dynamic_cast<const MemoryKept*>(kept.get());
    readingKept_ = mine && mine->path == path;
    const Ticket ticket = load(path, first, std::move(part), std::move(done));
    readingKept_ = false;
    return ticket;
}

IPictureLoader::Ticket MemoryPictureLoader::load(const std::string& path, const std::optional<FirstPart>& first, Part part,
                                                 Done done) {
    const Ticket ticket = ++lastTicket_;
    started.push_back(path);
    if (!readingKept_) fileReads.push_back(path);
    if (first && first->alone()) partsOnly.push_back(path);
    if (held_) {
        // Stays 0 without a budget, so a held load with bytes to its name is proof that the budget
        // exists; uncount() relies on that.
        const std::size_t bytes = budget_ ? heldBytes(path, first) : 0;
        holding_.push_back({ticket, path, first, std::move(part), std::move(done), bytes, decoder_.ratio});
        if (bytes) budget_->add(MemoryBudget::kDecodes, bytes);
        return ticket;
    }
    // A load for its part alone skips this, since its part comes as the result itself, through
    // done.
    if (first && !first->alone() && part)
        if (PicturePtr p = firstPart(path, *first, decoder_.ratio)) part(std::move(p));
    done(decode(path, first, decoder_.ratio));
    return ticket;
}

// A ticket not held, whether finished or never given, changes nothing and is not recorded.
// Otherwise the load goes without its callbacks being called.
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

// Null when the path does not decode in part or the decoder has no picture for it; callers then go
// without a part. The view is worked out on the sizes after the ratio is applied.
PicturePtr MemoryPictureLoader::firstPart(const std::string& path, const FirstPart& first, double ratio) const {
    if (!inPart_.count(path)) return nullptr;
    PicturePtr whole = withPixelRatio(decoder_.pictureAt(path), ratio);
    if (!whole) return nullptr;
    return std::make_shared<PartOf>(whole, first.view.shown(whole->width(), whole->height(), whole->pixelRatio()));
}

// The pixels a held load's result holds: its first part alone, or the whole.
std::size_t MemoryPictureLoader::heldBytes(const std::string& path, const std::optional<FirstPart>& first) const {
    // A part alone that cannot be had falls back to the whole picture, as decode() does. A whole
    // picture of 40 x 30 known pixels counts 4800 bytes.
    PicturePtr p = first && first->alone() ? firstPart(path, *first, decoder_.ratio) : nullptr;
    if (!p) p = decoder_.pictureAt(path);
    if (!p) return 0;
    const PixelRect known = p->known();
    return std::size_t(known.width) * std::size_t(known.height) * 4;
}

void MemoryPictureLoader::uncount(const Held& held) {
    if (held.bytes) budget_->remove(MemoryBudget::kDecodes, held.bytes);
}

DecodeResult MemoryPictureLoader::decode(const std::string& path, const std::optional<FirstPart>& first, double ratio) {
    DecodeResult r = decoder_.decodeFile(path);
    if (r.state != DecodeState::Loaded) return r;
    r.picture = withPixelRatio(std::move(r.picture), ratio);
    r.stamp = files_.stamp(path);
    r.quickPart = quickPart_.count(path) > 0;
    if (first && first->alone())
        if (PicturePtr part = firstPart(path, *first, ratio)) {
            r.picture = std::move(part);
            // The kept bytes take their size from the stamp, so a file without one keeps nothing.
            if (keepFiles_ && first->mode == FirstPart::Mode::Alone && r.stamp)
                r.kept = std::make_shared<const MemoryKept>(path, std::size_t(r.stamp->size));
        }
    return r;
}

void MemoryPictureLoader::releasePart(const std::string& path) {
    // A copy each: a part handed over may start or cancel loads.
    std::vector<std::tuple<Part, std::optional<FirstPart>, double>> parts;
    for (const Held& h : holding_)
        if (h.path == path && h.first && !h.first->alone() && h.part) parts.emplace_back(h.part, h.first, h.ratio);
    // The loads stay held after this, so each still needs its release() or fail().
    for (auto& [part, first, ratio] : parts)
        if (PicturePtr p = firstPart(path, *first, ratio)) part(std::move(p));
}

void MemoryPictureLoader::complete(const std::string& heldPath, bool failing, DecodeFailure cause) {
    const std::string path = heldPath;  // it may name a held load's own path, which goes below
    std::vector<Ticket> tickets;
    // Tickets are gathered first, so a load of the same path started by a result waits for the
    // next call.
    for (const Held& h : holding_)
        if (h.path == path) tickets.push_back(h.ticket);
    // One at a time, each if still held: a result may start or cancel loads.
    for (Ticket ticket : tickets) {
        auto it = holding_.begin();
        while (it != holding_.end() && it->ticket != ticket) ++it;
        if (it == holding_.end()) continue;
        const Held gone = std::move(*it);
        Done done = gone.done;
        const std::optional<FirstPart> first = gone.first;
        const double ratio = gone.ratio;
        holding_.erase(it);
        uncount(gone);  // the result's receiver counts it from now on
        if (!failing) {
            done(decode(path, first, ratio));
            continue;
        }
        // The stamp goes with the failure too, as the file did open.
        DecodeResult r = DecodeResult::failed(cause == DecodeFailure::OutOfMemory ? "out of memory" : "not a picture", cause);
        r.stamp = files_.stamp(path);
        done(std::move(r));
    }
}

void MemoryPictureLoader::release(const std::string& path) { complete(path, false, DecodeFailure::None); }
void MemoryPictureLoader::fail(const std::string& path, DecodeFailure cause) { complete(path, true, cause); }

// Starts again from the front each time, so loads that results start meanwhile are completed too.
void MemoryPictureLoader::releaseAll() {
    while (!holding_.empty()) release(holding_.front().path);
}

std::vector<std::string> MemoryPictureLoader::pending() const {
    std::vector<std::string> paths;
    for (const Held& h : holding_) paths.push_back(h.path);
    return paths;
}

}  // namespace plix::test
