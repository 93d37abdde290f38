#include "real_services.h"

#include <chrono>

namespace plix::qt {

RealServices::RealServices(Options o)
    : scheduler(o.scheduler ? *o.scheduler : qtScheduler),
      budget(o.readAheadBytes, &scheduler),
      files(fileSystem, scheduler),
      settings(o.settingsStore ? *o.settingsStore : settingsFile, scheduler),
      screen(o.screenCopy ? ScreenCopy::open() : nullptr),
      decoder(PLIX_DECODE_LIMIT_MB, budget, 1.0),
      clipboard(budget, scheduler),
      exit([this] { settings.finish(std::chrono::seconds(1)); }),
      loader(decoder, scheduler) {
    if (screen) decoder.pixels().shareBlocks(screen->forgotten());
}

Services RealServices::services() {
    return {scheduler, files, decoder, loader, clipboard, settings, exit, metrics, budget, messages};
}

}  // namespace plix::qt
