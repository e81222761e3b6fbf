// A descriptor that other threads make readable to wake a thread blocked in poll().
#pragma once

#include <atomic>

namespace netsdk {

// An eventfd, made on first use of Fd() (a thread that never polls for it costs no descriptor).
// Wake() is safe from any thread; a wake that comes before Fd() was first asked for is not kept,
// so a waiter asks for Fd() before it looks at the state that the waker changes.
class WakeEvent {
  public:
    WakeEvent() = default;
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // The descriptor to watch for POLLIN; -1 when none could be made.
    int Fd();
    // Makes Fd() readable until the next Drain().
    void Wake();
    // Clears the readable state (call after poll() reported it).
    void Drain();

  private:
    std::atomic<int> m_fd{-1};
};

}  // namespace netsdk
