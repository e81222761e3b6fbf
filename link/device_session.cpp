// Device session: construction, login, start and stop, and the small operations.
#include "link/device_session.h"

#include <sys/select.h>

#include <cerrno>
#include <cstdio>

#include "link/link_thread.h"
#include "link/redact.h"

// Sets up, starts, stops and tears down one device session, and passes its events on to the sink.
// Login stores the account and creates the link thread, whose body is the session's own link loop.
// That loop runs beside the callers, so the account and session strings are read as copies under
// one mutex. Stopping goes in two rounds, first asking all threads and then waiting for each. The
// reporting methods return -1 when the session has no sink.
int CIpcLinkThread::Run() { return m_session ? m_session->LinkLoop() : -1; }

// m_transfer is declared before these fields and is therefore built first, from a session whose
// other fields do not exist yet: MakeTransferLink may keep the reference but must not read them.
CPTZControlClass::CPTZControlClass(CPTZControlEventClass* sink, int autoReconnect)
    : m_SendAudioBuffList(new std::list<TALK_SEND_NODE*>()),
      m_eventSink(sink),
      m_autoReconnect(autoReconnect) {}

CPTZControlClass::~CPTZControlClass() {
    // Ask all three threads first, then wait for each: the talk and file threads
    // may still use the link while they wind down.
    StopTalkThread(0);
    StopFileThread(0);
    if (m_linkThread) m_linkThread->Stop(0);
    StopTalkThread(-1);
    StopFileThread(-1);
    if (m_linkThread) m_linkThread->Stop(-1);
    ReleaseTransfer();
    delete m_linkThread;
    // WakeLink and the lock methods test this pointer, so a call to them during the talk cleanup
    // does nothing instead of reaching a deleted thread.
    m_linkThread = nullptr;
    // Stops and deletes the talk thread and the UDP sender, frees the queued talk audio.
    ReleaseTalk();
    // The list holds raw pointers, and deleting it frees no node, so ReleaseTalk has to come
    // first.
    delete m_SendAudioBuffList;
    m_SendAudioBuffList = nullptr;
    m_replayBuffer.reset();
    {
        std::lock_guard<std::mutex> lock(m_userDevMutex);
        m_userDevData.reset();
        m_userDevDataLen = -1;
    }
    m_scratch.reset();
}

int CPTZControlClass::Login(const char* ip, int port, const char* user, const char* password) {
    {
        // The link thread copies these once per connect attempt.
        std::lock_guard<std::mutex> lock(m_accountMutex);
        m_ip = ip ? ip : "";
        m_port = port;
        m_userName = user ? user : "";
        m_password = password ? password : "";
    }
    if (!m_linkThread) m_linkThread = new CIpcLinkThread(this);
    // With the link already running, only the stored account changes; the present connection stays
    // and the next connect attempt uses the new values.
    if (m_linkThread->IsRunning()) return 0;
    return m_linkThread->Start();
}

int CPTZControlClass::StartLink() {
    // The thread object is made by Login, so a link can be restarted here but not started for the
    // first time.
    if (!m_linkThread) return NETSDK_ERR_NOT_LOGGED_IN;
    if (m_linkThread->IsRunning()) return 0;
    return m_linkThread->Start() != 0 ? NETSDK_ERR_THREAD_START : 0;
}

int CPTZControlClass::SetAutoReconnect(unsigned long enable) {
    m_autoReconnect = enable ? 1 : 0;
    // Switching on also starts a link that has ended; switching off leaves a running one alone.
    if (m_linkThread && !m_linkThread->IsRunning() && enable) m_linkThread->Start();
    return 0;
}

// Each of the three waits gets the full timeout, so 2000 can take about 6 seconds in all. The link
// thread object is kept, and StartLink can run it again.
int CPTZControlClass::Close(int timeoutMs) {
    StopTalkThread(0);
    StopFileThread(0);
    if (m_linkThread) m_linkThread->Stop(0);
    StopTalkThread(timeoutMs);
    StopFileThread(timeoutMs);
    if (m_linkThread) m_linkThread->Stop(timeoutMs);
    return 0;
}

