#include "picture_store.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace plix {

std::size_t pictureCost(const Picture& picture) { return picture.known().area() * 4; }

PictureStore::PictureStore(IPictureLoader& loader, IFileQueries& files, MemoryBudget& budget)
    : loader_(loader), files_(files), budget_(budget) {
    budgetChanged_ = budget_.Changed.connect([this] {
        if (!holding_) fitBudget();
    });
}

PictureStore::~PictureStore() {
    budget_.Changed.disconnect(budgetChanged_);
    budget_.hold(kHolder, 0);
    for (auto& [path, e] : entries_)
        if (const auto* loading = std::get_if<Loading>(&e); loading && loading->ticket != 0) loader_.cancel(loading->ticket);
}

PictureStore::Opened PictureStore::open(const std::string& path, std::vector<std::string> ahead, const Viewport& view,
                                        Arrived then) {
    const std::string left = std::exchange(shown_, path);
    if (left != path) roomMade_.clear();
    view_ = view;
    leave(left);
    ahead.erase(std::remove(ahead.begin(), ahead.end(), path), ahead.end());
    if (budget() == 0) ahead.clear();  // nothing is held but the picture on show
    ahead_ = std::move(ahead);
    prune();
    updateHold();
    const std::uint64_t open = ++lastOpen_;
    // Inside open(), the first picture is its answer; what comes after it
    // goes to `then`, as it does once open() has returned.
    std::optional<Opened> answer;
    open_ = Checking{open, [&answer, &then](PicturePtr picture, bool refined) {
                         if (!refined) answer = Opened{true, std::move(picture)};
                         else if (then) then(std::move(picture), refined);
                     }};
    // A picture held (read ahead, or shown before) is shown at once, as of
    // the file it was; the file's check runs beside it, and a file found
    // changed is opened again and its picture takes the place of this one.
    const Loaded* held = entryAs<Loaded>(path);
    verify_.reset();
    if (held) {
        const FileStamp heldStamp = held->stamp;
        // Until open() returns, what replaces the picture is its answer. The
        // check goes first, before those of the files ahead.
        verify_ = Verify{open, heldStamp, std::get<Checking>(open_).then};
        files_.stamp(path, lifeline_.guard([this, open, path](std::optional<FileStamp> stamp) { verified(open, path, stamp); }));
        checked(open, path, heldStamp);  // nothing when the check came back inside stamp() with another file
    } else {
        files_.stamp(path, lifeline_.guard([this, open, path](std::optional<FileStamp> stamp) { checked(open, path, stamp); }));
    }
    if (verify_ && verify_->open == open) verify_->then = then;
    giveThen(open, std::move(then));
    return answer ? *answer : Opened{false, nullptr};
}

// The check of a file shown at once from what was held has come back: the
// same file, nothing more to do; another, or gone: it is opened again, and
// what it holds now replaces the picture shown.
void PictureStore::verified(std::uint64_t open, const std::string& path, const std::optional<FileStamp>& stamp) {
    if (!verify_ || verify_->open != open || lastOpen_ != open) return;  // a later open took its place
    Verify v = std::move(*verify_);
    verify_.reset();
    if (stamp && *stamp == v.stamp) return;
    open_ = Checking{open, v.then};
    checked(open, path, stamp);
}

// The open's own `then` takes the place of the one open() answers with.
void PictureStore::giveThen(std::uint64_t open, Arrived then) {
    std::visit(
        [&](auto& state) {
            if constexpr (requires { state.then; })
                if (state.open == open) state.then = std::move(then);
        },
        open_);
}

// The check of the file to show has come back: its picture is ready, or on
// its way, and the open waits for it. The files ahead come after it, so that
// their decodes queue behind its own.
void PictureStore::checked(std::uint64_t open, const std::string& path, const std::optional<FileStamp>& stamp) {
    const auto* checking = std::get_if<Checking>(&open_);
    if (!checking || checking->open != open) return;  // a later open took its place
    const Opened opened = want(path, stamp);
    fitBudget();  // the read-ahead gives way to the decode of the picture asked for
    checking = std::get_if<Checking>(&open_);
    open_ = Waiting{open, checking->then};
    if (opened.ready) deliver(opened.picture);
    readAhead();
}

// The picture on show has come, or more of it: the open waiting takes it (as
// open()'s answer while inside it). Once it is whole, or cannot be shown,
// nothing more comes.
void PictureStore::deliver(PicturePtr picture) {
    const bool last = !picture || isWhole(*picture);
    Arrived then;
    bool refined = false;
    if (auto* waiting = std::get_if<Waiting>(&open_)) {
        then = waiting->then;
        if (last) open_ = Shown{};
        else open_ = Partial{waiting->open, then};
    } else if (auto* partial = std::get_if<Partial>(&open_)) {
        then = partial->then;
        refined = true;
        if (last) open_ = Shown{};
    } else {
        return;  // nobody waits
    }
    if (then) then(std::move(picture), refined);
}

