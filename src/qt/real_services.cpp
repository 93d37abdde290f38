#include "real_services.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>

#include "qt/wayland/qt_wayland_copy.h"
#include "qt/x11/qt_x_screen_copy.h"

namespace plix::qt {

namespace {

// The way the application's display takes pictures from their memory files,
// or null: an X server that maps them, else a Wayland compositor.
std::unique_ptr<ScreenCopy> openScreenCopy(MemoryBudget& budget) {
    if (auto x = XScreenCopy::open()) return x;
    return WaylandScreenCopy::open(&budget);
}

}  // namespace

RealServices::RealServices(Options o)
    : scheduler(o.scheduler ? *o.scheduler : qtScheduler),
      // Everything held for pictures, the one on show and the decodes under
      // way included: the most one decode may take and the budget together.
      budget(o.readAheadBytes, &scheduler, o.readAheadBytes + imaging::DecodeLimits().limitBytes()),
      files(fileSystem, scheduler),
      settings(o.settingsStore ? *o.settingsStore : settingsFile, scheduler),
      screen(o.screenCopy ? openScreenCopy(budget) : nullptr),
      decoder(PLIX_DECODE_LIMIT_MB, budget, 1.0),
      clipboard(budget, scheduler),
      exit([this] { settings.finish(std::chrono::seconds(1)); }),
      // The files are opened in their file systems' lanes, as the other file calls are.
      loader(decoder, scheduler, 2, imaging::PictureLoader::kDefaultTimeBound,
             [this](const std::string& path, std::function<void()> call, std::shared_ptr<std::atomic<bool>> dropped) {
                 files.run(path, std::move(call), std::move(dropped));
             }) {
    if (screen) decoder.pixels().shareBlocks(screen->forgotten());
    // A screenful ready for the part of the next picture shown first, with
    // room for the columns and rows the decode takes beyond the view.
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QSize px = s->size() * s->devicePixelRatio();
        const std::size_t screenful = std::size_t(px.width()) * std::size_t(px.height()) * 4;
        decoder.pixels().keepOneReady(screenful + screenful / 16);
    }
}

Services RealServices::services() {
    return {scheduler, files, decoder, loader, clipboard, settings, exit, metrics, budget, messages};
}

}  // namespace plix::qt
