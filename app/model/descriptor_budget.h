// The process's file descriptors against its limit: every login of a device holds a link thread
// and descriptors for as long as the device is listed, and a process out of descriptors dies at
// the next thread the GUI starts. Logins, live streams and file transfers go ahead only while
// enough stay free.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace fdbudget {

// Descriptors kept free for what is not budgeted (the GUI's threads, dialogs, the sound output):
// no login, live stream or file transfer eats into them.
inline constexpr int kReserve = 64;
// Descriptors a login takes (its connection, the link thread's wake descriptor).
inline constexpr int kPerLogin = 2;
// Descriptors a live stream takes: its RTSP connection, the RTP and RTCP sockets of its video
// and its audio and the pull thread's wake descriptor (6), and two more while the sound output
// of its cell reads its configuration files (its decoders open none).
inline constexpr int kPerLiveView = 8;
// Descriptors a file transfer (a snapshot download, a firmware upgrade) takes: its connection to
// the device and the local file.
inline constexpr int kPerTransfer = 2;

// OpenDescriptors when not even the count's own descriptor could be opened.
inline constexpr int kNoneLeft = 1 << 30;

// How long one count of the open descriptors serves the checks after it. Counting walks every
// open descriptor; a burst of new devices (a few hundred replies read in one go) is checked
// against one count, not one count per device.
inline constexpr int64_t kCountServesMs = 100;

// Descriptors the process has open; kNoneLeft when the process has none left to count them
// with, -1 when they cannot be counted otherwise.
int OpenDescriptors();
// The soft limit on descriptors; -1 for none or unknown.
long SoftLimit();
// True when `needed` more descriptors leave kReserve free below the soft limit (true when either
// is unknown). A true answer counts the `needed` descriptors as taken: the caller opens them
// (a login's SDK threads open them after the login call returns).
bool Allows(int needed);
// Descriptors were closed: the next Allows counts them again, so that the room they leave is
// found at once (a live-view cell given to another device stops one stream, then starts one).
void CountAfresh();
// Raises the soft limit to the hard limit; the soft limit afterwards (-1 unknown or unlimited).
long RaiseSoftLimitToHard();

// The rule of Allows over one count of the open descriptors, taken again once it is
// kCountServesMs old, the soft limit changed or CountAfresh was called. Between counts, each
// check adds what was granted since the count to it. At a count, what was granted since the
// count before is added too while the latest of it is at most kCountServesMs old, as a grant's
// descriptors may open well after its check (a stream opens its RTP sockets at its SETUP): that
// over-counts the grants whose descriptors are already open, for one window, and misses those
// still unopened a window after their check. Descriptors opened without a grant (the GUI's own)
// are seen only at the next count, and so are those closed unless CountAfresh says so.
// Thread-safe.
class Budget {
  public:
    struct Sources {
        std::function<int()> openDescriptors = OpenDescriptors;
        std::function<long()> softLimit = SoftLimit;
        std::function<int64_t()> nowMs;  // monotonic milliseconds; empty: the steady clock
        int64_t countServesMs = kCountServesMs;
    };
    Budget() = default;
    explicit Budget(Sources sources);
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

    bool Allows(int needed);
    // Descriptors were closed (a stream stopped, a session ended): the next check counts again.
    void CountAfresh();

  private:
    int64_t NowMs() const;

    Sources sources_;
    std::mutex mutex_;
    bool counted_ = false;  // the fields below hold a count
    long countedLimit_ = 0;
    int64_t countedAtMs_ = 0;
    long taken_ = 0;            // open at the count, plus the grants it adds and those since
    long grantedSince_ = 0;     // granted since the count
    int64_t lastGrantMs_ = 0;   // the latest grant
    bool countAfresh_ = false;  // the next check counts again
};

// Makes `budget` the one that Allows asks (tests and benchmarks; nullptr: the process's own);
// returns the one it replaces (nullptr for the process's own).
Budget* UseBudget(Budget* budget);

}  // namespace fdbudget
