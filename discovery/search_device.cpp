/*
 * Finds devices by UDP broadcast, keeps a list of those that answer, and sends them changed
 * settings or restore requests. The search thread in Run() sends queued messages and the periodic
 * search from one socket; replies pass through ReceiveReplies, ParseHeader and ParseSearchReply
 * into the list and on to the callback. Callers share the list and the callback with that thread
 * under m_listLock, and the message queue under m_mutex. While the thread runs, a request is only
 * queued for it; otherwise the calling thread sends it on each local interface. The thread must be
 * stopped before the list and the queue are taken down.
 */
#include "discovery/search_device.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netsdk/result_codes.h>

#include "config/gb2312.h"
#include "config/network_sections.h"
#include "config/section_io.h"
#include "config/system_sections.h"
#include "core/debug_log.h"
#include "core/local_interfaces.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "core/xml_limits.h"
#include "discovery/search_messages.h"

using netsdk::UniqueFd;
namespace search = netsdk::search;

namespace {

constexpr int kSocketTimeoutMs = 2000;
// 1 << 20 bytes is 1 MiB.
constexpr int kReceiveBuffer = 1 << 20;
// Bounds both open loops, the one that moves to the next port and the one that retries on an
// interface.
constexpr int kOpenTries = 1000;
// Ends a collection even while replies keep coming, so that the run gets back to its queue.
constexpr int kRepliesPerCollection = 100;
constexpr int kPollSliceMs = 100;  // a stop is seen within this time
constexpr uint64_t kSearchPeriodMs = 1000;

// The change goes out by broadcast, so the serial number in front tells which device it is meant
// for.
std::string LanBody(const char* serial, const DEV_LAN_CFG& lan) {
    return search::SerialNumberElement(serial, 32) + search::LanConfigElement(lan);
}

// Case-sensitive match anywhere in the type, so "X-NVR8" passes. An empty type matches nothing,
// and ParseSearchReply then drops the reply.
bool HasFamilyName(const char* type) {
    for (const char* family : {"NVS", "DVS", "DEC", "NVR"})
        if (std::strstr(type, family)) return true;
    return false;
}

// Equal apart from the run time, which a device reports anew in every reply.
bool SameDevice(const IPC_SEARCH_ENTRY& a, const IPC_SEARCH_ENTRY& b) {
    // memcmp sees every byte, including those behind a string's terminator. Records must therefore
    // be zeroed before they are filled, or equal devices would compare as different. Copies are
    // used because the run time has to be blanked.
    IPC_SEARCH_ENTRY x = a, y = b;
    x.runnedtime = y.runnedtime = 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The root XML_ZELKOR of a parsed text that carries both root markers, or null.
const TiXmlElement* EnvelopeRoot(TiXmlDocument& doc, const char* text) {
    // A cheap test that spares a foreign text the parse. The element returned belongs to doc,
    // which has to outlive it.
    if (!text || !std::strstr(text, "<XML_ZELKOR>") || !std::strstr(text, "</XML_ZELKOR>")) return nullptr;
    if (!netsdk::ParsePeerXml(doc, text)) return nullptr;
    const TiXmlElement* root = doc.FirstChildElement();
    return root && root->ValueStr() == "XML_ZELKOR" ? root : nullptr;
}

// The size comes from the array type, so the bound follows the record's declaration.
template <size_t N>
void CopyAttr(char (&field)[N], const TiXmlElement* e, const char* name) {
    netsdk::CopyText(field, e->Attribute(name));
}

// Holds the queue mutex for a scope, so early returns such as the one in PopQueued release it too.
// Copying is ruled out because a second object would unlock again.
class QueueLock {
  public:
    explicit QueueLock(pthread_mutex_t* m) : m_mutex(m) { pthread_mutex_lock(m_mutex); }
    ~QueueLock() { pthread_mutex_unlock(m_mutex); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

  private:
    pthread_mutex_t* m_mutex;
};

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    // A signal restarts the wait with the full timeout, so signals can stretch it beyond
    // timeoutMs.
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A timeout counts as failure, and so does a descriptor that reports an error along with the
    // wanted event.
    return r == 1 && (p.revents & events) && !(p.revents & (POLLERR | POLLNVAL));
}

}  // namespace

CSearchDevice::CSearchDevice() = default;

CSearchDevice::~CSearchDevice() {
    Stop(-1);  // the run uses the members below
    ClearList();
    QueueLock q(&m_mutex);
    m_queue.clear();
}

// Function and user pointer change together under the lock, so ParseSearchReply cannot pick up a
// mixed pair. It calls back outside the lock, however: a call with the old pair may still be
// running when this returns. The result is null in each case.
void* CSearchDevice::SetResultCallback(SearchResultCallback fn, void* user) {
    std::lock_guard<std::mutex> lock(m_listLock);
    m_callback = fn;
    m_callbackUser = user;
    return nullptr;
}

// Entries are freed, so an index obtained earlier no longer names a device.
void CSearchDevice::ClearList() {
    std::lock_guard<std::mutex> lock(m_listLock);
    for (auto& e : m_entries) e.reset();
    m_count = 0;
}

int CSearchDevice::StartThread() {
    // Results of an earlier run are dropped before the new one begins to fill the list.
    ClearList();
    std::memset(m_localAddress, 0, sizeof m_localAddress);
    return Start() == 0 ? 0 : NETSDK_ERR_THREAD_START;
}

void* CSearchDevice::StopThread() {
    Stop(-1);
    return nullptr;
}

// The count only grows until the next ClearList, so indices below it stay usable even if more
// devices arrive right after.
long CSearchDevice::GetCount() {
    std::lock_guard<std::mutex> lock(m_listLock);
    return static_cast<long>(m_count);
}

int CSearchDevice::GetDevice(long index, void* destination) {
    std::lock_guard<std::mutex> lock(m_listLock);
    if (!destination || index < 0 || index >= m_count || !m_entries[index]) return NETSDK_ERR_INVALID_PARAM;
    // Copies a whole IPC_SEARCH_ENTRY; destination must have room for one, since no size is passed
    // to check.
    std::memcpy(destination, m_entries[index].get(), sizeof(IPC_SEARCH_ENTRY));
    return 0;
}

int CSearchDevice::GetLocalAddress(long index, char* out, int outSize) {
    if (index < 0 || index >= kAddressTexts) return NETSDK_ERR_INVALID_PARAM;
    // A null out only asks for a buffer size.
    if (!out) return 33;
    const char* text = m_localAddress[index];
    // Bounded by the field, so a text that fills it without a terminator is not read past its end.
    int length = static_cast<int>(strnlen(text, sizeof m_localAddress[index]));
    // The terminator needs a place as well: a text of 12 characters requires an outSize of at
    // least 13.
    if (length >= outSize) return NETSDK_ERR_BUFFER_TOO_SMALL;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

// Overwrites an entry that exists and never adds one; only ParseSearchReply extends the list.
bool CSearchDevice::ReplaceEntry(long index, const IPC_SEARCH_ENTRY& record) {
    std::lock_guard<std::mutex> lock(m_listLock);
    if (index < 0 || index >= m_count || !m_entries[index]) return false;
    *m_entries[index] = record;
    return true;
}

// ---------------------------------------------------------------------------
// Sending

void CSearchDevice::Queue(std::string text) {
    {
        // The lock ends with this block, before the wake, so that the woken thread does not run
        // straight into a held mutex.
        QueueLock q(&m_mutex);
        m_queue.push_back(std::move(text));
    }
    Wake();  // the search thread sends it at once
}

// Takes the oldest message first. On an empty queue text keeps its old content, so only a true
// result makes it usable.
bool CSearchDevice::PopQueued(std::string& text) {
    QueueLock q(&m_mutex);
    if (m_queue.empty()) return false;
    text = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

int CSearchDevice::SendSearchMessage(int code, const char* body) {
    std::string text = search::SdkSearchMessage(code, body);
    // Checked here because a queued message can no longer report an error to its caller.
    if (text.size() >= search::kSdkMessageArea) return NETSDK_ERR_INVALID_PARAM;
    // While the search runs, 0 means queued and not sent. Without it the call blocks, waiting up
    // to two seconds on each interface for room to send.
    if (IsRunning()) {
        Queue(std::move(text));
        return 0;
    }
    return SendOnAllInterfaces(text);
}

int CSearchDevice::SendSearchRequest() { return SendSearchMessage(search::kCodeSearch, nullptr); }

int CSearchDevice::ModifyNetwork(long index, const IPC_SEARCH_ENTRY* record) {
    if (!record) return NETSDK_ERR_INVALID_PARAM;
    IPC_SEARCH_ENTRY copy = *record;  // the caller's record may be the stored one
    // The list takes the new settings before anything is sent. It shows them even if sending
    // fails, until the device's next reply overwrites the entry.
    if (!ReplaceEntry(index, copy)) return NETSDK_ERR_INVALID_PARAM;
    return SendSearchMessage(search::kCodeModifyNetwork, LanBody(copy.ipc_sn, copy.lanCfg).c_str());
}

int CSearchDevice::RestoreByIndex(long index, const IPC_SEARCH_ENTRY* record) {
    if (!record) return NETSDK_ERR_INVALID_PARAM;
    IPC_SEARCH_ENTRY copy = *record;
    // The record is stored as in ModifyNetwork, but only its serial number goes into the message.
    if (!ReplaceEntry(index, copy)) return NETSDK_ERR_INVALID_PARAM;
    return SendSearchMessage(search::kCodeRestore,
                             search::SerialNumberElement(copy.ipc_sn, sizeof copy.ipc_sn).c_str());
}

int CSearchDevice::RestoreBySerial(const char* serial) {
    // A serial number longer than the entry's field belongs to no device.
    if (!serial || !*serial || strnlen(serial, 32) >= 32) return NETSDK_ERR_INVALID_PARAM;
    // Needs no list entry, so a device that has not been found by a search can be addressed too.
    return SendSearchMessage(search::kCodeRestore, search::SerialNumberElement(serial, 32).c_str());
}

int CSearchDevice::ModifyNetworkFromXml(long index, const char* xml) {
    IPC_SEARCH_ENTRY copy;
    {
        // The lock covers only the copy; parsing and sending work on that copy and do not hold up
        // the search thread.
        std::lock_guard<std::mutex> lock(m_listLock);
        if (index < 0 || index >= m_count || !m_entries[index]) return NETSDK_ERR_INVALID_PARAM;
        copy = *m_entries[index];
    }
    // After a valid index, a null xml is accepted as nothing to do: 0 is returned and no message
    // goes out.
    if (!xml) return 0;
    bool lan = netsdk::config::LANConfigFromXml(&copy.lanCfg, xml) == 0;
    bool stream = ParseStreamAccess(&copy.streamCfg, xml) == 0;
    // One recognised section is enough. The other one is sent with the values from the list, since
    // the message carries both. The stored entry is not changed here; new values come in with the
    // device's next reply.
    if (!lan && !stream) return NETSDK_ERR_NO_SECTION;
    std::string body = LanBody(copy.ipc_sn, copy.lanCfg) + search::StreamAccessElement(copy.streamCfg);
    if (body.empty()) return NETSDK_ERR_EMPTY_REQUEST;
    return SendSearchMessage(search::kCodeModifyNetwork, body.c_str());
}

int CSearchDevice::BuildIpcInfo(long index, char* destination, int size) {
    IPC_SEARCH_ENTRY copy;
    {
        // Copied under the lock so that the text is built from one consistent state of the entry.
        std::lock_guard<std::mutex> lock(m_listLock);
        if (index < 0 || index >= m_count || !m_entries[index]) return NETSDK_ERR_INVALID_PARAM;
        copy = *m_entries[index];
    }
    std::string text = "<IPC_INFO>\n" + LanBody(copy.ipc_sn, copy.lanCfg) + "\n" +
                       search::StreamAccessElement(copy.streamCfg) + "\n" +
                       search::UserConfigElement(copy.userCfg) + "</IPC_INFO>";
    int length = static_cast<int>(text.size());
    // The size query counts the terminator, while a successful call returns the length without it.
    // For 500 characters the query gives 501; a size of 500 is then refused, and 501 returns 500.
    if (!destination) return length + 1;
    if (length >= size) return NETSDK_ERR_BUFFER_TOO_SMALL;
    std::memcpy(destination, text.c_str(), text.size() + 1);
    return length;
}

// A null configuration gives null and no text; the two builders below keep the same rule.
char* CSearchDevice::BuildLanConfigBody(const char* serial, const DEV_LAN_CFG* lan) {
    return lan ? netsdk::MallocText(LanBody(serial, *lan)) : nullptr;
}
char* CSearchDevice::BuildStreamAccessBody(const DEV_MEDIA_STREAM_CFG* stream) {
    return stream ? netsdk::MallocText(search::StreamAccessElement(*stream)) : nullptr;
}
char* CSearchDevice::BuildUserConfigBody(const DEV_USER_CFG* users) {
    return users ? netsdk::MallocText(search::UserConfigElement(*users)) : nullptr;
}
char* CSearchDevice::BuildSerialNumberBody(const char* serial) {
    return netsdk::MallocText(search::SerialNumberElement(serial, 32));
}

// ---------------------------------------------------------------------------
// Sockets

std::set<uint32_t> CSearchDevice::GetLocalInterfaces() {
    // The set drops an address that is listed twice, so no interface is served twice. The any and
    // broadcast addresses are left out because they name no single interface.
    std::set<uint32_t> out;
    for (const netsdk::LocalInterface& info : netsdk::ListLocalInterfaces()) {
        const uint32_t address = info.address.s_addr;
        if (address == htonl(INADDR_ANY) || address == htonl(INADDR_BROADCAST)) continue;
        out.insert(address);
    }
    return out;
}

int CSearchDevice::OpenSearchSocket(uint32_t address, uint16_t port) {
    // The owner closes the socket on each early return; release() at the end hands it to the
    // caller.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    int on = 1;
    // Only whole seconds are passed on: 2000 ms gives 2 s, and a value such as 2500 would lose its
    // half second.
    timeval tv{kSocketTimeoutMs / 1000, 0};
    // Without SO_BROADCAST the system refuses to send to the broadcast address, so a failure here
    // makes the socket useless.
    if (setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        return -1;
    // Room for the replies of a whole site: every device answers a search at once, and the
    // replies that do not fit are lost (the kernel caps the size at net.core.rmem_max).
    int buffer = kReceiveBuffer;
    // The result is ignored, as a socket with a smaller buffer still works.
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // No address reuse: the one search socket stays open for the whole run, and a port that
    // another socket holds must be seen as taken, or that socket would share our replies.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    // Port 0 lets the system choose a free one, which is what SendOnAllInterfaces asks for.
    a.sin_port = htons(port);
    // Both callers read errno after a -1 to decide whether to go on, so a step added to the
    // failure path must leave errno alone.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd.release();
}

int CSearchDevice::OpenBroadcastSocket(uint32_t address) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        // Slows down a caller that tries again at once.
        sleep(1);
        return -1;
    }
    int on = 1;
    // 0x20000 bytes is 128 KiB.
    int buffer = 0x20000;
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return -1;
    // Unlike the search socket this one allows address reuse. Its port stays 0, so the system
    // picks one.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd.release();
}

int CSearchDevice::SendBroadcast(int socket, const std::string& text) {
    // A negative descriptor is refused before poll, which would ignore it and sit out the whole
    // timeout.
    if (socket < 0 || !WaitFor(socket, POLLOUT, kSocketTimeoutMs)) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(search::kDevicePort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ssize_t sent = sendto(socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Anything short of the full text counts as a failure.
    return sent == static_cast<ssize_t>(text.size()) ? 0 : -1;
}

int CSearchDevice::SendOnAllInterfaces(const std::string& text) {
    std::set<uint32_t> addresses = GetLocalInterfaces();
    // With no usable interface one attempt is still made from the any address, leaving the route
    // to the system.
    if (addresses.empty()) addresses.insert(htonl(INADDR_ANY));
    int sent = 0;
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
        // Declared inside the loop, so each interface gets its own socket and closes it before the
        // next one is tried.
        UniqueFd fd;
        for (int tries = 0; tries < kOpenTries && !fd; ++tries) {
            fd.reset(OpenSearchSocket(*it, 0));
            // errno is meaningful only right after the failed open. An address in use or an
            // interrupted call is tried again; any other error gives up on this interface alone.
            if (!fd && errno != EADDRINUSE && errno != EINTR) break;  // retrying cannot help
        }
        if (fd && SendBroadcast(fd.get(), text) == 0) ++sent;
    }
    // One interface that worked is enough: with three interfaces and two failures the result is 0.
    return sent > 0 ? 0 : NETSDK_ERR_SELECT;
}

int CSearchDevice::OpenSearchSocketRaisingPort() {
    // IsRunning is asked on each round, so a stop ends a long walk over taken ports.
    for (int tries = 0; tries < kOpenTries && IsRunning(); ++tries) {
        uint16_t port = m_searchPort.load();
        int fd = OpenSearchSocket(htonl(INADDR_ANY), port);
        if (fd >= 0) return fd;
        // A port that is taken or not permitted is a reason to try the next one. Other errors
        // would be the same on each port.
        if (errno != EADDRINUSE && errno != EACCES) {
            SleepWhileRunning(1000, 10);  // no socket to be had now; try again later
            return -1;
        }
        // Past 65535 the search starts over at the first port, because adding 1 would give 0 and
        // thereby a random port. The number is stored in the member, so a later reopening
        // continues at the port that last worked.
        m_searchPort.store(port >= 65535 ? search::kFirstSearchPort : static_cast<uint16_t>(port + 1));
    }
    return -1;
}

int CSearchDevice::ReceiveReplies(int socket, int idleMs) {
    char text[kReplyBufferSize];
    for (int i = 0; i < kRepliesPerCollection; ++i) {
        // Wait in short slices so that a stop is seen quickly.
        bool readable = false;
        // Traced with idleMs 250: polls of 100, 100 and 50 ms, then waited is 300 and the
        // collection ends with -1. The idle time starts anew after each reply.
        for (int waited = 0; !readable; waited += kPollSliceMs) {
            if (!IsRunning()) return 0;
            if (waited >= idleMs) return -1;
            pollfd p{socket, POLLIN, 0};
            int r = poll(&p, 1, std::min(kPollSliceMs, idleMs - waited));
            // An interrupted poll counts as a used slice, so signals shorten this wait and cannot
            // prolong it.
            if (r < 0 && errno != EINTR) return -1;
            if (r == 1) {
                if (p.revents & (POLLERR | POLLNVAL)) return -1;
                readable = true;
            }
        }
        const int n = ReceiveReplyText(socket, text);
        // An empty datagram ends the collection just as a receive error does.
        if (n < 1) return -1;
        char type[kHeaderField], code[kHeaderField], flag[kHeaderField];
        // Only messages with the reply code go further; whatever else arrives on this port is
        // dropped. ParseHeader also requires a type and a flag.
        if (ParseHeader(text, type, code, flag) == 0 && netsdk::config::ToInt32(code) == search::kCodeReply)
            ParseSearchReply(text, static_cast<long>(n));
    }
    return 0;
}

int CSearchDevice::Run() {
    // Searches are queued directly: SendSearchRequest would send at once on every interface
    // should a stop come in between.
    const std::string request = search::SdkSearchMessage(search::kCodeSearch, nullptr);
    WakeFd();  // made before the queue is first looked at, so that no Queue's wake is lost
    Queue(request);
    // Each run begins at the first port again, wherever the last one ended.
    m_searchPort.store(search::kFirstSearchPort);
    uint64_t lastRequest = MonotonicMs();
    UniqueFd sock;  // one socket sends every message and receives every reply
    std::string text;
    while (IsRunning()) {
        // The queue is looked at on each pass and at most one message is taken, so several waiting
        // messages go out one by one before the thread sleeps in poll.
        bool have = PopQueued(text);
        uint64_t now = MonotonicMs();
        // The request joins the queue behind waiting messages and goes out on a later pass. Queue
        // also sets the wake, so the poll below returns at once. Counting from now keeps a delayed
        // pass from causing a burst of catch-up searches.
        if (now - lastRequest > kSearchPeriodMs) {
            Queue(request);
            lastRequest = now;
        }
        if (!sock) sock.reset(OpenSearchSocketRaisingPort());
        if (have) {
            if (sock && SendBroadcast(sock.get(), text) == 0) {
                // Replies are collected right after each send; messages queued meanwhile wait
                // until that ends.
                ReceiveReplies(sock.get());
            } else {
                // No caller waits for the periodic messages: a failed one is only noted in
                // the debug log, never on the application's error output.
                netsdk::DebugLog("search: a message could not be sent from port %u",
                                 static_cast<unsigned>(m_searchPort.load()));
                // The message taken from the queue is not put back; a lost search is made good by
                // the next periodic one.
                sock.reset();  // opened again for the next message
            }
        } else if (sock) {
            // Nothing to send: wait until a reply comes, a message is queued, the thread is
            // stopped or the next periodic request is due, and take the replies that came.
            const uint64_t due = lastRequest + kSearchPeriodMs + 1;
            // The extra millisecond in due matches the strict comparison above: at 1000 ms the
            // request is not yet due, and a wait of 0 there would make the loop spin.
            const uint64_t at = MonotonicMs();
            // The comparison comes first because the unsigned difference would wrap once the time
            // has passed.
            const int waitMs = due > at ? static_cast<int>(due - at) : 0;
            const int wake = WakeFd();
            pollfd p[2] = {{sock.get(), POLLIN, 0}, {wake, POLLIN, 0}};
            // Without a wake descriptor a queued message cannot interrupt the poll, so the wait is
            // cut to 1 ms and the queue is checked that often.
            const int r = poll(p, wake >= 0 ? 2 : 1, wake >= 0 ? waitMs : std::min(waitMs, 1));
            // Draining comes before the next look at the queue. A message queued earlier is found
            // there, and one queued later sets the wake again, so neither is missed.
            if (r > 0 && wake >= 0 && (p[1].revents & POLLIN)) DrainWake();
            // Any event counts, errors included; ReceiveReplies notices those itself. An idle time
            // of 1 ms takes what has arrived without waiting for more.
            if (r > 0 && p[0].revents != 0) ReceiveReplies(sock.get(), 1);
        } else {
            SleepWhileRunning(1, 1);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Replies

int CSearchDevice::ReceiveReplyText(int socket, char (&text)[kReplyBufferSize]) {
    const ssize_t n = recv(socket, text, kMaxDatagram, 0);
    if (n < 1) return -1;
    // The rest is zeroed because the readers treat text as a string. This needs kReplyBufferSize
    // to be larger than kMaxDatagram, so that at least one zero follows the longest datagram.
    std::memset(text + n, 0, sizeof text - size_t(n));
    return static_cast<int>(n);
}

int CSearchDevice::ParseHeader(const char* text, char* type, char* code, char* flag) {
    if (!type || !code || !flag) return -1;
    // Each output must hold kHeaderField characters. All are emptied first, as the checks at the
    // end tell a missing field by its empty text.
    type[0] = code[0] = flag[0] = '\0';
    if (!text || !std::strstr(text, "<XML_ZELKOR>") || !std::strstr(text, "</XML_ZELKOR>")) return -1;
    TiXmlDocument doc;
    // A text with both markers that does not parse leaves the outputs empty and ends as -3, the
    // same as a missing type.
    if (const TiXmlElement* root = EnvelopeRoot(doc, text)) {
        if (const TiXmlElement* header = root->FirstChildElement("MESSAGE_HEADER")) {
            netsdk::CopyText(type, kHeaderField, header->Attribute("Msg_type"));
            netsdk::CopyText(code, kHeaderField, header->Attribute("Msg_code"));
            netsdk::CopyText(flag, kHeaderField, header->Attribute("Msg_flag"));
        }
    }
    if (!type[0]) return -3;
    if (!code[0]) return -4;
    if (!flag[0]) return -5;
    return 0;
}

int CSearchDevice::ParseDeviceInfo(IPC_SEARCH_ENTRY* record, const char* text) {
    if (!record) return -1;
    // version and p2pStatus are not reset here, so the caller should pass a zeroed record, as
    // ParseSearchReply does.
    record->ipc_sn[0] = record->platform_id[0] = record->p2p_id[0] = record->deviceType[0] = '\0';
    record->runnedtime = 0;
    TiXmlDocument doc;
    const TiXmlElement* root = EnvelopeRoot(doc, text);
    if (!root) return -1;
    const TiXmlElement* body = root->FirstChildElement("MESSAGE_BODY");
    if (!body) return -1;
    // Missing elements are no error: their fields stay empty and the result is still 0. The caller
    // judges whether the record is usable.
    if (const TiXmlElement* sn = body->FirstChildElement("IPC_SERIALNUMBER")) {
        CopyAttr(record->ipc_sn, sn, "SerialNumber");
        CopyAttr(record->platform_id, sn, "PLATFORMID");
        CopyAttr(record->version, sn, "VERSION");
        CopyAttr(record->p2p_id, sn, "P2PID");
        record->p2pStatus = netsdk::config::ToInt32(sn->Attribute("P2PSTATUS"));
        record->runnedtime = netsdk::config::ToInt32(sn->Attribute("runtime"));
    }
    if (const TiXmlElement* type = body->FirstChildElement("DEVICE_TYPE"))
        CopyAttr(record->deviceType, type, "DeviceType");
    return 0;
}

int CSearchDevice::ParseStreamAccess(DEV_MEDIA_STREAM_CFG* stream, const char* text) {
    if (!stream) return -1;
    TiXmlDocument doc;
    const TiXmlElement* root = EnvelopeRoot(doc, text);
    if (!root) return -1;
    // Walks all bodies and their sections, but the first section that has a StreamAccess element
    // decides and ends the search.
    for (const TiXmlElement* body = root->FirstChildElement("MESSAGE_BODY"); body;
         body = body->NextSiblingElement("MESSAGE_BODY")) {
        for (const TiXmlElement* media = body->FirstChildElement("MediaStreamConfig"); media;
             media = media->NextSiblingElement("MediaStreamConfig")) {
            const TiXmlElement* access = media->FirstChildElement("StreamAccess");
            if (!access) continue;
            struct {
                const char* name;
                int32_t* field;
            } numbers[] = {{"VideoPort", &stream->videoPort},
                           {"RTPOverRTSP", &stream->rtpoverrtsp},
                           {"PTZPort", &stream->ptzPort},
                           {"WEBPort", &stream->webPort}};
            // Absent attributes leave their fields alone. ModifyNetworkFromXml relies on this to
            // change only the ports that the XML names.
            for (auto& n : numbers)
                if (const char* v = access->Attribute(n.name)) *n.field = netsdk::config::ToInt32(v);
            return 0;
        }
    }
    return -1;
}

int CSearchDevice::ParseSearchReply(const char* text, long length) {
    if (!text || length < 0) return -1;
    // Records hold UTF-8: a reply with raw GB2312 bytes is read in its UTF-8 form.
    std::string utf8;
    // text may point into utf8 from here on, so utf8 has to live until the parsing is done.
    text = ReplyTextAsUtf8(text, utf8);
    auto record = std::make_unique<IPC_SEARCH_ENTRY>();
    // Zeroed in full because SameDevice later compares the bytes, and because the parsers skip
    // absent attributes.
    std::memset(record.get(), 0, sizeof *record);
    // A reply has to pass each of these steps; one missing section rejects it and leaves the list
    // untouched.
    if (ParseDeviceInfo(record.get(), text) != 0 || !HasFamilyName(record->deviceType) ||
        netsdk::config::LANConfigFromXml(&record->lanCfg, text) != 0 ||
        ParseStreamAccess(&record->streamCfg, text) != 0 ||
        netsdk::config::UserConfigFromXml(&record->userCfg, text) != 0)
        return -1;

    long kind = 0, index = 0;
    IPC_SEARCH_ENTRY snapshot;  // handed to the callback after the lock is released
    SearchResultCallback callback;
    void* user;
    int result = -1;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        // The pair is copied under the same lock SetResultCallback takes, so the function gets the
        // user pointer that was set with it.
        callback = m_callback;
        user = m_callbackUser;
        for (long i = 0; i < m_count; ++i) {
            IPC_SEARCH_ENTRY* known = m_entries[i].get();
            // The serial number alone identifies a device, so one that changed its address updates
            // its entry and does not appear twice.
            if (!known || std::strncmp(known->ipc_sn, record->ipc_sn, sizeof known->ipc_sn) != 0) continue;
            bool changed = !SameDevice(*known, *record);
            *known = *record;  // keeps the latest run time too
            // Searches repeat about once a second, so most replies would bring nothing new;
            // stopping here keeps the callback to real changes.
            if (!changed) return -1;
            kind = NETSDK_SEARCH_KIND_CHANGED;
            index = i;
            snapshot = *known;
            break;
        }
        // A kind of 0 means that no entry matched, which requires both NETSDK_SEARCH_KIND values
        // to differ from 0.
        if (kind == 0) {
            // With a full list new devices are dropped, while known ones above are still updated.
            if (m_count >= kMaxDevices) return -1;
            index = static_cast<long>(m_count);
            // Taken before the move, after which record no longer holds the entry.
            snapshot = *record;
            m_entries[index] = std::move(record);
            ++m_count;
            kind = NETSDK_SEARCH_KIND_NEW;
            // Only a new device gives 0; a changed one returns -1 although its callback is made.
            result = 0;
        }
    }
    // Called without the lock, so the callback may use GetDevice or GetCount. It runs on the
    // thread that receives, so a slow one delays further replies, and the snapshot is valid only
    // during the call.
    if (callback) callback(kind, index, &snapshot, user);
    return result;
}

// ---------------------------------------------------------------------------
// Helpers nothing in the SDK calls

void CSearchDevice::SetDefaultLanValues(char* address, char* netmask, char* gateway, char* dns1, char* dns2) {
    // Each output that is not null must have room for 32 characters; null ones are skipped.
    const struct {
        char* out;
        const char* value;
    } values[] = {{address, "192.168.1.253"},
                  {netmask, "255.255.255.0"},
                  {gateway, "192.168.1.1"},
                  {dns1, "192.168.1.1"},
                  {dns2, "8.8.8.8"}};
    for (const auto& v : values)
        if (v.out) netsdk::CopyText(v.out, 32, v.value);
}

uint32_t InetAddrHostOrder(const char* dotted) {
    in_addr a{};
    // A null or malformed text gives 0xFFFFFFFF, which is also the value of the broadcast address,
    // so the two cannot be told apart.
    if (!dotted || inet_pton(AF_INET, dotted, &a) != 1) return ntohl(INADDR_NONE);
    return ntohl(a.s_addr);
}

uint16_t InternetChecksum(const void* data, size_t length) {
    // 16-bit words as they lie in memory; an odd last byte is added as its value.
    const auto* p = static_cast<const uint8_t*>(data);
    // 32 bits hold the sum of 65537 words of 0xFFFF, so inputs up to 128 KiB cannot overflow it.
    uint32_t sum = 0;
    for (; length > 1; p += 2, length -= 2) {
        uint16_t word;
        // memcpy reads the word from any address, as data need not be aligned.
        std::memcpy(&word, p, sizeof word);
        sum += word;
    }
    if (length == 1) sum += p[0];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The loop above adds the carries back in: 0x1FFFE becomes 0xFFFF, whose complement is 0. The
    // bytes 01 02 03 on a little-endian machine sum to 0x0201 + 3 = 0x0204 and give 0xFDFB; empty
    // data gives 0xFFFF.
    return static_cast<uint16_t>(~sum);
}
