// PLIX: the picture viewer's entry point. No command line is read.
#include <QApplication>

#include "app/app.h"
#include "qt/real_services.h"
#include "qt/services/qt_log.h"
#include "qt/widgets/qt_binding.h"

int main(int argc, char** argv) {
    plix::qt::quietQtNotes();
    QApplication application(argc, argv);

    // Made after the application and gone before it, in the order each
    // needs the others (real_services.h says which).
    plix::qt::RealServices real;
    const plix::Services services = real.services();

    plix::App viewer(services, plix::loadBuiltInPictures(real.decoder));
    plix::qt::WindowBinding window(viewer.form().form, real.exit, real.screen.get());
    viewer.load();
    window.show();
    return QApplication::exec();
}
