#pragma once
// The read-ahead's policy: which neighbours of the picture on show are
// decoded ahead and held, within the one budget. Pure: it sees the entries
// ahead, their costs and the budget's figures, and changes nothing.
#include <cstddef>
#include <vector>

namespace plix {

// The budget as the read-ahead sees it.
struct ReadAheadBudget {
    std::size_t total = 0;    // the one budget
    std::size_t held = 0;     // what all its holders take together
    // Of that, what the read-ahead accounts for itself (its pictures, and the
    // pixels of the decodes under way, which it counts by their costs), and
    // the pool's spare blocks, which give way to it. Every other holder's
    // share, whoever holds it, is not the read-ahead's to take.
    std::size_t ownHeld = 0;
    std::size_t spares = 0;
    std::size_t shownDecode = 0;  // what the decode of the picture on show will cost: served first
};

// A file ahead of the picture on show, nearest first.
struct AheadEntry {
    enum class Is {
        Absent,    // nothing held or under way
        Checked,   // just found to be the file it was, nothing held: a decode may start
        Decoding,  // a decode under way
        Held,      // a picture held, or a failure (which costs nothing)
    };
    Is is = Is::Absent;
    // What it costs (held) or will cost: for a decode, the file's cost seen
    // before, or when that is not known the largest seen in the folder.
    std::size_t cost = 0;
    bool costKnown = true;  // false: `cost` is the folder's largest, the file's own is still to be seen
};

enum class AheadFate {
    Keep,    // an entry held or under way stays; an absent one stays absent
    Drop,    // it goes: its picture dropped, its decode cancelled
    Decode,  // a checked file is decoded ahead
    Skip,    // a checked file is not decoded: it does not fit
};

// What the budget's other holders leave the read-ahead and the decodes.
std::size_t readAheadRoom(const ReadAheadBudget& budget);

// The fate of each entry (same order). A checked file is decoded when what
// is nearer (held, or coming) leaves room, all of its cost when that is
// known. The rest is kept nearest first while it fits in the room after the
// decode on show; the farthest that do not fit go. When none goes that way
// but all that is held, the spares apart, passes the total (decodes count
// their pixels as they take them), the farthest decode whose cost is not
// known goes: one at a time, since what it held comes back a moment later.
std::vector<AheadFate> planReadAhead(const std::vector<AheadEntry>& ahead, const ReadAheadBudget& budget);

}  // namespace plix