// The picture that was on show goes back to what a neighbour holds: one whose
// first part decodes quickly alone keeps no more than that part, decoded again
// if it is ahead (its whole would hold a picture's worth of memory for a step
// back), and the decode of its whole, if still under way, is given up.
void PictureStore::leave(const std::string& path) {
    if (path == shown_) return;
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    const auto* loaded = std::get_if<Loaded>(&it->second);
    const auto* loading = std::get_if<Loading>(&it->second);
    if ((loaded && loaded->inPart && isWhole(*loaded->picture)) || (loading && loading->whole && loading->part))
        erase(path);
}

bool PictureStore::makeRoom() {
    std::vector<std::string> others;
    for (const auto& [path, e] : entries_)
        if (path != shown_) others.push_back(path);
    for (const std::string& path : others) erase(path);
    return !others.empty();
}

void PictureStore::dropReadAhead() {
    ahead_.clear();
    costs_.clear();
    largestCost_ = 0;
    prune();
}

void PictureStore::setPixelRatio(double ratio) {
    if (!(ratio > 0)) ratio = 1.0;
    if (ratio == ratio_) return;
    ratio_ = ratio;
    std::vector<std::string> again;
    for (auto& [path, e] : entries_) {
        if (auto* loaded = std::get_if<Loaded>(&e)) {
            if (isWhole(*loaded->picture)) loaded->picture = withPixelRatio(loaded->picture, ratio);
            else again.push_back(path);
        } else if (auto* loading = std::get_if<Loading>(&e)) {
            // A whole decode without a part yet goes on: its part, if one
            // comes, tells that the file decodes in part.
            if (!loading->whole || loading->part) again.push_back(path);
        }
    }
    for (const std::string& path : again) decodeAgain(path);
    // The parts ahead that went, at the new ratio.
    if (std::any_of(again.begin(), again.end(), [this](const std::string& p) { return p != shown_; })) readAhead();
}

// A part of the file at another ratio than the screen's goes. The file on
// show is decoded again (unless its check, still to come back, starts it),
// its first part first; one ahead is read ahead again with the others.
void PictureStore::decodeAgain(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    const FileStamp stamp = stampOf(it->second);
    costs_.erase(path);  // a part's cost is another at another ratio
    erase(path);
    if (path == shown_ && !checking()) start(path, stamp, true);
}

const FileStamp& PictureStore::stampOf(const Entry& e) {
    return std::visit([](const auto& state) -> const FileStamp& { return state.stamp; }, e);
}

PictureState PictureStore::state(const std::string& path) const {
    if (entryAs<Loading>(path)) return PictureState::Loading;
    if (entryAs<Loaded>(path)) return PictureState::Loaded;
    return entryAs<Failed>(path) ? PictureState::Failed : PictureState::Empty;
}

PicturePtr PictureStore::picture(const std::string& path) const {
    const Loaded* loaded = entryAs<Loaded>(path);
    return loaded ? loaded->picture : nullptr;
}

AnimationPtr PictureStore::animation(const std::string& path) const {
    const Loaded* loaded = entryAs<Loaded>(path);
    return loaded ? loaded->animation : nullptr;
}

std::optional<std::string> PictureStore::failure(const std::string& path) const {
    const Failed* failed = entryAs<Failed>(path);
    if (!failed) return std::nullopt;
    return failed->reason;
}

std::size_t PictureStore::aheadBytes() const {
    std::size_t sum = 0;
    for (const auto& [path, e] : entries_)
        if (const auto* loaded = std::get_if<Loaded>(&e); loaded && path != shown_) sum += loaded->cost;
    return sum;
}

// The entry of the file as it is now; one of another file, or of a file that
// has gone, is dropped.
PictureStore::Entry* PictureStore::current(const std::string& path, const std::optional<FileStamp>& stamp) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    if (stamp && stampOf(it->second) == *stamp) return &it->second;
    erase(path);
    return nullptr;
}

// Decodes the file: its first part alone (read ahead), or the whole, with
// its first part on the way unless `part` is at hand already.
void PictureStore::start(const std::string& path, const FileStamp& stamp, bool whole, PicturePtr part,
                         KeptFilePtr kept) {
    const std::uint64_t load = ++lastLoad_;
    const std::optional<FirstPart> first = part ? std::nullopt : std::optional<FirstPart>(FirstPart{view_, whole ? FirstPart::Mode::ThenWhole : FirstPart::Mode::Alone});
    entries_.insert_or_assign(path, Loading{stamp, load, 0, whole, std::move(part)});
    const IPictureLoader::Ticket ticket = loader_.loadKept(
        path, kept, first, [this, path, load](PicturePtr p) { partArrived(path, load, std::move(p)); },
        [this, path, load](DecodeResult r) { arrive(path, load, std::move(r)); });
    // The result may have come inside load(), or the entry gone for the
    // budget (cancelling a finished ticket does nothing).
    auto it = entries_.find(path);
    auto* loading = it == entries_.end() ? nullptr : std::get_if<Loading>(&it->second);
    if (loading && loading->load == load) loading->ticket = ticket;
    else loader_.cancel(ticket);
}

