// The link thread of one device session: runs CPTZControlClass::LinkLoop. The
// session's named locks ("m_auxPtzList", "m_ptzCmdList", "m_ipcActionList") live in this
// thread object's lock map; the transfer's "download_file_handle" is SessionTransfer's own.
#pragma once

#include <cstdint>

#include "core/thread_class.h"

class CPTZControlClass;

// The link thread; CIpcLinkThread is its protocol-side class name.
class CIpcLinkThread : public CThreadClass {
  public:
    explicit CIpcLinkThread(CPTZControlClass* session) : m_session(session) {}
    ~CIpcLinkThread() override = default;

    // The session's link loop, or -1 without a session.
    int Run() override;

    CPTZControlClass* m_session = nullptr;
};

// Texts of link events are formatted into buffers of this size.
inline constexpr int kLinkEventTextSize = 5120;

// Sleeps ms on the link thread (10 ms steps), cut short by a stop.
inline void SleepLink(CThreadClass* thread, int ms) { thread->SleepWhileRunning(ms, 10); }

// The clocks of one connected session's cycles (MonotonicMs readings) and what the running
// cycle sent; the link loop's steps read and advance them.
struct LinkCycle {
    uint64_t lastActivity = 0;      // last successful send or received message
    uint64_t lastHeartbeat = 0;     // last heartbeat (first: the login request) sent
    uint64_t lastKeepAlive = 0;     // last keep-alive control sent; 0 before the first
    uint64_t talkRetry = 0;         // last talk re-request (0 after every login)
    uint64_t lastSendingCycle = 0;  // last cycle that sent something
    bool talkSeen = false;          // a talk was active in the cycle before
    bool sending = false;           // this cycle sent something
    bool sentQueued = false;        // this cycle sent a queued request
};
