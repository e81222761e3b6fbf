#include "media/rtsp_manager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <vector>

#include <netsdk/result_codes.h>

#include "media/rtsp/rtsp_url.h"

CRtspObjectList::CRtspObjectList() {
    SetName("rtsp_watchdog");
    Start();
}

CRtspObjectList::~CRtspObjectList() {
    Stop(-1);
    // The pulls call back into this object (Notify) and use the callbacks of their openers:
    // they end before the manager is gone, also those that another thread is stopping.
    {
        std::unique_lock<std::mutex> lock(m_endingMutex);
        m_takesEnded.wait(lock, [this] { return m_takesPending == 0; });
    }
    CloseAllStreams();
    ReleaseEnded(true);
}

std::string CRtspObjectList::StreamUrl(int stream, const char* address, int mode, int port) {
    const char* path;
    if (stream == 0)
        path = mode == 2 ? "/mcast1" : "/mpeg4";
    else if (stream == 1)
        path = mode == 2 ? "/mcast2" : "/mpeg4cif";
    else
        return {};
    char url[600];
    snprintf(url, sizeof url, "rtsp://%s:%d%s", address ? address : "", port, path);
    return url;
}

std::string CRtspObjectList::StreamUrlEx(int type, const char* address, int port) {
    const char* path = type == 0 ? "/video1" : type == 1 ? "/video2" : type == 2 ? "/audio" : "";
    char url[600];
    snprintf(url, sizeof url, "rtsp://%s:%d%s", address ? address : "", port, path);
    return url;
}

REALPLAY_HANDLE CRtspObjectList::OpenPull(const std::string& url, const char* username, const char* password,
                                          int mode, StreamDataCallback callback, void* user) {
    // A URL that the RTSP layer cannot take apart to a host would never connect: the pull would
    // only retry for ever. Such a request (a stream at port 0, a caller's URL without a host) gets no handle.
    RtspUrl parts;
    if (!parseRTSPURL(url.c_str(), parts)) return NETSDK_ERR_INVALID_PARAM;
    // Held until the pull is in the map (starting it does not wait for its run).
    std::lock_guard<std::mutex> open(m_openMutex);
    if (m_closed) return NETSDK_ERR_SDK_CLOSING;
    auto notify = [this](CRtspPullClass* p, long code, long argument) { Notify(p, code, argument); };
    std::shared_ptr<CRtspPullClass> pull(new (std::nothrow) CRtspPullClass(
        notify, url, username ? username : "", password ? password : "", mode));
    if (pull == nullptr) return 0;
    if (pull->StartStream(callback, user) != 0) return 0;
    return m_pulls.Add(std::move(pull));
}

REALPLAY_HANDLE CRtspObjectList::OpenStream(int stream, const char* address, const char* username,
                                            const char* password, int mode, int port,
                                            StreamDataCallback callback, void* user) {
    if (stream != 0 && stream != 1) return -2;
    return OpenPull(StreamUrl(stream, address, mode, port), username, password, mode, callback, user);
}

REALPLAY_HANDLE CRtspObjectList::OpenUrl(const char* url, const char* username, const char* password,
                                         int mode, StreamDataCallback callback, void* user) {
    return OpenPull(url ? url : "", username, password, mode, callback, user);
}

REALPLAY_HANDLE CRtspObjectList::OpenStreamEx(const char* address, const char* username, const char* password,
                                              StreamDataCallback callback, int type, int port, int mode,
                                              void* user) {
    return OpenPull(StreamUrlEx(type, address, port), username, password, mode, callback, user);
}

int CRtspObjectList::CloseStream(REALPLAY_HANDLE handle) {
    // Out of the map first, so no new lookup finds it; it is deleted by its last holder.
    std::shared_ptr<CRtspPullClass> pull = m_pulls.Take(handle);
    if (pull == nullptr) return NETSDK_ERR_INVALID_REALPLAY_HANDLE;
    if (auto running = AskToEnd(std::move(pull))) running->AwaitStop();
    return 0;
}

int CRtspObjectList::CloseAllStreams() {
    AwaitStreams(AskAllStreams());
    return 0;
}

