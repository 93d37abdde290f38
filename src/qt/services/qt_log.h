#pragma once
// What Qt itself prints. Where XDG_RUNTIME_DIR is not set (a session started
// without a login manager, su, a container), Qt notes at every start that it
// falls back to its own folder: a note about the desktop session, not about the
// viewer, that a person can do nothing about. The viewer passes every other
// message on to the handler that was there before.
#include <QtGlobal>

namespace plix::qt {

// Whether the viewer keeps this message of Qt's to itself.
bool quietQtNote(QtMsgType type, const QString& text);

// Installs the filter; made once, before the application.
void quietQtNotes();

}  // namespace plix::qt
