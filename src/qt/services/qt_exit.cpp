#include "qt_exit.h"

#include <QGuiApplication>

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>

namespace plix::qt {

namespace {

// Shuts the X server's socket down for this process and every copy of it, so
// the server ends the connection and destroys the window whatever the
// process's threads are doing. Nothing on other platforms (offscreen).
void dropDisplayConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const int fd = xcb_get_file_descriptor(connection);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

void QtExit::exitNow() {
    std::fflush(stdout);
    std::fflush(stderr);
    dropDisplayConnection();
    if (lastWork_) lastWork_();
    ::_exit(0);
}

}  // namespace plix::qt
