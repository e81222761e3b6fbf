// The GUI thread's UDP socket on loopback: a flood of datagrams is read in batches, so the
// event loop runs between them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include "app/platform/udp_socket.h"
#include "tests/app/support/qt_wait.h"

TEST(UdpSocket, AFloodIsReadInBatchesThatLetTheEventLoopRun) {
    UdpSocket socket;
    ASSERT_TRUE(socket.Bind(0));
    int received = 0;
    int receivedWhenTheLoopRan = -1;
    socket.SetReceiveHandler([&](const QByteArray& data, const QHostAddress&, quint16) {
        EXPECT_EQ(data, QByteArray("datagram"));
        // Something else the GUI thread has to do, queued while the flood is read.
        if (received++ == 0) QTimer::singleShot(0, [&] { receivedWhenTheLoopRan = received; });
    });

    // The whole flood is waiting in the socket before the event loop sees any of it.
    constexpr int kFlood = 2000;
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(out, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(socket.localPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kFlood; ++i)
        ASSERT_EQ(::sendto(out, "datagram", 8, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 8);
    ::close(out);

    ASSERT_TRUE(apptest::PumpUntil([&] { return received == kFlood; }, 5000)) << received;
    ASSERT_GT(receivedWhenTheLoopRan, 0);
    EXPECT_LT(receivedWhenTheLoopRan, kFlood);  // the loop ran before the flood was read
}
