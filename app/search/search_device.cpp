/*
 * Broadcasts a search request on a timer and turns the datagrams that come back into device
 * entries for the delegate. Other messages take one of two paths, chosen by the searching flag:
 * queued under a mutex and sent after the next request on the search socket, or sent at once on a
 * second socket. Stopping a search flushes that queue, so the flag, the queue and the broadcast
 * option have to change in a fixed order.
 */
#include "app/search/search_device.h"

#include <QLoggingCategory>

#include "app/search/search_messages.h"
#include "app/search/search_reply.h"

// Sends of the search channel by tag (0 the search request, 1 any other message): failures are
// warnings, completed sends debug lines (off unless "netsdk.search.debug=true" is set in
// QT_LOGGING_RULES: there are five a second).
Q_LOGGING_CATEGORY(lcSearch, "netsdk.search", QtInfoMsg)

namespace {
constexpr int kTagSearch = 0;
constexpr int kTagMessage = 1;

void LogSend(qint64 sent, int tag) {
    if (sent < 0)
        qCWarning(lcSearch) << "send failed, tag" << tag;
    else
        qCDebug(lcSearch) << "sent, tag" << tag;
}
}  // namespace

SearchDevice& SearchDevice::shareSearchDevice() {
    static SearchDevice* instance = new SearchDevice;  // lives as long as the process
    return *instance;
}

SearchDevice::SearchDevice(QObject* parent)
    : QObject(parent), searchMsg_(searchmsg::Message(searchmsg::kCodeSearch, {})) {
    sendSocket_ = std::make_unique<UdpSocket>();
    if (!sendSocket_->Bind(0)) {
        qCWarning(lcSearch) << "no search socket";
        // A null search socket marks the failed bind; the methods that use it test for null, and a
        // start then returns -1.
        sendSocket_.reset();
    } else {
        sendSocket_->SetReceiveHandler([this](const QByteArray& data, const QHostAddress& from,
                                              quint16 port) { OnDatagram(data, from, port); });
    }
    udpSocket_ = std::make_unique<UdpSocket>();
    if (!udpSocket_->Bind(0) || !udpSocket_->EnableBroadcast(true))
        qCWarning(lcSearch) << "no message socket";
    pacer_.setInterval(kPacingMs);
    pacer_.setTimerType(Qt::PreciseTimer);
    connect(&pacer_, &QTimer::timeout, this, &SearchDevice::SendCycle);
}

SearchDevice::~SearchDevice() {
    StopSearchDevice();
    if (udpSocket_) udpSocket_->EnableBroadcast(false);
}

quint16 SearchDevice::searchPort() const { return sendSocket_ ? sendSocket_->localPort() : 0; }

int SearchDevice::StartSearchDevice() {
    if (!sendSocket_) return -1;
    // Has to come before broadcast is enabled below, because stopping switches it off on this same
    // socket.
    StopSearchDevice();
    if (!sendSocket_->EnableBroadcast(true)) return -2;
    // Set before the first cycle, which returns at once while the flag is clear. That cycle goes
    // out now instead of one timer interval later.
    isSearching_ = true;
    SendCycle();
    pacer_.start();
    return 0;
}

int SearchDevice::StopSearchDevice() {
    pacer_.stop();
    {
        // Clearing the flag and flushing share one lock hold. SendMsgToIPC tests the flag under
        // the same lock, so its message is either in the queue before this flush or sent directly;
        // none is left stranded.
        std::lock_guard<std::mutex> lock(msgArr_lock_);
        isSearching_ = false;
        FlushQueuedLocked();
    }
    // Only after the flush, since the queued messages go to the broadcast address too.
    if (sendSocket_) sendSocket_->EnableBroadcast(false);
    return 0;
}

QByteArray SearchDevice::getSearchMsg() const { return searchMsg_; }

void SearchDevice::SendCycle() {
    if (!isSearching_ || !sendSocket_) return;
    LogSend(sendSocket_->SendTo(searchMsg_, kBroadcastHost, kDevicePort), kTagSearch);
    ++cycles_;
    std::lock_guard<std::mutex> lock(msgArr_lock_);
    FlushQueuedLocked();
}

void SearchDevice::FlushQueuedLocked() {
    if (msgArray_.isEmpty()) return;
    for (const QString& text : msgArray_) {
        if (text.isEmpty()) continue;
        LogSend(sendSocket_ ? sendSocket_->SendTo(text.toUtf8(), kBroadcastHost, kDevicePort) : -1,
                kTagMessage);
    }
    // Emptied whatever the sends returned: a failed message is logged, not retried.
    msgArray_.clear();
}

int SearchDevice::SendMsgToIPC(int code, const QString& body) {
    const QString text = QString::fromUtf8(searchmsg::Message(code, body.toUtf8()));
    {
        std::lock_guard<std::mutex> lock(msgArr_lock_);
        if (isSearching_) {
            msgArray_.append(text);
            // The caller learns only that the message was queued; a later send failure shows up in
            // the log alone.
            return 0;
        }
    }
    const qint64 sent = udpSocket_ ? udpSocket_->SendTo(text.toUtf8(), kBroadcastHost, kDevicePort) : -1;
    LogSend(sent, kTagMessage);
    return sent < 0 ? -1 : 0;
}

int SearchDevice::ModiyIpc(const IPC_ENTRY_QE* entry) {
    if (!entry) return -1;
    // The length is bounded by the field's size, so a serial number that fills it without a
    // terminator is not read past its end.
    const QString sn = QString::fromUtf8(
        entry->ipc_sn, static_cast<qsizetype>(strnlen(entry->ipc_sn, sizeof entry->ipc_sn)));
    return SendMsgToIPC(searchmsg::kCodeModifyNetwork, MakeModifyXmlStr(sn, &entry->lanCfg));
}

QString SearchDevice::MakeModifyXmlStr(const QString& serial, const DEV_LAN_CFG* lan) {
    if (!lan) return QString();
    return QString::fromUtf8(searchmsg::ModifyBody(serial.toUtf8(), *lan));
}

QStringList SearchDevice::msgArray() const {
    std::lock_guard<std::mutex> lock(msgArr_lock_);
    return msgArray_;
}

void SearchDevice::OnDatagram(const QByteArray& data, const QHostAddress& from, quint16) {
    if (!isSearching_) return;
    IPC_ENTRY_QE entry;
    // Parse clears the entry first and refuses replies without a device type element or a serial
    // number.
    if (!searchreply::Parse(data.constData(), static_cast<size_t>(data.size()), &entry)) return;
    if (!delegate_) return;
    ++replies_;
    QHostAddress v4 = from;
    bool ok = false;
    quint32 a = from.toIPv4Address(&ok);
    if (ok) v4 = QHostAddress(a);
    delegate_->getSearchReslut(&entry, v4.toString());
}
