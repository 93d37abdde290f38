// The read-ahead's policy over a table: the entries ahead, nearest first,
// their costs and the budget's figures, and the fate of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/read_ahead.h"

using namespace plix;

namespace {

using Is = AheadEntry::Is;
using F = AheadFate;

// The last field tells whether the cost is known. Where it is false, in unknown and
// checkedUnknown, the second field carries the largest cost instead.
AheadEntry held(std::size_t cost) { return {Is::Held, cost, true}; }
AheadEntry decoding(std::size_t cost) { return {Is::Decoding, cost, true}; }
AheadEntry unknown(std::size_t largest) { return {Is::Decoding, largest, false}; }
AheadEntry checked(std::size_t cost) { return {Is::Checked, cost, true}; }
AheadEntry checkedUnknown(std::size_t largest) { return {Is::Checked, largest, false}; }
// Rests on AheadEntry's own initial values, so the rows with absent entries test those defaults
// too.
AheadEntry absent() { return {}; }

// One row of the table: fate holds one expected value for each entry of ahead, in the same order.
struct Case {
    const char* what;
    ReadAheadBudget budget;
    std::vector<AheadEntry> ahead;
    std::vector<AheadFate> fate;
};

// The budget: total, all held, of that the read-ahead's own and the spares, the decode on show.
ReadAheadBudget budget(std::size_t total, std::size_t held = 0, std::size_t own = 0, std::size_t spares = 0,
                       std::size_t shown = 0) {
    // Filled by position with five sizes, so two of them in the wrong order would still compile.
    return {total, held, own, spares, shown};
}

// Two sums are at work. An entry held or decoding stays if it fits beside the nearer ones that
// stay, so held(120) goes from a room of 100 and held(30) behind it remains. A checked file is
// weighed against everything nearer, dropped or not, so behind the same held(120) it is skipped.
TEST(ReadAheadPolicy, DecidesEachEntryNearestFirstWithinWhatTheOtherHoldersLeave) {
    // The rows over the total take the spares off first: 130 held with 40 spares is 90 of 100, so
    // nothing goes. Without spares 130 is over, and one decode of unknown cost goes, unless an
    // entry was already dropped for lack of room.
    const std::vector<Case> cases = {
        {"all fit", budget(100, 60, 60), {held(30), held(30), decoding(30)}, {F::Keep, F::Keep, F::Keep}},
        {"the farthest go", budget(100), {held(40), held(40), held(40)}, {F::Keep, F::Keep, F::Drop}},
        {"exactly the room fits", budget(100), {held(50), held(50)}, {F::Keep, F::Keep}},
        {"a nearer one too large goes, a farther small one stays", budget(100), {held(120), held(30)},
         {F::Drop, F::Keep}},
        {"the decode on show is served first", budget(100, 0, 0, 0, 70), {held(20), held(20)}, {F::Keep, F::Drop}},
        {"a decode on show past the room leaves nothing, not even what costs nothing", budget(100, 0, 0, 0, 120),
         {held(0), held(10)}, {F::Drop, F::Drop}},
        {"another holder's share is not the read-ahead's", budget(100, 70, 0), {held(20), held(20)},
         {F::Keep, F::Drop}},
        {"a holder of any name counts as another's", budget(100, 90, 40), {held(30), held(30)}, {F::Keep, F::Drop}},
        {"the spares give way", budget(100, 100, 40, 60), {held(40), held(40), held(40)},
         {F::Keep, F::Keep, F::Drop}},
        {"others past the total leave no room", budget(100, 150), {held(1)}, {F::Drop}},
        {"absent entries cost nothing", budget(100), {absent(), held(60), absent(), held(40)},
         {F::Keep, F::Keep, F::Keep, F::Keep}},

        {"a checked file whose cost fits is decoded", budget(100), {held(40), checked(60)}, {F::Keep, F::Decode}},
        {"a checked file whose cost does not fit is not", budget(100), {held(40), checked(61)}, {F::Keep, F::Skip}},
        {"a checked file of unknown cost is decoded while any room is left", budget(100), {held(99), checkedUnknown(500)},
         {F::Keep, F::Decode}},
        {"no room left: nothing is decoded", budget(100), {held(100), checkedUnknown(1)}, {F::Keep, F::Skip}},
        {"what is nearer counts whether it fits or not", budget(100), {held(120), checkedUnknown(1)},
         {F::Drop, F::Skip}},
        {"only what is nearer counts", budget(100), {checked(100), held(90)}, {F::Decode, F::Keep}},
        {"the decode on show counts first", budget(100, 0, 0, 0, 50), {checked(51)}, {F::Skip}},

        {"over the total: the farthest decode of unknown cost goes", budget(100, 130, 130),
         {unknown(10), decoding(10), unknown(10), held(10)}, {F::Keep, F::Keep, F::Drop, F::Keep}},
        {"over the total with the spares apart only", budget(100, 130, 70, 40), {unknown(10), unknown(10)},
         {F::Keep, F::Keep}},
        {"only when none went for the room", budget(100, 130, 130), {unknown(30), held(80)}, {F::Keep, F::Drop}},
        {"a decode of known cost is not dropped for being over", budget(100, 130, 130), {decoding(10), held(10)},
         {F::Keep, F::Keep}},
    };
    // EXPECT_EQ does not stop the test, so one run reports every failing row, by its text.
    // Comparing whole vectors also catches a plan with too few or too many fates.
    for (const Case& c : cases) EXPECT_EQ(planReadAhead(c.ahead, c.budget), c.fate) << c.what;
}

// Others hold what is left of held after the read-ahead's own part and the spares.
TEST(ReadAheadPolicy, TheRoomIsTheTotalLessWhatOthersHold) {
    EXPECT_EQ(readAheadRoom(budget(100)), 100u);
    EXPECT_EQ(readAheadRoom(budget(100, 80, 30, 20)), 70u);  // 30 held by others
    // Others hold 250 of 100 here: the room must stop at 0, where an unsigned subtraction would
    // wrap to a huge value.
    EXPECT_EQ(readAheadRoom(budget(100, 300, 50)), 0u);
}

}  // namespace
