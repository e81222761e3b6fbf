#include "app/main/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Value(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// For a local X display (":N" or ":N.S") whether its server's socket accepts a connection;
// other forms (a host name, a launchd path) are left to Qt.
bool LocalXServerAnswers(const char* display) {
    if (display[0] != ':') return true;
    const int number = std::atoi(display + 1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    // The abstract socket Xorg also listens on (a network namespace hides it from other hosts).
    std::memset(addr.sun_path, 0, sizeof addr.sun_path);
    const int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", number);
    const int fd2 = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd2 < 0) return true;
    const bool ok2 = connect(fd2, reinterpret_cast<sockaddr*>(&addr),
                             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)) == 0;
    close(fd2);
    return ok2;
}

}  // namespace

const char* MissingDisplayReason() {
    if (Value("QT_QPA_PLATFORM") || Value("WAYLAND_DISPLAY")) return nullptr;
    const char* display = Value("DISPLAY");
    if (!display)
        return "no display: DISPLAY is not set (start it on a desktop, or under xvfb-run inside a "
               "network namespace lab)";
    if (!LocalXServerAnswers(display))
        return "no display: the X server of DISPLAY does not answer (start it on a desktop, or under "
               "xvfb-run inside a network namespace lab)";
    return nullptr;
}
