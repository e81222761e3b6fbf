// RTSP manager: CRtspObjectList, the one place that opens and closes the live streams.
// It builds the URL of a device stream, opens and closes pulls under their real-play handle,
// and runs the watchdog that makes silent pulls reconnect. A real-play handle is an id from an
// increasing counter (never a pull's address), so a closed handle never names a newer stream;
// lookups hand out references of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <netsdk/stream_records.h>

#include "core/handle_map.h"
#include "core/thread_class.h"
#include "media/rtsp_pull.h"

class CRtspObjectList : public CThreadClass {
  public:
    // The watchdog runs from construction on.
    CRtspObjectList();
    // Stops the watchdog, waits until the pulls that AskAllStreams handed out have ended, then
    // stops and deletes every pull still open, and every pull that its own callback closed, once
    // its run has ended.
    ~CRtspObjectList() override;

    REALPLAY_HANDLE OpenStream(int stream, const char* address, const char* username, const char* password,
                               int mode, int port, StreamDataCallback callback, void* user);
    REALPLAY_HANDLE OpenUrl(const char* url, const char* username, const char* password, int mode,
                            StreamDataCallback callback, void* user);
    REALPLAY_HANDLE OpenStreamEx(const char* address, const char* username, const char* password,
                                 StreamDataCallback callback, int type, int port, int mode, void* user);
    // Both ask each pull to stop (no new callback of it starts once they have returned), then
    // wait until the run of each has ended, except a pull closed from one of its own callbacks:
    // that one is not awaited, and the watchdog deletes it once its run has ended.
    // CloseAllStreams asks every pull before it waits for the first.
    int CloseStream(REALPLAY_HANDLE handle);
    int CloseAllStreams();
    // CloseAllStreams in two halves, for a caller that hands the waiting on to another thread:
    // AskAllStreams takes every pull out of the map and asks each to stop (the caller's own is
    // kept, as by CloseStream) and returns the others; AwaitStreams waits for those and lets them
    // go. The pulls use this object until they have ended, so each AskAllStreams is counted until
    // its AwaitStreams has returned, and the destructor waits for that. What AskAllStreams returns
    // must be handed to AwaitStreams once. With close (the SDK's last Cleanup) the manager is
    // closed in the same step as the map is emptied: from then on the open functions make no
    // pull and answer NETSDK_ERR_SDK_CLOSING, until Reopen.
    std::vector<std::shared_ptr<CRtspPullClass>> AskAllStreams(bool close = false);
    void Reopen();
    void AwaitStreams(std::vector<std::shared_ptr<CRtspPullClass>> pulls);
    // The pull of handle (null when the handle is not open).
    std::shared_ptr<CRtspPullClass> FindStream(REALPLAY_HANDLE handle);
    std::shared_ptr<CRtspPullClass> FindStreamByUrl(const char* url);
    int SetNotifyCallback(RealPlayNotifyCallback callback, void* user);
    int Notify(CRtspPullClass* pull, long code, long argument);
    int SetStreamValueA(REALPLAY_HANDLE handle, unsigned long value);
    int SetStreamValueB(REALPLAY_HANDLE handle, unsigned long value);

    int Run() override;

    // URL of OpenStream (stream 0 or 1) and OpenStreamEx; empty for a stream number other than 0, 1.
    static std::string StreamUrl(int stream, const char* address, int mode, int port);
    static std::string StreamUrlEx(int type, const char* address, int port);

    static constexpr int kScanPeriodMs = 100;
    static constexpr uint64_t kSilenceMs = 6000;
    // One scan of the watchdog at time nowMs (over references taken from the map), and its rule
    // for one pull.
    void ScanOnce(uint64_t nowMs);
    static void CheckPull(CRtspPullClass& pull, uint64_t nowMs);

  private:
    REALPLAY_HANDLE OpenPull(const std::string& url, const char* username, const char* password, int mode,
                             StreamDataCallback callback, void* user);
    // Asks a pull taken out of the map to stop. One asked on its own thread is still running (it
    // cannot wait for itself) and must not be deleted there: it is kept until its run has ended,
    // and null is returned. Any other is returned, for the caller to await and let go.
    std::shared_ptr<CRtspPullClass> AskToEnd(std::shared_ptr<CRtspPullClass> pull);
    // Lets go of the kept pulls whose run has ended (all: of every kept pull, each waited for).
    void ReleaseEnded(bool all);

    HandleMap<CRtspPullClass> m_pulls;
    // Guards m_closed, held where a pull is made and put into the map and where the closing
    // AskAllStreams empties it, so that no pull enters the map after that.
    std::mutex m_openMutex;
    bool m_closed = false;
    std::mutex m_endingMutex;  // guards m_ending and m_takesPending
    std::condition_variable m_takesEnded;
    std::vector<std::shared_ptr<CRtspPullClass>> m_ending;
    int m_takesPending = 0;  // AskAllStreams whose AwaitStreams has not yet returned
    std::atomic<RealPlayNotifyCallback> m_notify{nullptr};
    std::atomic<void*> m_notifyUser{nullptr};
};
