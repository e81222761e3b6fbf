// The front end's search client: while a search is on it broadcasts the search request about
// five times a second, reads every reply into a device entry and hands it to its delegate on the
// GUI thread. It also sends the network-change message of the network settings dialog.
//
// Start, Stop and the replies run on the GUI thread; SendMsgToIPC and ModiyIpc may be called
// from any thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#include "app/platform/netsdk_headers.h"
#include "app/platform/udp_socket.h"

class SearchDeviceDelegate {
  public:
    virtual ~SearchDeviceDelegate() = default;
    // One reply: entry lives only during the call (copy what you keep); sender is the address
    // the datagram came from. On the GUI thread.
    virtual void getSearchReslut(const IPC_ENTRY_QE* entry, const QString& sender) = 0;
};

class SearchDevice : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kBroadcastHost = "255.255.255.255";
    static constexpr quint16 kDevicePort = 3001;
    static constexpr int kPacingMs = 200;

    // The shared instance, made on first use (on the GUI thread: its sockets live there).
    static SearchDevice& shareSearchDevice();

    // A separate instance (tests, benchmarks); must be made on the GUI thread.
    explicit SearchDevice(QObject* parent = nullptr);
    ~SearchDevice() override;

    // 0 started, -1 without a send socket, -2 when broadcast cannot be enabled on it. A Start
    // while a search runs restarts it: there is only ever one pacer.
    int StartSearchDevice();
    // 0. Messages still queued for the next cycle are sent now.
    int StopSearchDevice();

    // The search request (code 1, no body).
    QByteArray getSearchMsg() const;
    // Sends a message with code and body: while a search is on it is queued for the next cycle
    // (and goes out on the search socket, so that the answers reach it), otherwise it goes out at
    // once on the other socket. 0 sent or queued, -1 when the send failed.
    int SendMsgToIPC(int code, const QString& body);
    // The network-change message (code 2) for the entry's serial number and LAN settings; the
    // result of SendMsgToIPC.
    int ModiyIpc(const IPC_ENTRY_QE* entry);
    // The network-change body.
    static QString MakeModifyXmlStr(const QString& serial, const DEV_LAN_CFG* lan);

    SearchDeviceDelegate* delegate() const { return delegate_; }
    // Not owned; it must outlive the search (or be reset first).
    void setDelegate(SearchDeviceDelegate* delegate) { delegate_ = delegate; }

    bool isSearching() const { return isSearching_.load(); }
    bool isSearchExit() const { return !pacer_.isActive(); }
    // Local port of the search socket (0 without one).
    quint16 searchPort() const;
    // Messages waiting for the next cycle.
    QStringList msgArray() const;

    // Counters: search cycles sent, replies handed to the delegate.
    quint64 cyclesSent() const { return cycles_; }
    quint64 repliesHandled() const { return replies_; }

  private:
    void SendCycle();
    // Sends the queued messages on the search socket and empties the queue; msgArr_lock_ held.
    void FlushQueuedLocked();
    void OnDatagram(const QByteArray& data, const QHostAddress& from, quint16 port);

    std::atomic<bool> isSearching_{false};
    SearchDeviceDelegate* delegate_ = nullptr;
    std::unique_ptr<UdpSocket> udpSocket_;   // sends while no search is on
    std::unique_ptr<UdpSocket> sendSocket_;  // search cycles and all replies
    QTimer pacer_;                           // the one pacer of the search cycles
    QByteArray searchMsg_;
    mutable std::mutex msgArr_lock_;
    QStringList msgArray_;  // guarded by msgArr_lock_
    quint64 cycles_ = 0;
    quint64 replies_ = 0;
};
