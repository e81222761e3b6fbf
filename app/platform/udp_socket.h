// A UDP datagram socket whose received datagrams are delivered on the event loop of the thread
// that made it (the GUI thread), over QUdpSocket. Sends go straight to the kernel and may come
// from any thread; they report their real result.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <functional>

class UdpSocket : public QObject {
    Q_OBJECT
  public:
    // datagram, sender address, sender port
    using ReceiveHandler = std::function<void(const QByteArray&, const QHostAddress&, quint16)>;

    explicit UdpSocket(QObject* parent = nullptr);
    ~UdpSocket() override;

    // Binds to port (0: any free port) on every IPv4 address. The socket is usable only after
    // a successful bind.
    bool Bind(quint16 port = 0);
    bool isValid() const;
    quint16 localPort() const;

    // Switches SO_BROADCAST; false when the socket refuses (or is not bound).
    bool EnableBroadcast(bool on);
    bool broadcastEnabled() const;

    // Sends one datagram to host:port (host an IPv4 address text such as "255.255.255.255").
    // The number of bytes sent, or -1. Thread-safe.
    qint64 SendTo(const QByteArray& data, const QString& host, quint16 port);

    // Datagrams read per activation of the socket; the rest wait for the next turn of the
    // event loop.
    static constexpr int kReadBatch = 256;

    // Every datagram received from now on goes to handler, on this object's thread.
    void SetReceiveHandler(ReceiveHandler handler);

  private:
    void ReadPending();

    QUdpSocket socket_;
    ReceiveHandler onReceive_;
    bool broadcast_ = false;
    QByteArray buffer_;
};
