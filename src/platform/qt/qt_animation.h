#pragma once
// The frames of an animated GIF after the first, decoded from the open file on
// a worker thread, one frame a request, and handed to the window's thread
// through the scheduler's post. Each frame is composed over the ones before
// it (disposal and transparency as the format says), so every frame is the
// whole logical screen.
#include <QThreadPool>

#include <memory>
#include <string>

#include "platform/picture.h"
#include "platform/scheduler.h"

namespace plix::qt {

// nullptr unless the file at path (raw bytes) is a GIF in which more than
// one frame begins. The file stays open while the animation lives. Its frames
// carry pixelRatio, the first frame's (the screen's device pixel ratio), so
// that every frame takes the same place.
AnimationPtr openGifAnimation(const std::string& path, IScheduler& windowThread, double pixelRatio = 1.0,
                              QThreadPool& workers = *QThreadPool::globalInstance());

}  // namespace plix::qt
