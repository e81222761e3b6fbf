// Shared pieces of the link tests and benchmarks: an event sink that ignores every call, one
// that records every call, short link timings, and waiting helpers. Free of GoogleTest, so
// that benchmarks can use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/device_session.h"
#include "link/device_session_event.h"
#include "tests/support/wait_until.h"

namespace linktest {

struct Call {
    Call(std::string k, long c, long f = 0, std::string t = "")
        : kind(std::move(k)), code(c), flag(f), text(std::move(t)) {}
    std::string kind;  // "message", "control", "config", "alarm", "stream", "replay"
    long code = 0;
    long flag = 0;
    std::string text;
    std::vector<unsigned char> data;  // stream data / alarm record bytes
    FRAME_INFO info{};
};

// Ignores every call; a test or benchmark overrides what it counts.
class QuietSink : public CPTZControlEventClass {
  public:
    int OnMessage(CPTZControlClass*, unsigned long, const char*) override { return 0; }
    int OnControlReply(CPTZControlClass*, long, unsigned long, const char*) override { return 0; }
    int OnConfigReply(CPTZControlClass*, int, long, const char*) override { return 0; }
    int OnAlarmReport(CPTZControlClass*, const ALARM_REPORT_RECORD*) override { return 0; }
    int OnStreamData(CPTZControlClass*, long, const void*, long, FRAME_INFO*) override { return 0; }
    int OnReplayReply(CPTZControlClass*, long, long, const char*) override { return 0; }
    int OnOtherEvent(CPTZControlClass*, long, long, const char*) override { return 0; }
};

class RecordingSink : public QuietSink {
  public:
    int OnMessage(CPTZControlClass*, unsigned long code, const char* text) override {
        Add({"message", static_cast<long>(code), 0, text ? text : ""});
        return 0;
    }
    int OnControlReply(CPTZControlClass*, long code, unsigned long flag, const char* body) override {
        Add({"control", code, static_cast<long>(flag), body ? body : ""});
        return 0;
    }
    int OnConfigReply(CPTZControlClass*, int code, long flag, const char* text) override {
        Add({"config", code, flag, text ? text : ""});
        return 0;
    }
    int OnAlarmReport(CPTZControlClass*, const ALARM_REPORT_RECORD* record) override {
        Call c{"alarm", record->Alarm_code, record->Alarm_flag, record->Alarm_data};
        const auto* p = reinterpret_cast<const unsigned char*>(record);
        c.data.assign(p, p + sizeof *record);
        Add(std::move(c));
        return 0;
    }
    int OnStreamData(CPTZControlClass*, long type, const void* data, long len, FRAME_INFO* info) override {
        Call c{"stream", type, len};
        const auto* p = static_cast<const unsigned char*>(data);
        if (p && len > 0) c.data.assign(p, p + len);
        if (info) c.info = *info;
        Add(std::move(c));
        return 0;
    }
    int OnReplayReply(CPTZControlClass*, long code, long flag, const char* text) override {
        Add({"replay", code, flag, text ? text : ""});
        return 0;
    }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Event codes of the OnMessage calls, in order.
    std::vector<long> Events() const {
        std::vector<long> out;
        for (auto& c : Calls())
            if (c.kind == "message") out.push_back(c.code);
        return out;
    }
    std::vector<Call> Of(const std::string& kind, long code) const {
        std::vector<Call> out;
        for (auto& c : Calls())
            if (c.kind == kind && c.code == code) out.push_back(c);
        return out;
    }
    std::vector<Call> Messages(long code) const { return Of("message", code); }
    // Waits until pred holds on the calls so far (at most timeoutMs).
    bool Wait(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_calls); });
    }
    // Waits until `count` calls of (kind, code) were made.
    bool WaitFor(const std::string& kind, long code, size_t count, int timeoutMs) const {
        return Wait(
            [&](const std::vector<Call>& calls) {
                size_t n = 0;
                for (auto& c : calls) n += c.kind == kind && c.code == code;
                return n >= count;
            },
            timeoutMs);
    }
    bool WaitEvent(long code, int timeoutMs, size_t count = 1) const {
        return WaitFor("message", code, count, timeoutMs);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

  private:
    void Add(Call c) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(c));
        }
        m_cv.notify_all();
    }
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Call> m_calls;
};

// Link timings short enough for tests; the paths they drive are the same.
inline LinkTimings FastTimings() {
    LinkTimings t;
    t.baseDelayMs = 20;
    t.jitterMs = 0;
    t.delayLimitMs = 300;
    t.delayCappedMs = 600;
    t.pendingDelayMs = 300;
    t.afterLoginDelayMs = 100;
    t.connectPolls = 50;
    t.connectPollMs = 100;
    t.authResendMs = 150;
    t.authResendLimit = 6;
    t.heartbeatMs = 400;
    t.cycleWaitMs = 50;
    t.idleSleepMs = 20;
    return t;
}

// A port on 127.0.0.1 with nobody listening (bound once, then closed again).
inline int ClosedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

using netsdk::test::WaitUntil;

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace linktest