void PictureStore::partArrived(const std::string& path, std::uint64_t load, PicturePtr part) {
    auto it = entries_.find(path);
    auto* loading = it == entries_.end() ? nullptr : std::get_if<Loading>(&it->second);
    if (!loading || loading->load != load || !part) return;
    if (part->pixelRatio() != ratio_) {
        // Decoded before the ratio changed: on show, the file is decoded
        // again for its part at the new ratio; ahead, the whole comes.
        if (path == shown_) decodeAgain(path);
        return;
    }
    loading->part = part;
    if (path == shown_ && !checking()) deliver(std::move(part));
}

void PictureStore::arrive(const std::string& path, std::uint64_t load, DecodeResult result) {
    auto it = entries_.find(path);
    const Loading* loading = it == entries_.end() ? nullptr : std::get_if<Loading>(&it->second);
    if (!loading || loading->load != load) return;  // dropped or decoded anew since: nobody waits for this one
    if (result.picture && result.picture->pixelRatio() != ratio_) {
        // Decoded before the ratio changed: a whole picture takes the new
        // one, a part is decoded again.
        if (!isWhole(*result.picture)) {
            decodeAgain(path);
            if (path != shown_) readAhead();
            return;
        }
        result.picture = withPixelRatio(std::move(result.picture), ratio_);
    }
    const FileStamp stamp = result.stamp.value_or(loading->stamp);  // the file as the decoder read it
    // What reading it ahead costs: what this decode held, unless it decoded
    // the whole of a picture that comes in part (read ahead, its part would).
    const bool aheadCost = !loading->whole || !loading->part;
    PicturePtr picture;
    if (result.state == DecodeState::Loaded && result.picture) {
        picture = result.picture;
        // A part read ahead may keep the file's bytes for its whole: they
        // cost what they hold.
        KeptFilePtr kept = isWhole(*picture) ? nullptr : std::move(result.kept);
        const std::size_t cost = pictureCost(*picture) + (kept ? kept->bytes() : 0);
        const bool inPart = result.quickPart || !isWhole(*result.picture);
        it->second = Loaded{stamp, std::move(result.picture), std::move(result.animation), cost, inPart, std::move(kept)};
        if (aheadCost) costs_[path] = {stamp, cost};
        largestCost_ = std::max(largestCost_, cost);
    } else if (path == shown_ && result.failure == DecodeFailure::OutOfMemory && roomMade_ != path && makeRoom()) {
        // No room beside the pictures read ahead or being read ahead: they
        // make way, once an open, and the picture asked for is decoded again.
        roomMade_ = path;
        start(path, stamp, true);
        return;
    } else {
        // A file that could not be opened may open another time.
        it->second = Failed{stamp, std::move(result.error), result.failure};
    }
    updateHold();
    if (path != shown_) {
        fitBudget();
        return;
    }
    if (checking()) return;  // the check hands it over when it comes back
    const bool part = picture && !isWhole(*picture);
    deliver(picture);
    // The open joined a decode of the first part alone: the rest comes next.
    if (part && path == shown_ && entryAs<Loaded>(path) && entryAs<Loaded>(path)->picture == picture)
        start(path, stamp, true, picture);
}

PictureStore::Opened PictureStore::want(const std::string& path, const std::optional<FileStamp>& stamp) {
    if (!stamp) {
        erase(path);
        return {true, nullptr};  // the file has gone
    }
    Entry* e = current(path, stamp);
    const Failed* failed = e ? std::get_if<Failed>(e) : nullptr;
    // A file that could not be opened, or found no room beside the pictures
    // held then, may decode another time.
    if (!e || (failed && (failed->cause == DecodeFailure::CannotOpen || failed->cause == DecodeFailure::OutOfMemory))) {
        start(path, *stamp, true);
        e = current(path, stamp);
    }
    if (!e) return {true, nullptr};
    if (std::holds_alternative<Loading>(*e)) return wantLoading(path, *stamp);
    const Loaded* loaded = std::get_if<Loaded>(e);
    if (loaded && !isWhole(*loaded->picture)) {
        // Held by its first part (read ahead): shown by it while the rest is
        // decoded, from the file's bytes when they were kept with it.
        PicturePtr part = loaded->picture;
        KeptFilePtr kept = loaded->kept;
        start(path, *stamp, true, part, std::move(kept));
        return wantLoading(path, *stamp);
    }
    return {true, loaded ? loaded->picture : nullptr};
}

