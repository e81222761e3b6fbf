#include "core/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace netsdk {

WakeEvent::~WakeEvent() {
    const int fd = m_fd.load();
    if (fd >= 0) ::close(fd);
}

int WakeEvent::Fd() {
    int fd = m_fd.load();
    if (fd >= 0) return fd;
    const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (made < 0) return -1;
    if (m_fd.compare_exchange_strong(fd, made)) return made;
    ::close(made);  // another thread made one first
    return fd;
}

void WakeEvent::Wake() {
    const int fd = m_fd.load();
    if (fd < 0) return;
    const uint64_t one = 1;
    // A full counter (never reached in practice) is readable anyway.
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void WakeEvent::Drain() {
    const int fd = m_fd.load();
    if (fd < 0) return;
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
}

}  // namespace netsdk
