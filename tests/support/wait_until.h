// A bounded polling wait for tests: the condition is looked at every pollMs until it holds or
// timeoutMs have passed, so a test waits for what it needs instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace netsdk::test {

// True as soon as pred holds; after the time limit, pred's last value.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs, int pollMs = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace netsdk::test
