// Our copies on the clipboard: each way from one state to the next, with
// what the budget holds for them after it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "qt/services/clipboard_state.h"

namespace plix::qt {
namespace {

using State = ClipboardState;

// One step: a picture asked for (its pixels), its PNG made (its bytes) or
// failed, or a copy gone from the clipboard (its number).
struct Step {
    enum Kind { Asked, Made, Failed, Gone } kind;
    std::size_t size = 0;  // Asked: the pixels; Made: the bytes; Gone: the copy's number
};

const char* nameOf(const State::State& s) {
    if (std::holds_alternative<State::Empty>(s)) return "Empty";
    if (std::holds_alternative<State::Encoding>(s)) return "Encoding";
    if (std::holds_alternative<State::Kept>(s)) return "Kept";
    return "Replacing";
}

TEST(ClipboardState, EachStepLeadsToItsStateAndHoldsWhatIsLeft) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* state;
        std::size_t held;
        std::uint64_t kept;     // the copy of ours on the clipboard; 0: none
        std::uint64_t ticket;   // the picture being encoded; 0: none
    };
    using S = Step;
    const Case cases[] = {
        {"nothing asked", {}, "Empty", 0, 0, 0},
        {"a picture asked for", {{S::Asked, 400}}, "Encoding", 400, 0, 1},
        {"a newer picture takes the older one's place", {{S::Asked, 400}, {S::Asked, 100}}, "Encoding", 100, 0, 2},
        {"its PNG made", {{S::Asked, 400}, {S::Made, 30}}, "Kept", 30, 1, 0},
        {"its PNG failed", {{S::Asked, 400}, {S::Failed}}, "Empty", 0, 0, 0},
        {"a picture asked for over our copy", {{S::Asked, 400}, {S::Made, 30}, {S::Asked, 100}},
         "Replacing", 130, 1, 2},
        {"the newer copy replaces ours", {{S::Asked, 400}, {S::Made, 30}, {S::Asked, 100}, {S::Made, 20}},
         "Kept", 20, 2, 0},
        {"the newer PNG failed: ours stays", {{S::Asked, 400}, {S::Made, 30}, {S::Asked, 100}, {S::Failed}},
         "Kept", 30, 1, 0},
        {"our copy gone", {{S::Asked, 400}, {S::Made, 30}, {S::Gone, 1}}, "Empty", 0, 0, 0},
        {"our copy gone while a newer is made", {{S::Asked, 400}, {S::Made, 30}, {S::Asked, 100}, {S::Gone, 1}},
         "Encoding", 100, 0, 2},
        {"an older copy of ours gone: the newer stays",
         {{S::Asked, 400}, {S::Made, 30}, {S::Asked, 100}, {S::Made, 20}, {S::Gone, 1}}, "Kept", 20, 2, 0},
        {"a copy gone when none of ours is there", {{S::Asked, 400}, {S::Gone, 1}}, "Encoding", 400, 0, 1},
        {"a copy after ours was gone is numbered anew",
         {{S::Asked, 400}, {S::Made, 30}, {S::Gone, 1}, {S::Asked, 100}, {S::Made, 20}}, "Kept", 20, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        std::uint64_t tickets = 0;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Asked: state.asked({++tickets, step.size, 7}); break;
            case Step::Made: state.made(step.size); break;
            case Step::Failed: state.failed(); break;
            case Step::Gone: state.gone(step.size); break;
            }
        }
        EXPECT_EQ(std::string(nameOf(state.state())), c.state);
        EXPECT_EQ(state.held(), c.held);
        EXPECT_EQ(state.kept() ? state.kept()->copy : 0u, c.kept);
        EXPECT_EQ(state.encoding() ? state.encoding()->ticket : 0u, c.ticket);
        if (c.kept != 0) {
            EXPECT_TRUE(state.holds(c.kept));
        }
        EXPECT_FALSE(state.holds(0));
    }
}

// The serial of the event that asked for the picture stays with its PNG
// until the PNG is made, over a copy of ours on the clipboard too.
TEST(ClipboardState, TheEncodingKeepsTheEventThatAskedForIt) {
    State state;
    state.asked({1, 400, 11});
    state.made(30);
    state.asked({2, 100, 12});
    ASSERT_TRUE(state.encoding());
    EXPECT_EQ(state.encoding()->serial, 12u);
    EXPECT_EQ(state.kept()->bytes, 30u);
}

}  // namespace
}  // namespace plix::qt
