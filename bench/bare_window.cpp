// A bare Qt Widgets window, maximised: what start_bench puts the viewer's
// start beside. Nothing but the application, the window and its first paint.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("PLIX"));
    window.showMaximized();
    return QApplication::exec();
}
