// A window that ends through the viewer's exit while another process still
// holds its connection to the X server, as the process itself does when one
// of its threads is stuck in the kernel (a dead network share) and keeps it
// from ending:
//
//   plix_exit_probe TITLE GO_FILE
//
// Shows a window named TITLE and waits for GO_FILE to exist; then forks a
// child that holds everything the process has open (the connection among
// them) for a minute, prints the child's pid on a line and ends through
// QtExit. The window must go at once all the same.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>

#include "qt/services/qt_exit.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TITLE GO_FILE\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.resize(300, 200);
    window.show();
    const QString go = QString::fromLocal8Bit(argv[2]);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(go)) return;
        poll.stop();
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("fork");
            ::_exit(3);
        }
        if (child == 0) {  // only async-signal-safe calls from here on
            ::sleep(60);
            ::_exit(0);
        }
        std::printf("%d\n", static_cast<int>(child));
        plix::qt::QtExit().exitNow();
    });
    poll.start(20);
    return QApplication::exec();
}
