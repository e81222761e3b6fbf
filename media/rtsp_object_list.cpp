/*
 * Opens, finds and closes live RTSP pulls, and makes silent ones reconnect. The open calls settle
 * on a URL and pass through OpenPull, which starts a pull and enters it in pulls_ under its
 * handle; the other calls reach a pull through that map. A watchdog thread walks the same map and
 * flags pulls whose last activity is too old. kListLock guards the map for callers and watchdog
 * alike, and a pull leaves the map before it is deleted or while the lock is still held.
 */
#include "media/rtsp_object_list.h"

#include <cstdio>
#include <new>
#include <vector>

#include <netsdk/result_codes.h>

CRtspObjectList::CRtspObjectList() {
    SetName("rtsp_watchdog");
    // Started in the constructor body, when the members that Run uses are already built.
    Start();
}

CRtspObjectList::~CRtspObjectList() {
    // The thread is ended here and not left to the base destructor, which runs after the members
    // used by its scans are destroyed.
    Stop(-1);
    // The pulls call back into this object (Notify) and use the callbacks of their openers:
    // they end before the manager is gone.
    CloseAllStreams();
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
    // Unlike StreamUrl, an unknown type still yields a URL with host and port, just without a
    // path.
    const char* path = type == 0 ? "/video1" : type == 1 ? "/video2" : type == 2 ? "/audio" : "";
    char url[600];
    snprintf(url, sizeof url, "rtsp://%s:%d%s", address ? address : "", port, path);
    return url;
}

REALPLAY_HANDLE CRtspObjectList::OpenPull(const std::string& url, const char* username, const char* password,
                                          int mode, StreamDataCallback callback, void* user) {
    auto* pull = new (std::nothrow)
        CRtspPullClass(this, url, username ? username : "", password ? password : "", mode);
    if (pull == nullptr) return 0;
    // A pull that fails to start is deleted before it enters the map, so no lookup or scan meets
    // it.
    if (pull->StartStream(callback, user) != 0) {
        delete pull;
        return 0;
    }
    // The handle is the pull's address used as a map key. Lookups compare it and never cast it
    // back, so an unknown value gives null.
    const auto handle = reinterpret_cast<REALPLAY_HANDLE>(pull);
    Lock(kListLock);
    pulls_[handle] = pull;
    Unlock(kListLock);
    return handle;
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
    // Finding and removing happen under one hold of the lock, so of two calls closing the same
    // handle only one gets the pull to delete.
    CRtspPullClass* pull = FindStream(handle, 1);
    if (pull == nullptr) return NETSDK_ERR_INVALID_REALPLAY_HANDLE;
    pull->StopStream();
    delete pull;
    return 0;
}

int CRtspObjectList::CloseAllStreams() {
    // Held until the map is cleared, because its entries point to deleted pulls in the meantime.
    Lock(kListLock);
    for (auto& [handle, pull] : pulls_) {
        pull->StopStream();
        delete pull;
    }
    pulls_.clear();
    Unlock(kListLock);
    return 0;
}

CRtspPullClass* CRtspObjectList::FindStream(REALPLAY_HANDLE handle, int remove) {
    CRtspPullClass* found = nullptr;
    Lock(kListLock);
    auto it = pulls_.find(handle);
    if (it != pulls_.end()) {
        found = it->second;
        if (remove) pulls_.erase(it);
    }
    Unlock(kListLock);
    return found;
}

CRtspPullClass* CRtspObjectList::FindStreamByUrl(const char* url) {
    CRtspPullClass* found = nullptr;
    Lock(kListLock);
    for (auto& [handle, pull] : pulls_) {
        if (url != nullptr && pull->GetUrl() == url) {
            found = pull;
            break;
        }
    }
    Unlock(kListLock);
    return found;
}

int CRtspObjectList::SetNotifyCallback(RealPlayNotifyCallback callback, void* user) {
    // Stored before the callback, while Notify loads the callback first: a Notify that sees the
    // new callback does not pair it with the earlier user pointer.
    notifyUser_.store(user);
    notify_.store(callback);
    return 0;
}

int CRtspObjectList::Notify(CRtspPullClass* pull, long code, long argument) {
    RealPlayNotifyCallback cb = notify_.load();
    if (cb != nullptr) cb(pull, code, argument, notifyUser_.load());
    return 0;
}

int CRtspObjectList::SetStreamValueA(REALPLAY_HANDLE handle, unsigned long value) {
    CRtspPullClass* pull = FindStream(handle, 0);
    return pull == nullptr ? NETSDK_ERR_INVALID_REALPLAY_HANDLE : pull->SetValueA(value);
}

int CRtspObjectList::SetStreamValueB(REALPLAY_HANDLE handle, unsigned long value) {
    CRtspPullClass* pull = FindStream(handle, 0);
    return pull == nullptr ? NETSDK_ERR_INVALID_REALPLAY_HANDLE : pull->SetValueB(value);
}

void CRtspObjectList::CheckPull(CRtspPullClass& pull, uint64_t nowMs) {
    const uint64_t last = pull.GetLastActivity();
    // The subtraction below is unsigned: last 5001 at nowMs 5000 would wrap to a huge silence.
    if (last == 0 || last > nowMs) return;  // not started yet, or newer than this reading
    // Silence of exactly the limit still passes: with a limit of 6000 and last 10000, 16000 is
    // accepted and 16001 is not.
    if (nowMs - last <= kSilenceMs) return;
    if (pull.GetStopFlag() != 1) {
        pull.SetLastActivity(nowMs);
        pull.SetStopFlag(1);  // its streaming loop ends; it reconnects
    } else if (pull.IsRunning()) {
        pull.SetLastActivity(nowMs);  // still reconnecting: ask again after another silence
    }
}

void CRtspObjectList::ScanOnce(uint64_t nowMs) {
    // CloseStream needs this lock to take a pull out, so none is deleted while it is being
    // checked.
    Lock(kListLock);
    for (auto& [handle, pull] : pulls_) CheckPull(*pull, nowMs);
    Unlock(kListLock);
}

int CRtspObjectList::Run() {
    while (IsRunning()) {
        SleepWhileRunning(kScanPeriodMs, 10);
        if (!IsRunning()) break;
        ScanOnce(MonotonicMs());
    }
    return 0;
}