int CPTZControlClass::LockOnLink(const char* name) { return m_linkThread ? m_linkThread->Lock(name) : 0; }

int CPTZControlClass::UnlockOnLink(const char* name) { return m_linkThread ? m_linkThread->Unlock(name) : 0; }

void CPTZControlClass::WakeLink() {
    if (m_linkThread) m_linkThread->Wake();
}

int CPTZControlClass::RaiseMessage(unsigned long code, const char* text) {
    if (!m_eventSink) return -1;
    // Every event text passes here: whole sent messages among them, so secrets are blanked.
    return m_eventSink->OnMessage(this, code, netsdk::RedactSecrets(text ? text : "").c_str());
}

int CPTZControlClass::IsLinkRunning() { return m_linkThread && m_linkThread->IsRunning() ? 1 : 0; }

namespace {
// One select on sock for reading or writing and for errors.
int WaitOnce(int sock, int ms, bool forWrite) {
    // FD_SET on a descriptor outside 0 .. FD_SETSIZE-1 would write past the set.
    if (sock < 0 || sock >= FD_SETSIZE) return NETSDK_ERR_SELECT;
    fd_set ready, errors;
    FD_ZERO(&ready);
    FD_ZERO(&errors);
    FD_SET(sock, &ready);
    FD_SET(sock, &errors);
    // Splits milliseconds into seconds and microseconds: 2500 gives 2 and 500000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    int n = select(sock + 1, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &errors, &tv);
    if (n < 0) return NETSDK_ERR_SELECT;
    if (n == 0) return 0;
    // Readiness wins over an error flagged at the same time. A failed non-blocking connect also
    // turns writable, so 1 does not prove that the connection stands.
    if (FD_ISSET(sock, &ready)) return 1;
    return NETSDK_ERR_SELECT;
}
}  // namespace

int CPTZControlClass::WaitReadable(int socket, int ms) { return WaitOnce(socket, ms, false); }

int CPTZControlClass::WaitWritable(int socket, int ms) { return WaitOnce(socket, ms, true); }

int CPTZControlClass::ReportControlReply(long code, unsigned long flag, const char* body) {
    if (!m_eventSink) return -1;
    return m_eventSink->OnControlReply(this, code, flag, body ? body : "");
}

int CPTZControlClass::ReportAlarm(const ALARM_REPORT_RECORD* item) {
    if (!m_eventSink) return -1;
    return m_eventSink->OnAlarmReport(this, item);
}

int CPTZControlClass::HandleAudioFrame(int type, void* data, int len) {
    // Stored before forwarding because the talk stage reads its frame type from this field; it
    // stays set even when no talk thread takes the frame.
    m_audioFrameType = type;
    return ForwardAudioFrame(type, data, len);
}

int CPTZControlClass::StopAudio() { return 0; }

// One lock covers all four values, so a Login in between cannot pair a new address with an old
// password.
LinkAccount CPTZControlClass::GetAccount() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return LinkAccount{m_ip, m_port, m_userName, m_password};
}

std::string CPTZControlClass::GetSessionId() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return m_sessionId;
}

std::string CPTZControlClass::GetIp() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return m_ip;
}

int CPTZControlClass::GetPort() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return m_port;
}

std::string CPTZControlClass::AddressText() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    // Reads the fields directly: GetIp and GetPort take the same non-recursive mutex and would
    // deadlock here.
    return m_ip + ":" + std::to_string(m_port);
}

std::string CPTZControlClass::GetUserGroup() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return m_userGroup;
}

std::string CPTZControlClass::GetDeviceFeatures() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    // The copy is made before the lock is released, so the caller's string is unaffected by later
    // writes of the link thread.
    return m_deviceFeatures;
}
