// Shared fixtures of the stream tests: the GStreamer RTSP test server with its media fixtures and
// ffmpeg oracle (tests/support/gst_rtsp_server.h), and a collector of what a pull delivers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <netsdk/stream_records.h>

#include "media/rtsp_pull.h"
#include "tests/support/gst_rtsp_server.h"

namespace rtsp_test {
// Everything a pull delivered, in order.
struct Delivery {
    long type;
    std::vector<uint8_t> data;
    int key;
    double timestamp;
    void* user;
};

class Collector {
  public:
    static long Callback(CRtspPullClass*, long type, void* data, long length, FRAME_INFO* info) {
        auto* c = static_cast<Collector*>(info->user);
        std::lock_guard<std::mutex> g(c->mu_);
        const auto* p = static_cast<const uint8_t*>(data);
        c->items_.push_back(Delivery{type, std::vector<uint8_t>(p, p + length), info->bKeyFrame,
                                     info->timestamp, info->user});
        c->cv_.notify_all();
        return 0;
    }
    // Waits (at most timeoutMs) until pred holds for the items so far.
    bool WaitFor(const std::function<bool(const std::vector<Delivery>&)>& pred, int timeoutMs) {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return pred(items_); });
    }
    std::vector<Delivery> Items() {
        std::lock_guard<std::mutex> g(mu_);
        return items_;
    }
    static size_t Count(const std::vector<Delivery>& v, long type) {
        size_t n = 0;
        for (const auto& d : v) n += d.type == type;
        return n;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Delivery> items_;
};

// The notices a manager passes on (its notify callback): the code (-1 for an argument other
// than 0) and when it came.
struct Notices {
    std::mutex mu;
    std::vector<std::pair<long, std::chrono::steady_clock::time_point>> got;
    static long Callback(CRtspPullClass*, long code, long argument, void* user) {
        auto* n = static_cast<Notices*>(user);
        std::lock_guard<std::mutex> l(n->mu);
        n->got.emplace_back(argument == 0 ? code : -1, std::chrono::steady_clock::now());
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(mu);
        return got.size();
    }
};

// Items of the first connection: everything before the second parameter record (each
// connection's record comes before its media).
inline std::vector<Delivery> FirstConnection(const std::vector<Delivery>& all) {
    std::vector<Delivery> out;
    int records = 0;
    for (const auto& d : all) {
        if (d.type == STREAM_DATA_AV_PARAM && ++records == 2) break;
        out.push_back(d);
    }
    return out;
}

}  // namespace rtsp_test
