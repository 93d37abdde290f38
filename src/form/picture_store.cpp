#include "picture_store.h"

#include <algorithm>

namespace plix {

std::size_t pictureCost(const Picture& picture) {
    return static_cast<std::size_t>(std::max(picture.width(), 0)) * static_cast<std::size_t>(std::max(picture.height(), 0)) * 4;
}

PictureStore::PictureStore(IPictureLoader& loader, IFileQueries& files, MemoryBudget& budget)
    : loader_(loader), files_(files), budget_(budget) {
    budgetChanged_ = budget_.Changed.connect([this] { fitBudget(); });
}

PictureStore::~PictureStore() {
    budget_.Changed.disconnect(budgetChanged_);
    for (auto& [path, e] : entries_)
        if (e.state == PictureState::Loading && e.ticket != 0) loader_.cancel(e.ticket);
}

PictureStore::Opened PictureStore::open(const std::string& path, std::vector<std::string> ahead, Arrived then) {
    shown_ = path;
    ahead.erase(std::remove(ahead.begin(), ahead.end(), path), ahead.end());
    if (budget() == 0) ahead.clear();  // nothing is held but the picture on show
    ahead_ = std::move(ahead);
    prune();
    waiting_ = std::move(then);
    const std::uint64_t open = ++lastOpen_;
    checking_ = true;
    inOpen_ = true;
    early_.reset();
    files_.stamp(path, lifeline_.guard([this, open, path](std::optional<FileStamp> stamp) { checked(open, path, stamp); }));
    inOpen_ = false;
    if (!early_) return {false, nullptr};
    waiting_ = nullptr;
    return *std::exchange(early_, std::nullopt);
}

// The check of the file to show has come back: its picture is ready, or on
// its way, and the open waits for it. The files ahead come after it, so that
// their decodes queue behind its own.
void PictureStore::checked(std::uint64_t open, const std::string& path, const std::optional<FileStamp>& stamp) {
    if (open != lastOpen_) return;  // a later open took its place
    const Opened opened = want(path, stamp);
    checking_ = false;
    if (opened.ready && inOpen_)
        early_ = opened;
    else if (opened.ready)
        if (Arrived then = std::exchange(waiting_, nullptr)) then(opened.picture);
    readAhead();
}

void PictureStore::dropReadAhead() {
    ahead_.clear();
    costs_.clear();
    prune();
}

PictureState PictureStore::state(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? PictureState::Empty : it->second.state;
}

PicturePtr PictureStore::picture(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : it->second.picture;
}

AnimationPtr PictureStore::animation(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : it->second.animation;
}

std::size_t PictureStore::aheadBytes() const {
    std::size_t sum = 0;
    for (const auto& [path, e] : entries_)
        if (path != shown_ && e.picture) sum += pictureCost(*e.picture);
    return sum;
}

// The entry of the file as it is now; one of another file, or of a file that
// has gone, is dropped.
PictureStore::Entry* PictureStore::current(const std::string& path, const std::optional<FileStamp>& stamp) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    if (stamp && it->second.stamp == *stamp) return &it->second;
    erase(path);
    return nullptr;
}

void PictureStore::start(const std::string& path, const FileStamp& stamp) {
    Entry& e = entries_[path];
    e = Entry{PictureState::Loading, stamp, nullptr, nullptr, false, 0, ++lastLoad_};
    const std::uint64_t load = e.load;
    const IPictureLoader::Ticket ticket =
        loader_.load(path, [this, path, load](DecodeResult r) { arrive(path, load, std::move(r)); });
    // The result may have come inside load().
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.state == PictureState::Loading && it->second.load == load)
        it->second.ticket = ticket;
}

void PictureStore::arrive(const std::string& path, std::uint64_t load, DecodeResult result) {
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.state != PictureState::Loading || it->second.load != load)
        return;  // dropped or decoded anew since: nobody waits for this one
    Entry& e = it->second;
    e.ticket = 0;
    if (result.stamp) e.stamp = *result.stamp;  // the file as the decoder read it
    if (result.state == DecodeState::Loaded && result.picture) {
        e.state = PictureState::Loaded;
        e.picture = std::move(result.picture);
        e.animation = std::move(result.animation);
        costs_[path] = {e.stamp, pictureCost(*e.picture)};
    } else {
        e.state = PictureState::Failed;
        e.retry = !result.stamp;  // the file could not be opened: that may pass
    }
    if (path != shown_) {
        fitBudget();
        return;
    }
    if (checking_) return;  // the check hands it over when it comes back
    if (Arrived then = std::exchange(waiting_, nullptr)) then(e.picture);
}

PictureStore::Opened PictureStore::want(const std::string& path, const std::optional<FileStamp>& stamp) {
    if (!stamp) {
        erase(path);
        return {true, nullptr};  // the file has gone
    }
    Entry* e = current(path, stamp);
    if (!e || (e->state == PictureState::Failed && e->retry)) {
        start(path, *stamp);
        e = current(path, stamp);
    }
    if (!e) return {true, nullptr};
    if (e->state == PictureState::Loading) return {false, nullptr};
    return {true, e->picture};
}

// Checks the files ahead, nearest first; each is decoded, once checked,
// unless it is held or under way or known not to fit.
void PictureStore::readAhead() {
    const std::vector<std::string> ahead = ahead_;  // an answer inside stamp() may change the list
    for (const std::string& path : ahead)
        files_.stamp(path, lifeline_.guard([this, path](std::optional<FileStamp> stamp) { checkedAhead(path, stamp); }));
}

void PictureStore::checkedAhead(const std::string& path, const std::optional<FileStamp>& stamp) {
    if (std::find(ahead_.begin(), ahead_.end(), path) == ahead_.end()) return;  // not ahead any more
    if (!current(path, stamp) && stamp) {
        std::size_t used = 0;
        for (const std::string& p : ahead_) {
            if (p == path) break;  // what is held nearer than this one
            auto it = entries_.find(p);
            if (it != entries_.end() && it->second.picture) used += pictureCost(*it->second.picture);
        }
        if (fitsAhead(path, *stamp, used)) start(path, *stamp);
    }
    fitBudget();
}

bool PictureStore::fitsAhead(const std::string& path, const FileStamp& stamp, std::size_t used) const {
    const std::size_t budget = this->budget();
    if (used >= budget) return false;
    auto it = costs_.find(path);
    if (it == costs_.end() || it->second.first != stamp) return true;  // its cost is not known yet
    return it->second.second <= budget - used;
}

// Keeps the pictures ahead within the budget, nearest first: the farthest go.
void PictureStore::fitBudget() {
    const std::size_t budget = this->budget();
    std::size_t used = 0;
    std::vector<std::string> over;
    for (const std::string& path : ahead_) {
        auto it = entries_.find(path);
        if (it == entries_.end() || !it->second.picture) continue;
        const std::size_t cost = pictureCost(*it->second.picture);
        if (used + cost <= budget)
            used += cost;
        else
            over.push_back(path);
    }
    for (const std::string& path : over) erase(path);
}

void PictureStore::prune() {
    std::vector<std::string> gone;
    for (const auto& [path, e] : entries_)
        if (path != shown_ && std::find(ahead_.begin(), ahead_.end(), path) == ahead_.end()) gone.push_back(path);
    for (const std::string& path : gone) erase(path);
}

void PictureStore::erase(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    const Entry e = std::move(it->second);
    entries_.erase(it);
    if (e.state == PictureState::Loading && e.ticket != 0) loader_.cancel(e.ticket);
}

}  // namespace plix
