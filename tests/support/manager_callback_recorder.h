// A recorder of the application callbacks of the device manager and the flat API: every
// callback kind as a static function whose user pointer is the Recorder, and waits on what
// arrived. Used by the manager's tests and by the flat API's tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <netsdk/netsdk.h>

namespace managertest {

// One callback invocation as seen by the application.
struct Seen {
    std::string kind;
    long handle;
    long code;
    std::string text;
    void* user;
    long size = 0;
};

// Records the calls of every callback kind; the user pointer is a Recorder.
class Recorder {
  public:
    static long OnMessage(long handle, long code, void* data, void* user) {
        auto* self = static_cast<Recorder*>(user);
        std::string text;
        // Event texts are strings; alarm items arrive as records.
        if (data && code != NETSDK_EVENT_ALARM_REPORT) text = static_cast<const char*>(data);
        if (data && code == NETSDK_EVENT_ALARM_REPORT)
            text = static_cast<const ALARM_REPORT_RECORD*>(data)->Alarm_data;
        self->Add({"message", handle, code, text, user});
        return 0;
    }
    static long OnConfig(long handle, unsigned long code, const char* xml, void* user) {
        auto* self = static_cast<Recorder*>(user);
        self->Add({"config", handle, static_cast<long>(code), xml ? xml : "", user});
        return 0;
    }
    static long OnAlarm(long handle, void* record, long size, void* user) {
        auto* self = static_cast<Recorder*>(user);
        self->Add({"alarm", handle, static_cast<const ALARM_REPORT_RECORD*>(record)->Alarm_code,
                   static_cast<const ALARM_REPORT_RECORD*>(record)->Alarm_data, user, size});
        return 0;
    }
    static long OnStreamInfo(long handle, long type, void*, long len, FRAME_INFO* info) {
        auto* self = static_cast<Recorder*>(info->user);
        self->Add({"stream", handle, type, "", info->user, len});
        return 0;
    }

    void Add(Seen s) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(std::move(s));
        }
        m_cv.notify_all();
    }
    std::vector<Seen> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.size();
    }
    std::vector<Seen> Of(const std::string& kind, long code) {
        std::vector<Seen> out;
        for (auto& s : All())
            if (s.kind == kind && s.code == code) out.push_back(s);
        return out;
    }
    bool WaitFor(const std::string& kind, long code, size_t count, int timeoutMs, long handle = 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (auto& s : m_seen)
                n += s.kind == kind && s.code == code && (handle == 0 || s.handle == handle);
            return n >= count;
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Seen> m_seen;
};

}  // namespace managertest
