#pragma once
// The frames of an animated GIF after the first, decoded from the open file on
// a worker thread, one frame a request, and handed to the window's thread
// through the scheduler's post. Each frame is composed over the ones before
// it (disposal and transparency as the format says), so every frame is the
// whole logical screen.
#include <QSize>
#include <QThreadPool>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/picture.h"
#include "platform/scheduler.h"

namespace plix::qt {

// Whether a GIF whose first picture is `screen` may play within limitBytes:
// that picture and the two frames an animation holds beside it must fit, as
// one decode must. A larger one is shown still, as its first frame.
bool gifMayPlay(QSize screen, std::size_t limitBytes);

// nullptr unless the file at path (raw bytes) is a GIF in which more than
// one frame begins and which may play within limitBytes. `screen` is the
// first picture's size: every frame has it, and a frame that does not ends
// the animation. The file stays open while the animation lives. Its frames
// carry pixelRatio, the first frame's (the screen's device pixel ratio), so
// that every frame takes the same place.
AnimationPtr openGifAnimation(const std::string& path, IScheduler& windowThread, QSize screen, std::size_t limitBytes,
                              double pixelRatio = 1.0, QThreadPool& workers = *QThreadPool::globalInstance());

}  // namespace plix::qt
