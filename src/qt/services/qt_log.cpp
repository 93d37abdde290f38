#include "qt_log.h"

#include <QString>

namespace plix::qt {

namespace {

QtMessageHandler previous = nullptr;

void filtered(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (quietQtNote(type, text)) return;
    if (previous) previous(type, context, text);
}

}  // namespace

bool quietQtNote(QtMsgType type, const QString& text) {
    // Qt goes on with a folder of its own under /tmp, made private to the
    // user, as it would with the variable set.
    return type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void quietQtNotes() { previous = qInstallMessageHandler(filtered); }

}  // namespace plix::qt
