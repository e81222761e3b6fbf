#include "app/platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QVariant>
#include <cstring>

namespace {
constexpr int kMaxDatagram = 65536;
}

UdpSocket::UdpSocket(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &UdpSocket::ReadPending);
}

UdpSocket::~UdpSocket() = default;

bool UdpSocket::Bind(quint16 port) {
    if (!socket_.bind(QHostAddress::AnyIPv4, port)) return false;
    // Many devices answer every cycle at once: room for their replies.
    socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 21));
    return true;
}

bool UdpSocket::isValid() const { return socket_.state() == QAbstractSocket::BoundState; }

quint16 UdpSocket::localPort() const { return socket_.localPort(); }

bool UdpSocket::EnableBroadcast(bool on) {
    if (!isValid()) return false;
    int value = on ? 1 : 0;
    if (setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &value,
                   sizeof value) != 0)
        return false;
    broadcast_ = on;
    return true;
}

bool UdpSocket::broadcastEnabled() const { return broadcast_; }

qint64 UdpSocket::SendTo(const QByteArray& data, const QString& host, quint16 port) {
    const qintptr fd = socket_.socketDescriptor();
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr) != 1) return -1;
    ssize_t n = ::sendto(static_cast<int>(fd), data.constData(), static_cast<size_t>(data.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? -1 : static_cast<qint64>(n);
}

void UdpSocket::SetReceiveHandler(ReceiveHandler handler) { onReceive_ = std::move(handler); }

void UdpSocket::ReadPending() {
    if (buffer_.size() != kMaxDatagram) buffer_.resize(kMaxDatagram);
    // At most one batch per activation: under a flood the event loop still runs (the window
    // paints, the quit key works); the socket's notifier fires again for what is left, and what
    // the kernel's receive buffer cannot hold meanwhile is dropped there.
    for (int i = 0; i < kReadBatch && socket_.hasPendingDatagrams(); ++i) {
        QHostAddress from;
        quint16 port = 0;
        qint64 n = socket_.readDatagram(buffer_.data(), buffer_.size(), &from, &port);
        if (n < 0) break;
        if (onReceive_) onReceive_(QByteArray(buffer_.constData(), static_cast<int>(n)), from, port);
    }
}
