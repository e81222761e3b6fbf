// Multicast talk on a real (namespaced) network: a sender in one lab host, a listener that
// joined the group in another. Nothing leaves the lab.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "media/g711.h"
#include "media/talk_multicast.h"
#include "tools/netns/netns_lab.h"

namespace {

in_addr Addr(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a;
}

std::string Text(in_addr a) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// One datagram within timeoutMs, or an empty vector.
std::vector<unsigned char> Receive(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    std::vector<unsigned char> buf(65536);
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// A socket in lab host `host` that joined the group on its eth0, bound to the talk port.
netsdk::UniqueFd OpenListener(const netns::Lab& lab, int host, const std::string& group) {
    netns::ScopedNetns in(lab.Namespace(host));
    if (!in.ok() || !lab.ThreadIsInside()) return {};
    netsdk::UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd) return {};
    const int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const int big = 1 << 20;
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(TALK_AUDIO_PORT);
    local.sin_addr = Addr(group);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return {};
    ip_mreq join{};
    join.imr_multiaddr = Addr(group);
    join.imr_interface = Addr(netns::Lab::HostIp(host));
    if (setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) return {};
    return fd;
}

// The sender sees only eth0 of lab host `host` (its thread is born in that host too).
void UseLabInterface(CAudioMulticastThread& sender, int host) {
    sender.SetInterfaceLister([host](LocalInterfaceMap& out) {
        LocalInterface eth0;
        eth0.name = "eth0";
        eth0.address = Addr(netns::Lab::HostIp(host));
        out[netns::Lab::HostIp(host)] = eth0;
    });
}

TEST(NetnsTalkMulticast, LocalInterfacesOfALabHost) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    netns::Lab lab(1);
    ASSERT_TRUE(lab.ok()) << lab.error();
    netns::ScopedNetns in(lab.Namespace(0));
    ASSERT_TRUE(in.ok() && lab.ThreadIsInside()) << in.error();
    LocalInterfaceMap interfaces;
    GetLocalInterfaces(interfaces);
    ASSERT_EQ(interfaces.size(), 1u) << "loopback is skipped";
    const auto& eth0 = interfaces.begin()->second;
    EXPECT_EQ(interfaces.begin()->first, netns::Lab::HostIp(0));
    EXPECT_EQ(eth0.name, "eth0");
    EXPECT_EQ(Text(eth0.netmask), "255.255.0.0");
    EXPECT_EQ(Text(eth0.broadcast), "10.200.255.255");
}

TEST(NetnsTalkMulticast, ListenerInAPeerHostReceivesTheTalkPackets) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    netns::Lab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string group = "239.123.7.9";

    netsdk::UniqueFd listener = OpenListener(lab, 1, group);
    ASSERT_TRUE(listener.valid());

    netns::ScopedNetns in(lab.Namespace(0));
    ASSERT_TRUE(in.ok() && lab.ThreadIsInside()) << in.error();
    CAudioMulticastThread sender(nullptr);
    UseLabInterface(sender, 0);
    ASSERT_EQ(sender.StartMulticast(group.c_str(), 0, 8000, 16, 1), 0);

    std::vector<unsigned char> pcm(4096);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i * 7 + 3);
    int r = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((r = sender.HandleAudioFrame(1, pcm.data(), 4096)) < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(r, 4096);

    // Frame type 1 with default type 0: mu-law pieces under a header of type 0.
    const unsigned char header0[12] = {0xDD, 0xAA, 0xBB, 0xEE, 0x00, 0x00,
                                       0x40, 0x1F, 0x01, 0x00, 0x00, 0x00};
    for (int piece = 0; piece < 2; ++piece) {
        const auto packet = Receive(listener.get(), 3000);
        ASSERT_EQ(packet.size(), 12u + 1024u) << "piece " << piece;
        EXPECT_EQ(0, std::memcmp(packet.data(), header0, 12));
        for (int k = 0; k < 1024; ++k) {
            int16_t s;
            std::memcpy(&s, pcm.data() + piece * 2048 + 2 * k, 2);
            ASSERT_EQ(packet[12 + k], G711UlawEncodeSample(s)) << "piece " << piece << " byte " << k;
        }
    }

    // A frame of type 5 goes unchanged and its header names type 5.
    std::vector<unsigned char> typed(500, 0x5A);
    ASSERT_EQ(sender.HandleAudioFrame(5, typed.data(), 500), 500);
    const auto packet = Receive(listener.get(), 3000);
    ASSERT_EQ(packet.size(), 512u);
    EXPECT_EQ(packet[4], 5);
    EXPECT_EQ(packet[5], 0);
    EXPECT_EQ(std::vector<unsigned char>(packet.begin() + 12, packet.end()), typed);

    sender.Stop(-1);
}

// A backlog of 70 nodes: one pass sends 40, then the 30 left (more than 20) are cut to the
// newest 6, which the next pass sends.
TEST(NetnsTalkMulticast, APassSendsFortyAndTheBacklogIsCutToTheNewestSix) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    netns::Lab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string group = "239.123.200.1";
    netsdk::UniqueFd listener = OpenListener(lab, 1, group);
    ASSERT_TRUE(listener.valid());

    netns::ScopedNetns in(lab.Namespace(0));
    ASSERT_TRUE(in.ok() && lab.ThreadIsInside()) << in.error();
    CAudioMulticastThread sender(nullptr);
    UseLabInterface(sender, 0);
    // No thread runs yet: the list can be filled without the stage's lock.
    for (int i = 0; i < 70; ++i) {
        const unsigned char id = static_cast<unsigned char>(i);
        sender.m_sendList.push_back(MakeTalkNode(&id, 1, static_cast<uint16_t>(i), i));
    }
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    for (int i = 64; i < 70; ++i) expected.push_back(i);
    ASSERT_EQ(sender.StartMulticast(group.c_str(), 0, 8000, 16, 1), 0);
    // The thread may start late on a busy machine: every packet it sends is waited for (within
    // a generous bound); once all came, a quiet half second shows that nothing more follows.
    std::vector<int> ids;
    for (;;) {
        const auto packet = Receive(listener.get(), ids.size() < expected.size() ? 10000 : 500);
        if (packet.empty()) break;
        ASSERT_EQ(packet.size(), 13u);
        ids.push_back(packet[12]);
    }
    EXPECT_EQ(ids, expected);
    sender.Stop(-1);
}

}  // namespace
