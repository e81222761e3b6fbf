// The SDK's LAN search: a worker thread that broadcasts the search request about once a second,
// reads the replies on the same socket, keeps up to 1000 found devices and reports new and
// changed ones to the search-result callback; and the one-shot network-change and restore
// messages, which go out at once on every local interface while the thread does not run.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <netsdk/search_records.h>

#include "core/frame.h"
#include "core/thread_class.h"

class CSearchDevice : public CThreadClass {
  public:
    static constexpr long kMaxDevices = 1000;
    static constexpr int kAddressTexts = 5;
    static constexpr int kHeaderField = 256;   // size of each ParseHeader output
    static constexpr int kMaxDatagram = 5120;  // longest reply read

    CSearchDevice();
    ~CSearchDevice() override;

    // Thread control and list.
    void* SetResultCallback(SearchResultCallback fn, void* user);  // returns null
    // Empties the list and starts the thread: 0 or NETSDK_ERR_THREAD_START.
    int StartThread();
    // Stops the thread and waits until its run has ended; returns null.
    void* StopThread();
    int Run() override;
    long GetCount();
    // Copies entry index into destination (an IPC_SEARCH_ENTRY): 0 or NETSDK_ERR_INVALID_PARAM.
    int GetDevice(long index, void* destination);
    // Local address text index (0..4) into out: its length, NETSDK_ERR_INVALID_PARAM for another
    // index, 33 when out is null, NETSDK_ERR_BUFFER_TOO_SMALL when it does not fit.
    int GetLocalAddress(long index, char* out, int outSize);
    int NoOp(const void*, unsigned) { return 0; }

    // Sending. While the thread runs, messages are queued for it (0); otherwise they go out at
    // once on every local interface: 0 when at least one datagram went out, NETSDK_ERR_SELECT
    // when none could be sent. NETSDK_ERR_INVALID_PARAM when the message would not fit the
    // 10240-byte message area.
    int SendSearchMessage(int code, const char* body);
    int SendSearchRequest();
    // Copies *record over entry index and sends the network change (code 2) built from it.
    int ModifyNetwork(long index, const IPC_SEARCH_ENTRY* record);
    // Copies *record over entry index and sends the restore (code 5) for its serial number.
    int RestoreByIndex(long index, const IPC_SEARCH_ENTRY* record);
    // Restore for one serial number (1..31 characters): 0, NETSDK_ERR_INVALID_PARAM or a send
    // failure as above.
    int RestoreBySerial(const char* serial);
    // Network change of entry index with the LANConfig and StreamAccess read from xml over a
    // copy of the stored entry (the stored entry stays as it was).
    int ModifyNetworkFromXml(long index, const char* xml);
    // "<IPC_INFO>\n" LAN body, stream body, user body "</IPC_INFO>" of entry index into
    // destination: the length; without destination the size needed (length + 1);
    // NETSDK_ERR_BUFFER_TOO_SMALL or NETSDK_ERR_INVALID_PARAM.
    int BuildIpcInfo(long index, char* destination, int size);

    // Body builders: new texts (malloc) that the caller releases with free().
    static char* BuildLanConfigBody(const char* serial, const DEV_LAN_CFG* lan);
    static char* BuildStreamAccessBody(const DEV_MEDIA_STREAM_CFG* stream);
    static char* BuildUserConfigBody(const DEV_USER_CFG* users);
    static char* BuildSerialNumberBody(const char* serial);

    // Sockets and replies.
    // IPv4 addresses of the local interfaces (network byte order), without loopback, "stf",
    // "gif", "dummy" and "vmnet" interfaces and without 0.0.0.0 and 255.255.255.255.
    static std::set<uint32_t> GetLocalInterfaces();
    // UDP socket with broadcast, 2 s send and receive time-outs and address reuse, bound to
    // address:port (network order address, host order port); -1 on failure.
    static int OpenSearchSocket(uint32_t address, uint16_t port);
    // One datagram to 255.255.255.255 port 3001: 0 when all of text went out, else -1.
    static int SendBroadcast(int socket, const std::string& text);
    // Reads and handles up to 100 datagrams until none comes for idleMs or the thread stops.
    // 0 when stopped or the 100 were read; -1 when the wait ended (time-out, error).
    int ReceiveReplies(int socket, int idleMs = 1000);
    // Sends text from every local interface address (descending order) on a socket of its own;
    // no reply is read. 0 when at least one datagram went out, else NETSDK_ERR_SELECT.
    int SendOnAllInterfaces(const std::string& text);

    // Reply readers.
    // Msg_type, Msg_code, Msg_flag of the header into three 256-byte outputs: 0; -1 no
    // envelope; -3 / -4 / -5 type / code / flag empty.
    // Receives one datagram of at most kMaxDatagram bytes into text (kReplyBufferSize bytes),
    // followed by zero bytes up to the end of the buffer: its length, or -1 when recv gave
    // less than one byte.
    static constexpr int kReplyBufferSize = kMaxDatagram + NETSDK_TEXT_TERMINATOR;
    static int ReceiveReplyText(int socket, char (&text)[kReplyBufferSize]);
    static int ParseHeader(const char* text, char* type, char* code, char* flag);
    static int ParseDeviceInfo(IPC_SEARCH_ENTRY* record, const char* text);
    static int ParseStreamAccess(DEV_MEDIA_STREAM_CFG* stream, const char* text);
    // 0 when a device was added; -1 otherwise (dropped, known, or list full).
    int ParseSearchReply(const char* text, long length);

    // Local port the search thread sends from (3002 or the next free one).
    uint16_t SearchPort() const { return m_searchPort.load(); }

    // Unused helpers kept with the class.
    static int OpenBroadcastSocket(uint32_t address);
    static void SetDefaultLanValues(char* address, char* netmask, char* gateway, char* dns1, char* dns2);

  private:
    bool PopQueued(std::string& text);
    void Queue(std::string text);
    int OpenSearchSocketRaisingPort();
    // Copies *record over entry index under the list lock; false when there is no such entry.
    bool ReplaceEntry(long index, const IPC_SEARCH_ENTRY& record);
    void ClearList();

    // m_listLock guards the list, the count and the callback; never held while calling out.
    std::mutex m_listLock;
    std::array<std::unique_ptr<IPC_SEARCH_ENTRY>, kMaxDevices> m_entries;
    int64_t m_count = 0;
    SearchResultCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;

    char m_localAddress[kAddressTexts][32] = {};
    std::deque<std::string> m_queue;           // guarded by the base's m_mutex
    std::atomic<uint16_t> m_searchPort{3002};  // written by the search thread
};

uint32_t InetAddrHostOrder(const char* dotted);
uint16_t InternetChecksum(const void* data, size_t length);
