// PLIX: the picture viewer's entry point. No command line is read.
#include <QApplication>

#include <chrono>

#include "app/app.h"
#include "platform/file_workers.h"
#include "platform/memory_budget.h"
#include "platform/posix_filesystem.h"
#include "platform/settings_file.h"
#include "platform/settings_worker.h"
#include "imaging/picture_loader.h"
#include "qt/decode/qt_decoder.h"
#include "qt/services/qt_clipboard.h"
#include "qt/services/qt_exit.h"
#include "qt/services/qt_fonts.h"
#include "qt/services/qt_messages.h"
#include "qt/services/qt_scheduler.h"
#include "qt/widgets/qt_binding.h"
#include "qt/x11/qt_screen_copy.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    // Made before the services that post to the window's thread or hold
    // memory, and so gone after them.
    plix::qt::QtScheduler scheduler;
    // The one budget of what is held for pictures besides the one on show:
    // the clipboard's copy, the decodes under way, the spare pixel memory,
    // an animation's frames, and the picture store's read-ahead within what
    // the others leave. Workers change their shares through the scheduler.
    plix::MemoryBudget budget(plix::kReadAheadBytes, &scheduler);

    // Every call that may wait on a file system or the settings file runs on a worker.
    const plix::PosixFileSystem fileSystem;
    plix::FileWorkers files(fileSystem, scheduler);
    plix::SettingsFile settingsFile;
    plix::SettingsWorker settings(settingsFile, scheduler);
    // On an X server that maps memory files, pictures go to the screen from
    // the memory they are decoded into.
    const std::unique_ptr<plix::qt::ScreenCopy> screen = plix::qt::ScreenCopy::open();
    // At the window's ratio of 1 to start with: the window tells the viewer
    // the ratio of the screen it is on, and the viewer tells the decoder.
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget, 1.0);
    if (screen) decoder.pixels().shareBlocks(screen->forgotten());
    plix::qt::QtClipboard clipboard(budget, scheduler);
    // A save asked for just before the end is made, once the window has gone,
    // unless the settings file cannot be written within a second.
    plix::qt::QtExit exit([&settings] { settings.finish(std::chrono::seconds(1)); });
    plix::qt::QtTextMetrics metrics;
    plix::imaging::PictureLoader loader(decoder, scheduler);
    plix::qt::QtMessages messages;  // a save or restore that failed, told beside the window
    const plix::Services services{scheduler, files, decoder, loader, clipboard, settings, exit, metrics, budget, messages};

    plix::App viewer(services, plix::loadBuiltInPictures(decoder));
    plix::qt::WindowBinding window(viewer.form().form, exit, screen.get());
    viewer.load();
    window.show();
    return QApplication::exec();
}
