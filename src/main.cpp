// PLIX: the picture viewer's entry point. No command line is read.
#include <QApplication>
#include <QScreen>

#include "app/app.h"
#include "platform/posix_filesystem.h"
#include "platform/qt/qt_binding.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_decoder.h"
#include "platform/qt/qt_exit.h"
#include "platform/qt/qt_fonts.h"
#include "platform/qt/qt_scheduler.h"
#include "platform/qt/qt_settings.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    plix::PosixFileSystem files;
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, QGuiApplication::primaryScreen()->devicePixelRatio());
    plix::qt::QtClipboard clipboard;
    plix::qt::QtSettings settings;
    plix::qt::QtExit exit;
    plix::qt::QtTextMetrics metrics;
    plix::qt::QtScheduler scheduler;
    const plix::Services services{scheduler, files, decoder, clipboard, settings, exit, metrics};

    plix::App viewer(services, plix::loadBuiltInPictures(decoder));
    plix::qt::WindowBinding window(viewer.form().form, exit);
    viewer.load();
    window.show();
    return QApplication::exec();
}
