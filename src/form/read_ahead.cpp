/*
 * Plans from byte counts alone, over entries ordered nearest first. One pass judges checked files
 * and the next drops what does not fit, both against readAheadRoom. If nothing was dropped, a last
 * check against the total may cancel one decode.
 */
#include "read_ahead.h"

#include <algorithm>

namespace plix {

std::size_t readAheadRoom(const ReadAheadBudget& b) {
    // Capped at held so the unsigned subtraction cannot wrap: total 100, held 90, ownHeld 30 and
    // spares 10 give others 50, room 50.
    const std::size_t others = b.held - std::min(b.held, b.ownHeld + b.spares);
    return b.total - std::min(b.total, others);
}

std::vector<AheadFate> planReadAhead(const std::vector<AheadEntry>& ahead, const ReadAheadBudget& budget) {
    using Is = AheadEntry::Is;
    const std::size_t room = readAheadRoom(budget);
    std::vector<AheadFate> fate(ahead.size(), AheadFate::Keep);

    // A checked file: against everything nearer that is held or coming.
    std::size_t nearer = budget.shownDecode;
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        const AheadEntry& e = ahead[i];
        if (e.is == Is::Checked) {
            // Testing nearer first keeps room - nearer from wrapping.
            const bool fits = nearer < room && (!e.costKnown || e.cost <= room - nearer);
            fate[i] = fits ? AheadFate::Decode : AheadFate::Skip;
        } else if (e.is != Is::Absent) {
            nearer += e.cost;
        }
    }

    // What is held or coming: nearest first, while it fits.
    std::size_t used = budget.shownDecode;
    bool dropped = false;
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        const AheadEntry& e = ahead[i];
        if (e.is != Is::Held && e.is != Is::Decoding) continue;
        // A dropped entry adds nothing to used, so a smaller one behind it may stay: from used 0
        // with room 50, costs 30, 40, 20 drop only the 40.
        if (used + e.cost <= room) {
            used += e.cost;
        } else {
            fate[i] = AheadFate::Drop;
            dropped = true;
        }
    }
    if (dropped) return fate;

    const std::size_t heldButSpares = budget.held - std::min(budget.held, budget.spares);
    if (heldButSpares <= budget.total) return fate;
    for (std::size_t i = ahead.size(); i-- > 0;) {
        if (ahead[i].is == Is::Decoding && !ahead[i].costKnown) {
            fate[i] = AheadFate::Drop;
            break;
        }
    }
    return fate;
}

}  // namespace plix
