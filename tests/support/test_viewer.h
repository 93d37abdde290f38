#pragma once
// The whole viewer over the virtual clock and the in-memory services, as the
// operation tests use it. Nothing runs until load() is called.
#include <memory>
#include <string_view>

#include "app/app.h"
#include "support/fakes.h"
#include "support/manual_queries.h"
#include "support/memory_filesystem.h"
#include "support/memory_loader.h"
#include "support/virtual_clock.h"

namespace plix::test {

// The in-memory services over a file system of the test's choosing: the
// in-memory one, or the real one for the tests and benchmarks of real folders.
template <class Files>
struct ServicesOver {
    VirtualClock clock;
    Files files;
    ManualFileQueries queries{files};  // answered at once unless held
    MemoryDecoder decoder;
    MemoryPictureLoader loader{decoder, files};
    MemoryClipboard clipboard;
    MemorySettings settings;
    FakeExit exit;
    FakeMetrics metrics;
    MemoryMessages messages;
    // Nothing is decoded ahead unless a test gives a budget, so that the
    // operations' tests see the decodes their opens ask for and no others.
    std::size_t readAheadBytes = 0;
    std::unique_ptr<MemoryBudget> budget;  // of readAheadBytes, made by services()
    Services services() {
        budget = std::make_unique<MemoryBudget>(readAheadBytes);
        return {clock, queries, decoder, loader, clipboard, settings, exit, metrics, *budget, messages};
    }
};

using TestServices = ServicesOver<MemoryFileSystem>;

// Built-in pictures of the design sizes: start-up 160 x 151, banner 242 x 80.
BuiltInPictures testPictures();

class TestViewer {
public:
    // Set up `files` (folders, working folder, volumes) before create().
    TestServices s;
    void create() { app = std::make_unique<App>(s.services(), testPictures()); }
    // Create, run Load, and give the window a maximised outer size (twips).
    void start(float outerWidth = 1920 * 15, float outerHeight = 1080 * 15) {
        if (!app) create();
        app->load();
        form().form.toolkitResized(outerWidth, outerHeight);
    }
    Form1& form() { return app->form(); }
    Viewer& viewer() { return app->viewer(); }
    ViewerState& state() { return app->viewer().state; }
    std::unique_ptr<App> app;
};

}  // namespace plix::test