// The file to show is being decoded: ready with the part it has, if any. A
// decode of its first part alone is waited for, the rest decoded after it.
PictureStore::Opened PictureStore::wantLoading(const std::string& path, const FileStamp& stamp) {
    const Entry* e = current(path, stamp);
    if (!e) return {true, nullptr};
    if (const Loading* loading = std::get_if<Loading>(e)) return {loading->part != nullptr, loading->part};
    const Loaded* loaded = std::get_if<Loaded>(e);
    return {true, loaded ? loaded->picture : nullptr};  // it came at once
}

// Checks the files ahead, nearest first; each is decoded, once checked,
// unless it is held or under way or known not to fit.
void PictureStore::readAhead() {
    const std::vector<std::string> ahead = ahead_;  // an answer inside stamp() may change the list
    for (const std::string& path : ahead)
        files_.stamp(path, lifeline_.guard([this, path](std::optional<FileStamp> stamp) { checkedAhead(path, stamp); }));
}

void PictureStore::checkedAhead(const std::string& path, const std::optional<FileStamp>& stamp) {
    auto at = std::find(ahead_.begin(), ahead_.end(), path);
    if (at == ahead_.end()) return;  // not ahead any more
    if (!current(path, stamp) && stamp) {
        const std::vector<AheadFate> fate = planReadAhead(aheadEntries(path, &*stamp), budgetFigures());
        if (fate[std::size_t(at - ahead_.begin())] == AheadFate::Decode) start(path, *stamp, false);
    }
    fitBudget();
}

ReadAheadBudget PictureStore::budgetFigures() const {
    ReadAheadBudget b;
    b.total = budget_.total();
    b.held = budget_.held();
    b.ownHeld = budget_.heldBy(kHolder) + budget_.heldBy(MemoryBudget::kDecodes);
    b.spares = budget_.heldBy(MemoryBudget::kSpares);
    b.shownDecode = shownLoadingCost();
    return b;
}

std::size_t PictureStore::budget() const { return readAheadRoom(budgetFigures()); }

bool PictureStore::costKnown(const std::string& path, const FileStamp& stamp) const {
    auto it = costs_.find(path);
    return it != costs_.end() && it->second.first == stamp;
}

// A decode whose file's cost is not known yet is taken to cost as much as
// the largest picture seen in the folder.
std::size_t PictureStore::expectedCost(const std::string& path, const Entry& e) const {
    if (const auto* loaded = std::get_if<Loaded>(&e)) return loaded->cost;
    if (!std::holds_alternative<Loading>(e)) return 0;
    return costKnown(path, stampOf(e)) ? costs_.at(path).second : largestCost_;
}

std::size_t PictureStore::shownLoadingCost() const {
    auto it = entries_.find(shown_);
    return it != entries_.end() && std::holds_alternative<Loading>(it->second) ? expectedCost(shown_, it->second) : 0;
}

std::vector<AheadEntry> PictureStore::aheadEntries(const std::string& checked, const FileStamp* stamp) const {
    std::vector<AheadEntry> out;
    out.reserve(ahead_.size());
    for (const std::string& path : ahead_) {
        AheadEntry a;
        auto it = entries_.find(path);
        if (stamp && path == checked) {
            a.is = AheadEntry::Is::Checked;
            a.costKnown = costKnown(path, *stamp);
            a.cost = a.costKnown ? costs_.at(path).second : largestCost_;
        } else if (it != entries_.end()) {
            const bool loading = std::holds_alternative<Loading>(it->second);
            a.is = loading ? AheadEntry::Is::Decoding : AheadEntry::Is::Held;
            a.cost = expectedCost(path, it->second);
            a.costKnown = !loading || costKnown(path, stampOf(it->second));
        }
        out.push_back(a);
    }
    return out;
}

// Keeps the pictures ahead, and the decodes ahead, within the budget after
// the decode of the picture asked for, as the read-ahead's policy says.
void PictureStore::fitBudget() {
    const std::vector<AheadFate> fate = planReadAhead(aheadEntries(), budgetFigures());
    std::vector<std::string> over;
    for (std::size_t i = 0; i < fate.size(); ++i)
        if (fate[i] == AheadFate::Drop) over.push_back(ahead_[i]);
    for (const std::string& path : over) erase(path);
}

void PictureStore::updateHold() {
    holding_ = true;
    budget_.hold(kHolder, aheadBytes());
    holding_ = false;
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
    if (const auto* loading = std::get_if<Loading>(&e); loading && loading->ticket != 0) loader_.cancel(loading->ticket);
    if (std::holds_alternative<Loaded>(e)) updateHold();
}

}  // namespace plix
