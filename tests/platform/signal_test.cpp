// A handler that disconnects during an emit: itself, or another one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/signal.h"

namespace plix {
namespace {

TEST(Signal, AHandlerDisconnectingItselfFinishesItsRunAndIsNotRunAgain) {
    Signal<int> s;
    std::vector<std::string> ran;
    std::size_t self = 0;
    // What the handler holds must outlive its own disconnect: it reads it after.
    auto tag = std::make_shared<std::string>("self");
    self = s.connect([&, tag](int v) {
        s.disconnect(self);
        ran.push_back(*tag + std::to_string(v));
    });
    s.connect([&](int v) { ran.push_back("after" + std::to_string(v)); });
    tag.reset();
    s.emit(1);
    s.emit(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"self1", "after1", "after2"}));
}

TEST(Signal, AHandlerDisconnectedByAnotherDuringAnEmitIsGoneFromTheNextEmit) {
    struct Case {
        const char* what;
        bool earlierRemovesLater;  // else the later one removes the earlier
        std::vector<std::string> expected;
    };
    // The emit under way runs the handlers it started with; the next one
    // runs those left.
    const Case cases[] = {
        {"an earlier handler disconnects a later one", true, {"first1", "second1", "first2"}},
        {"a later handler disconnects an earlier one", false, {"first1", "second1", "second2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Signal<int> s;
        std::vector<std::string> ran;
        std::size_t first = 0, second = 0;
        first = s.connect([&](int v) {
            ran.push_back("first" + std::to_string(v));
            if (c.earlierRemovesLater) s.disconnect(second);
        });
        second = s.connect([&](int v) {
            ran.push_back("second" + std::to_string(v));
            if (!c.earlierRemovesLater) s.disconnect(first);
        });
        s.emit(1);
        s.emit(2);
        EXPECT_EQ(ran, c.expected);
        EXPECT_FALSE(s.empty());
    }
}

TEST(Signal, AHandlerConnectedDuringAnEmitRunsFromTheNextOne) {
    Signal<> s;
    int added = 0;
    bool once = false;
    s.connect([&] {
        if (!once) s.connect([&] { ++added; });
        once = true;
    });
    s.emit();
    EXPECT_EQ(added, 0);
    s.emit();
    EXPECT_EQ(added, 1);
}

}  // namespace
}  // namespace plix
