#pragma once
// An in-memory picture loader over the MemoryDecoder: every result at once,
// inside load(), or held until the test lets it go. Pictures decode whole
// unless the test says a path decodes in part (as a JPEG does): a load of it
// asked for its first part then hands the part the window shows first over
// first (or alone). A load decodes at the decoder's pixel ratio as it was
// when the load began, as a decode already under way does.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/memory_budget.h"
#include "platform/picture.h"
#include "support/fakes.h"

namespace plix::test {

class MemoryPictureLoader : public IPictureLoader {
public:
    // Results carry the file's stamp as `files` has it, as a decoder that
    // opened the file gives; a path the decoder does not know fails as a file
    // that could not be opened, without one.
    //
    // With a budget, a held load counts its picture's pixels (width * height
    // * 4) in the budget's decodes until it completes or is cancelled, as
    // the real loader counts a decode under way.
    MemoryPictureLoader(MemoryDecoder& decoder, const IFileSystem& files, MemoryBudget* budget = nullptr)
        : decoder_(decoder), files_(files), budget_(budget) {}

    // Held: a load completes only at release() or fail().
    void hold(bool held = true) { held_ = held; }
    // The file at path decodes in part, as a baseline JPEG does, its part quickly.
    // Not `quick`: as a progressive JPEG, whose part alone takes as long as its whole.
    void decodesInPart(const std::string& path, bool quick = true) {
        inPart_.insert(path);
        if (quick) quickPart_.insert(path);
        else quickPart_.erase(path);
    }
    // Completes the held loads of path with what the decoder makes of the file.
    void release(const std::string& path);
    void releaseAll();
    // Hands the held loads of path that go on to the whole picture their first part.
    void releasePart(const std::string& path);
    // Completes the held loads of path as a file that opened but holds no
    // picture (or, with another cause, failed so).
    void fail(const std::string& path, DecodeFailure cause = DecodeFailure::NotAPicture);
    // The paths of the loads held now, oldest first.
    std::vector<std::string> pending() const;

    // A first part alone of a file that decodes in part comes with the
    // file's bytes kept (as many as the file's size), as the real loader
    // keeps a file read whole.
    void keepFiles(bool keep = true) { keepFiles_ = keep; }

    using IPictureLoader::load;
    Ticket load(const std::string& path, const std::optional<FirstPart>& first, Part part, Done done) override;
    // Reads the bytes kept instead of the file when they are this loader's
    // of that path.
    Ticket loadKept(const std::string& path, const KeptFilePtr& kept, const std::optional<FirstPart>& first, Part part,
                    Done done) override;
    void cancel(Ticket ticket) override;

    std::vector<std::string> started;    // every load, in order
    std::vector<std::string> partsOnly;  // every load asked for its first part alone, in order
    std::vector<std::string> cancelled;  // the loads cancelled while held
    std::vector<std::string> fileReads;  // every load that read its file (not bytes kept), in order

private:
    struct Held {
        Ticket ticket;
        std::string path;
        std::optional<FirstPart> first;
        Part part;
        Done done;
        std::size_t bytes = 0;  // counted in the budget's decodes while held
        double ratio = 1.0;     // the decoder's when the load began
    };
    DecodeResult decode(const std::string& path, const std::optional<FirstPart>& first, double ratio);
    PicturePtr firstPart(const std::string& path, const FirstPart& first, double ratio) const;
    std::size_t heldBytes(const std::string& path, const std::optional<FirstPart>& first) const;
    void uncount(const Held& held);
    void complete(const std::string& path, bool failing, DecodeFailure cause);
    MemoryDecoder& decoder_;
    const IFileSystem& files_;
    MemoryBudget* budget_;
    bool held_ = false;
    bool keepFiles_ = false;
    bool readingKept_ = false;  // inside loadKept with bytes of its own
    std::set<std::string> inPart_, quickPart_;
    std::vector<Held> holding_;
    Ticket lastTicket_ = 0;
};

}  // namespace plix::test
