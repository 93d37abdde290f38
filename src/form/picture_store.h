#pragma once
// The pictures the viewer holds, file by file: the one on show, the
// neighbours decoded ahead, and the decodes under way.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/file_queries.h"
#include "platform/lifeline.h"
#include "platform/memory_budget.h"
#include "platform/picture.h"
#include "form/read_ahead.h"

namespace plix {

// What the viewer has of a file's picture.
enum class PictureState {
    Empty,    // nothing: never asked for, or dropped
    Loading,  // a decode is under way
    Loaded,   // the picture is at hand: the whole of it, or (read ahead) the part its open shows first
    Failed,   // the file holds no picture the decoder can read
};

// What a picture costs while it is held: four bytes a pixel it knows (all of
// them, or those of the part a partial picture holds).
std::size_t pictureCost(const Picture& picture);

// Single-threaded: every call, and every result the loader hands over, runs
// on the window's thread.
class PictureStore {
public:
    // The picture the window waits for, when it arrives (nullptr when it
    // cannot be shown), and each better one after it: a picture known in
    // part is followed by more of it, and last by the whole picture, each
    // `refined`, of the same size as the first.
    using Arrived = std::function<void(PicturePtr picture, bool refined)>;
    struct Opened {
        bool ready = false;   // false: on its way, `then` runs when it arrives
        PicturePtr picture;   // when ready; nullptr when it cannot be shown. Partial: `then` brings the rest
    };

    // The budget's holder of the pictures held besides the one on show.
    static constexpr const char* kHolder = MemoryBudget::kReadAhead;

    // The pictures held besides the one on show, and the decodes ahead, stay
    // within what the budget's other holders leave, nearest first, after the
    // decode of the picture asked for: when another holder takes more of
    // it, the farthest go (a decode ahead is cancelled). The pool's spares
    // give way to the read-ahead (planReadAhead decides, over the entries
    // ahead and the budget's figures). The store holds kHolder: what the
    // pictures it holds besides the one on show cost.
    PictureStore(IPictureLoader& loader, IFileQueries& files, MemoryBudget& budget);
    ~PictureStore();  // cancels the decodes under way
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The file at path is to be shown as `view` shows it, and the files in
    // `ahead` (nearest first) decoded while it is looked at: of each, the part
    // its open will show first (a picture that cannot be decoded in part is
    // decoded whole). A picture held of the file (read ahead, or shown
    // before) is shown at once while the file is checked beside it (is it
    // still the file it was?): found changed or gone, the file is opened again
    // and what it holds now is handed to `then` as a new picture, not as more
    // of the one shown. Any other file is checked first: a failure of the
    // same, unchanged file is taken as it is, a decode under way is waited
    // for (or, one of the first part alone,
    // taken over by a decode of the whole), and only otherwise is the file
    // decoded: its first part handed over as soon as it is there, then the
    // whole. A neighbour held by its first part is shown by it at once while
    // the rest is decoded. Whatever is neither shown nor ahead is dropped, its
    // decode cancelled; a waiting open gives way to this one. Ready at once
    // when a picture of the file is held, or the check and the picture (or
    // its first part) are both at hand.
    Opened open(const std::string& path, std::vector<std::string> ahead, const Viewport& view, Arrived then);
    // Drops everything but the picture on show (a new folder is listed).
    void dropReadAhead();
    // The screen's device pixel ratio, which the decoder gives the pictures
    // it makes from now on, has changed (it starts at 1). A whole picture
    // held keeps its pixels and takes the new ratio; a part shown first
    // covers another part of the window at the new ratio and goes: ahead it
    // is decoded again, on show the file is (its first part again, then the
    // whole; the open waiting is handed them as more of its picture, and
    // meanwhile may go on showing the part at the new ratio, where its
    // pixels still lie right). A whole decode on show that has handed over
    // no part goes on. A picture that comes from a decode begun before takes
    // the new ratio if it is whole; a part is not taken, and the file on
    // show is decoded again for it.
    void setPixelRatio(double ratio);
    double pixelRatio() const { return ratio_; }

    PictureState state(const std::string& path) const;
    PicturePtr picture(const std::string& path) const;  // when Loaded: whole, or partial
    AnimationPtr animation(const std::string& path) const;  // when Loaded with more than one frame
    // Why the file holds no picture, as the decoder said; nullopt unless Failed.
    std::optional<std::string> failure(const std::string& path) const;
    const std::string& shownPath() const { return shown_; }
    // What the pictures held besides the one on show cost.
    std::size_t aheadBytes() const;

private:
    // A file's entry is in one of these states, each with the stamp of the
    // file it stands for.
    struct Loading {
        FileStamp stamp;                    // the file as it was checked
        std::uint64_t load = 0;             // which load the entry waits for
        IPictureLoader::Ticket ticket = 0;  // once load() has returned
        bool whole = true;                  // false: the first part alone is decoded
        PicturePtr part;                    // the best part handed over so far
    };
    struct Loaded {
        FileStamp stamp;         // the file as the decoder read it
        PicturePtr picture;
        AnimationPtr animation;  // the frames after the picture
        std::size_t cost = 0;    // pictureCost(*picture)
        bool inPart = false;     // held by its first part, or quick to decode so: once off the screen, that is all it keeps
        KeptFilePtr kept;        // held by its first part: the file's bytes, for its whole (counted in cost)
    };
    struct Failed {
        FileStamp stamp;     // the file as the decoder read it, or as it was checked
        std::string reason;  // the decoder's words
        DecodeFailure cause = DecodeFailure::Unreadable;  // CannotOpen: an open tries again
    };
    using Entry = std::variant<Loading, Loaded, Failed>;
    static const FileStamp& stampOf(const Entry& e);
    // The file's entry when it is in that state.
    template <class State>
    const State* entryAs(const std::string& path) const {
        auto it = entries_.find(path);
        return it == entries_.end() ? nullptr : std::get_if<State>(&it->second);
    }

