// The namespace lab itself: hosts see each other's broadcasts, nothing leaks into the
// namespace the test started in, and everything is gone after the lab.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <set>

#include "tools/netns/netns_lab.h"

namespace {

// Sends one UDP broadcast from host 0 of a three-host lab, waits for host 2 to echo it, and
// compares the interfaces and namespace files around the lab. The interface listing shows
// whichever network namespace the calling thread is in, so one helper serves both outside and
// inside the lab. The test's inner block sets the order: the scoped namespace entry is declared
// last and destroyed first, so the thread is back outside before the child and the lab go. The
// closing checks rely on that.
std::set<std::string> InterfaceNames() {
    std::set<std::string> names;
    struct if_nameindex* list = if_nameindex();
    // The array ends with an entry whose index is 0 and whose name is null. If the call failed,
    // the null list gives an empty set.
    for (auto* p = list; p && p->if_index != 0; ++p) names.insert(p->if_name);
    if (list) if_freenameindex(list);
    return names;
}

bool NamespaceExists(const std::string& name) { return access(("/run/netns/" + name).c_str(), F_OK) == 0; }

// Returns a socket bound to port on every local address, which the caller closes, or -1 when the
// bind fails.
int UdpSocket(uint16_t port, bool broadcast) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Two seconds without an echo makes recvfrom return -1, so a lost datagram fails the test
    // instead of hanging it.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(NetnsLab, BroadcastStaysInsideTheLab) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto before = InterfaceNames();
    // Declared outside the block because the names are still needed once the lab is gone.
    std::string ns0, ns2;
    {
        netns::Lab lab(3);
        ASSERT_TRUE(lab.ok()) << lab.error();
        EXPECT_FALSE(lab.ThreadIsInside());
        ns0 = lab.Namespace(0);
        ns2 = lab.Namespace(2);

        // Host 2 echoes one datagram back to its sender, then ends.
        std::string log = std::string(NETSDK_BINARY_DIR) + "/netns_harness_" + lab.run() + ".log";
        // The child writes the file only after its bind, so a datagram sent once the file exists
        // waits in its socket.
        netns::Child echo = lab.Spawn(2,
                                      {"python3", "-c",
                                       "import socket,time\n"
                                       "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                       "s.bind(('0.0.0.0',3101)); s.settimeout(10)\n"
                                       "open('" +
                                           log +
                                           "','w').write('ready')\n"
                                           "d,a=s.recvfrom(100); s.sendto(b'echo:'+d,a)\n"},
                                      "");
        ASSERT_TRUE(echo.valid());
        // Waits at most 500 times 10 ms, about 5 s.
        for (int i = 0; i < 500; ++i) {
            FILE* f = fopen(log.c_str(), "r");
            if (f) {
                fclose(f);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        netns::ScopedNetns in(lab.Namespace(0));
        ASSERT_TRUE(in.ok()) << in.error();
        ASSERT_TRUE(lab.ThreadIsInside());
        // A thread started here is born in the same namespace.
        bool childInside = false;
        std::thread([&] { childInside = lab.ThreadIsInside(); }).join();
        EXPECT_TRUE(childInside);
        EXPECT_EQ(InterfaceNames(), (std::set<std::string>{"lo", "eth0"}));

        int fd = UdpSocket(3102, true);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(3101);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        ASSERT_EQ(sendto(fd, "hi", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2);
        char buf[64] = {};
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        close(fd);
        // Five bytes of "echo:" plus the two sent make 7.
        ASSERT_EQ(n, 7);
        EXPECT_STREQ(buf, "echo:hi");
        char addr[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
        EXPECT_EQ(std::string(addr), netns::Lab::HostIp(2));
        unlink(log.c_str());
    }
    EXPECT_FALSE(NamespaceExists(ns0));
    EXPECT_FALSE(NamespaceExists(ns2));
    EXPECT_EQ(InterfaceNames(), before);
    EXPECT_TRUE(netns::InInitialNamespace());
}

}  // namespace
