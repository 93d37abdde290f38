#pragma once
// The viewer's real services, wired once, in the order they depend on each
// other: the scheduler on Qt's event loop, the one budget, the file system and
// its workers, the settings file and its worker, the decoder (putting its
// pictures on the screen from their memory when the X server or the Wayland
// compositor can map them), the clipboard, the exit, the fonts' metrics and the loader.
// Made after the application and gone before it.
#include <cstddef>
#include <memory>

#include "imaging/picture_loader.h"
#include "platform/file_workers.h"
#include "platform/memory_budget.h"
#include "platform/posix_filesystem.h"
#include "platform/services.h"
#include "platform/settings_file.h"
#include "platform/settings_worker.h"
#include "qt/decode/qt_decoder.h"
#include "qt/services/qt_clipboard.h"
#include "qt/services/qt_exit.h"
#include "qt/services/qt_fonts.h"
#include "qt/services/qt_messages.h"
#include "qt/services/qt_scheduler.h"
#include "qt/widgets/qt_screen_copy.h"

namespace plix::qt {

struct RealServices {
    struct Options {
        // The most held for pictures besides the one on show.
        std::size_t readAheadBytes = kReadAheadBytes;
        // The window's thread as another scheduler gives it (one that wraps a
        // QtScheduler of its own); Qt's when none.
        IScheduler* scheduler = nullptr;
        // Where the settings are kept; the user's settings file when none.
        ISettingsStore* settingsStore = nullptr;
        // Pictures put on the screen from their memory where the X server
        // or the compositor maps memory files; off, every picture is painted through Qt's painter.
        bool screenCopy = true;
    };

    RealServices() : RealServices(Options{}) {}
    explicit RealServices(Options options);
    RealServices(const RealServices&) = delete;
    RealServices& operator=(const RealServices&) = delete;

    // All of them, for the viewer.
    Services services();

    // In the order of construction, which matters: each is made after what
    // it uses and gone before it.

    // Made before the services that post to the window's thread or hold
    // memory, and so gone after them.
    QtScheduler qtScheduler;
    IScheduler& scheduler;
    // The one budget of what is held for pictures besides the one on show:
    // the clipboard's copy, the decodes under way, the spare pixel memory,
    // an animation's frames, and the picture store's read-ahead within what
    // the others leave. Workers change their shares through the scheduler.
    // Its bound holds all of it and the picture on show together.
    MemoryBudget budget;
    // Every call that may wait on a file system or the settings file runs on a worker.
    const PosixFileSystem fileSystem;
    FileWorkers files;
    SettingsFile settingsFile;
    SettingsWorker settings;
    // On an X server or a Wayland compositor that maps memory files, pictures
    // go to the screen from the memory they are decoded into; none elsewhere.
    const std::unique_ptr<ScreenCopy> screen;
    // At the window's ratio of 1 to start with: the window tells the viewer
    // the ratio of the screen it is on, and the viewer tells the decoder.
    QtDecoder decoder;
    QtClipboard clipboard;
    // A save asked for just before the end is made, once the window has gone,
    // unless the settings file cannot be written within a second.
    QtExit exit;
    QtTextMetrics metrics;
    imaging::PictureLoader loader;
    // A save or restore that failed, told beside the window.
    QtMessages messages;
};

}  // namespace plix::qt