    Entry* current(const std::string& path, const std::optional<FileStamp>& stamp);
    void start(const std::string& path, const FileStamp& stamp, bool whole, PicturePtr part = nullptr,
               KeptFilePtr kept = nullptr);
    void partArrived(const std::string& path, std::uint64_t load, PicturePtr part);
    void decodeAgain(const std::string& path);
    void arrive(const std::string& path, std::uint64_t load, DecodeResult result);
    void checked(std::uint64_t open, const std::string& path, const std::optional<FileStamp>& stamp);
    void verified(std::uint64_t open, const std::string& path, const std::optional<FileStamp>& stamp);
    Opened want(const std::string& path, const std::optional<FileStamp>& stamp);
    Opened wantLoading(const std::string& path, const FileStamp& stamp);
    void deliver(PicturePtr picture);
    void leave(const std::string& path);
    void readAhead();
    void checkedAhead(const std::string& path, const std::optional<FileStamp>& stamp);
    // What the holders but the read-ahead, the decodes and the spares leave.
    std::size_t budget() const;
    ReadAheadBudget budgetFigures() const;
    // What the decode of a file under way will cost, as far as is known, and
    // whether that is its own cost.
    std::size_t expectedCost(const std::string& path, const Entry& e) const;
    bool costKnown(const std::string& path, const FileStamp& stamp) const;
    std::size_t shownLoadingCost() const;
    // The entries ahead as the policy sees them; `checked` is the file just
    // checked, when it may be decoded.
    std::vector<AheadEntry> aheadEntries(const std::string& checked = {}, const FileStamp* stamp = nullptr) const;
    void fitBudget();
    void updateHold();
    void prune();
    void erase(const std::string& path);
    // Drops every picture but the one on show, held or being decoded; whether any went.
    bool makeRoom();

    IPictureLoader& loader_;
    IFileQueries& files_;
    MemoryBudget& budget_;
    std::size_t budgetChanged_ = 0;  // the connection to the budget's Changed
    std::map<std::string, Entry> entries_;
    // What each picture decoded in this folder cost, for its file as it was:
    // one that cannot fit is never decoded ahead again.
    std::map<std::string, std::pair<FileStamp, std::size_t>> costs_;
    std::size_t largestCost_ = 0;  // of those: what a file whose cost is not known yet is taken to cost
    bool holding_ = false;         // inside our own change of the budget
    std::string shown_;
    // The picture on show whose decode found no room and was decoded again
    // once the others had made way; empty: none since it was opened.
    std::string roomMade_;
    Viewport view_;  // how the window shows the pictures it opens
    double ratio_ = 1.0;  // the screen's, as the decoder has it
    std::vector<std::string> ahead_;
    std::uint64_t lastLoad_ = 0;

    // The open under way, from open() until its picture has all come. Each
    // state but Idle and Shown holds the open's `then`; inside open() that is
    // one that keeps the first picture as open()'s answer.
    struct Idle {};      // no open yet
    struct Checking {    // the file's check is still to come back
        std::uint64_t open = 0;
        Arrived then;
    };
    struct Waiting {     // checked: nothing of its picture has come yet
        std::uint64_t open = 0;
        Arrived then;
    };
    struct Partial {     // a part of its picture has come, more follows
        std::uint64_t open = 0;
        Arrived then;
    };
    struct Shown {};     // the whole picture has come, or none can be shown: nothing more comes
    using OpenState = std::variant<Idle, Checking, Waiting, Partial, Shown>;
    OpenState open_;
    std::uint64_t lastOpen_ = 0;  // the number of the latest open
    bool checking() const { return std::holds_alternative<Checking>(open_); }
    // An open shown at once from a picture held, its file's check still to
    // come back: the stamp it was shown as, and the open's `then` for what
    // replaces it if the file has changed.
    struct Verify {
        std::uint64_t open = 0;
        FileStamp stamp;
        Arrived then;
    };
    std::optional<Verify> verify_;
    void giveThen(std::uint64_t open, Arrived then);
    Lifeline lifeline_;
};

}  // namespace plix
