// The picture store within the one memory budget: what it reads ahead, the
// decodes under way and the other holders' shares together.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "form/picture_store.h"
#include "support/fakes.h"
#include "support/manual_queries.h"
#include "support/memory_filesystem.h"
#include "support/memory_loader.h"

using namespace plix;

namespace {

constexpr std::size_t kPicture = 100 * 100 * 4;  // what each picture here costs

// Six pictures of 100 x 100 in /p; the loader holds every load until the
// test lets it go, counting it in the budget's decodes meanwhile.
struct Store {
    explicit Store(std::size_t total) : budget(total) {
        files.addFolder("/p");
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
            files.addFile(path(name));
            decoder.addPicture(path(name), 100, 100);
        }
        loader.hold();
    }
    static std::string path(const std::string& name) { return "/p/" + name + ".bmp"; }
    void open(const std::string& name, const std::vector<std::string>& ahead) {
        std::vector<std::string> paths;
        for (const std::string& a : ahead) paths.push_back(path(a));
        store.open(path(name), paths, Viewport{}, [](PicturePtr, bool) {});
    }

    MemoryBudget budget;
    test::MemoryFileSystem files;
    test::ManualFileQueries queries{files};
    test::MemoryDecoder decoder;
    test::MemoryPictureLoader loader{decoder, files, &budget};
    PictureStore store{loader, queries, budget};
};

// The clipboard's copy, the decodes under way (the one asked for first) and
// the pictures read ahead never take more than the budget together, and the
// read-ahead gives way to the others as they come and takes the room back.
TEST(PictureStoreBudget, EverythingHeldStaysWithinTheOneBudget) {
    struct Step {
        const char* what;
        std::function<void(Store&)> act;
        std::size_t ahead;                  // what the store holds ahead afterwards
        std::vector<std::string> decoding;  // and the decodes under way
    };
    const std::vector<Step> steps = {
        // Nothing known yet: the decodes ahead start, and the one that passes the budget goes.
        {"a opened, b c d ahead", [](Store& s) { s.open("a", {"b", "c", "d"}); }, 0, {"a", "b"}},
        {"a arrives", [](Store& s) { s.loader.release(Store::path("a")); }, 0, {"b"}},
        {"b arrives", [](Store& s) { s.loader.release(Store::path("b")); }, kPicture, {}},
        {"a copy on the clipboard", [](Store& s) { s.budget.hold("clipboard", kPicture + 1); }, kPicture, {}},
        // The decode asked for comes first, then the clipboard's copy: b goes.
        {"c opened, d b e ahead", [](Store& s) { s.open("c", {"d", "b", "e"}); }, 0, {"c"}},
        {"c arrives", [](Store& s) { s.loader.release(Store::path("c")); }, 0, {}},
        {"the clipboard's copy goes", [](Store& s) { s.budget.hold("clipboard", 0); }, 0, {}},
        {"d opened, e c f ahead", [](Store& s) { s.open("d", {"e", "c", "f"}); }, 0, {"d", "e"}},
        {"d and e arrive", [](Store& s) { s.loader.releaseAll(); }, kPicture, {}},
        // Spare pixel memory gives way to the read-ahead.
        {"spares", [](Store& s) { s.budget.hold(MemoryBudget::kSpares, 2 * kPicture); }, kPicture, {}},
    };
    Store s(3 * kPicture - 1);  // room for two pictures and a little
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(s);
        const std::size_t spares = s.budget.heldBy(MemoryBudget::kSpares);
        EXPECT_LE(s.budget.held() - spares, s.budget.total());
        EXPECT_EQ(s.budget.heldBy(PictureStore::kHolder), s.store.aheadBytes());
        EXPECT_EQ(s.store.aheadBytes(), step.ahead);
        std::vector<std::string> decoding;
        for (const std::string& name : step.decoding) decoding.push_back(Store::path(name));
        EXPECT_EQ(s.loader.pending(), decoding);
    }
    EXPECT_EQ(s.store.state(Store::path("e")), PictureState::Loaded);
    EXPECT_EQ(s.store.state(Store::path("c")), PictureState::Empty);
    EXPECT_EQ(s.store.state(Store::path("f")), PictureState::Empty);
}

}  // namespace