std::vector<std::shared_ptr<CRtspPullClass>> CRtspObjectList::AskAllStreams(bool close) {
    std::vector<std::shared_ptr<CRtspPullClass>> taken;
    {
        std::lock_guard<std::mutex> open(m_openMutex);
        if (close) m_closed = true;
        taken = m_pulls.TakeAll();
    }
    std::vector<std::shared_ptr<CRtspPullClass>> running;
    for (auto& pull : taken)
        if (auto asked = AskToEnd(std::move(pull))) running.push_back(std::move(asked));
    std::lock_guard<std::mutex> lock(m_endingMutex);
    ++m_takesPending;
    return running;
}

void CRtspObjectList::Reopen() {
    std::lock_guard<std::mutex> open(m_openMutex);
    m_closed = false;
}

void CRtspObjectList::AwaitStreams(std::vector<std::shared_ptr<CRtspPullClass>> pulls) {
    for (auto& pull : pulls) pull->AwaitStop();
    pulls.clear();
    std::lock_guard<std::mutex> lock(m_endingMutex);
    --m_takesPending;
    m_takesEnded.notify_all();
}

std::shared_ptr<CRtspPullClass> CRtspObjectList::AskToEnd(std::shared_ptr<CRtspPullClass> pull) {
    pull->AskStop();
    if (!pull->IsOwnThread()) return pull;
    std::lock_guard<std::mutex> lock(m_endingMutex);
    m_ending.push_back(std::move(pull));
    return nullptr;
}

void CRtspObjectList::ReleaseEnded(bool all) {
    std::vector<std::shared_ptr<CRtspPullClass>> ended;
    {
        std::lock_guard<std::mutex> lock(m_endingMutex);
        auto running = std::stable_partition(m_ending.begin(), m_ending.end(),
                                             [all](const auto& pull) { return !all && !pull->IsExited(); });
        std::move(running, m_ending.end(), std::back_inserter(ended));
        m_ending.erase(running, m_ending.end());
    }
    // Deleted here, outside the lock: each destructor waits for the rest of its run's end.
}

std::shared_ptr<CRtspPullClass> CRtspObjectList::FindStream(REALPLAY_HANDLE handle) {
    return m_pulls.Find(handle);
}

std::shared_ptr<CRtspPullClass> CRtspObjectList::FindStreamByUrl(const char* url) {
    if (url == nullptr) return nullptr;
    for (auto& pull : m_pulls.Snapshot())
        if (pull->GetUrl() == url) return pull;
    return nullptr;
}

int CRtspObjectList::SetNotifyCallback(RealPlayNotifyCallback callback, void* user) {
    m_notifyUser.store(user);
    m_notify.store(callback);
    return 0;
}

int CRtspObjectList::Notify(CRtspPullClass* pull, long code, long argument) {
    RealPlayNotifyCallback cb = m_notify.load();
    if (cb != nullptr) cb(pull, code, argument, m_notifyUser.load());
    return 0;
}

int CRtspObjectList::SetStreamValueA(REALPLAY_HANDLE handle, unsigned long value) {
    const auto pull = FindStream(handle);
    return pull == nullptr ? NETSDK_ERR_INVALID_REALPLAY_HANDLE : pull->SetValueA(value);
}

int CRtspObjectList::SetStreamValueB(REALPLAY_HANDLE handle, unsigned long value) {
    const auto pull = FindStream(handle);
    return pull == nullptr ? NETSDK_ERR_INVALID_REALPLAY_HANDLE : pull->SetValueB(value);
}

void CRtspObjectList::CheckPull(CRtspPullClass& pull, uint64_t nowMs) {
    const uint64_t last = pull.GetLastActivity();
    if (last == 0 || last > nowMs) return;  // not started yet, or newer than this reading
    if (nowMs - last <= kSilenceMs) return;
    if (pull.GetStopFlag() != 1) {
        pull.SetLastActivity(nowMs);
        pull.SetStopFlag(1);  // its streaming loop ends; it reconnects
    } else if (pull.IsRunning()) {
        pull.SetLastActivity(nowMs);  // still reconnecting: ask again after another silence
    }
}

void CRtspObjectList::ScanOnce(uint64_t nowMs) {
    for (auto& pull : m_pulls.Snapshot()) CheckPull(*pull, nowMs);
}

int CRtspObjectList::Run() {
    while (IsRunning()) {
        SleepWhileRunning(kScanPeriodMs, 10);
        if (!IsRunning()) break;
        ScanOnce(MonotonicMs());
        ReleaseEnded(false);
    }
    return 0;
}
