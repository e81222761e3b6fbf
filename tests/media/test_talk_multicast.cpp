// Multicast talk without a network: the talk header bytes, the send-list trim, the group
// text, the multicast stage's conversions, a run with no interface, and the socket waits on
// loopback with a descriptor above 1023.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_class.h"
#include "core/unique_fd.h"
#include "media/g711.h"
#include "media/talk_multicast.h"
#include "media/talk_packet.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/wait_until.h"

namespace {

// Tests the talk sending path from plain helper calls up to CAudioMulticastThread. An accepted
// frame enters through HandleAudioFrame, waits in the stage's ring, is converted by the stage, and
// ends as nodes in m_sendList, read under kSendAudioListLock. The interface lister is set before
// StartMulticast so that the run finds no interface and leaves the nodes in place. Waits poll with
// a limit, and the stage is stopped before its nodes are compared.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs) {
    return netsdk::test::WaitUntil(pred, timeoutMs);
}

TEST(TalkPacket, HeaderIsTwelveLittleEndianBytes) {
    struct Case {
        int type, rate, channels;
        std::vector<unsigned char> bytes;
    };
    // Four fixed bytes come first, then type and rate as 16-bit values, low byte first: 8000 is
    // 0x1F40, so 40 1F. The last row shows that channels keep their low 16 bits: 0x10001 gives 01
    // 00, and the two closing bytes stay zero.
    const Case cases[] = {
        {0, 8000, 1, {0xDD, 0xAA, 0xBB, 0xEE, 0x00, 0x00, 0x40, 0x1F, 0x01, 0x00, 0x00, 0x00}},
        {5, 16000, 2, {0xDD, 0xAA, 0xBB, 0xEE, 0x05, 0x00, 0x80, 0x3E, 0x02, 0x00, 0x00, 0x00}},
        {0x1234, 44100, 0x10001, {0xDD, 0xAA, 0xBB, 0xEE, 0x34, 0x12, 0x44, 0xAC, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // The extra thirteenth byte shows a write past the header, and the 0xEE fill shows a zero
        // byte that was not written.
        std::vector<unsigned char> out(13, 0xEE);
        EXPECT_EQ(WriteTalkAudioHeader(out.data(), c.type, c.rate, c.channels), 12);
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 12), c.bytes) << c.type;
        EXPECT_EQ(out[12], 0xEE);
    }
}

TEST(TalkPacket, TrimKeepsTheNewestSixAboveTwenty) {
    struct Case {
        int nodes, left, firstLeft;
    };
    // The limit is strict: 20 nodes stay as they are, but 21 fall to 6, not to 20. With 25 nodes
    // numbered 0 to 24 the oldest 19 go, so the front one is number 19.
    for (const Case c : {Case{25, 6, 19}, Case{21, 6, 15}, Case{20, 20, 0}, Case{3, 3, 0}, Case{0, 0, 0}}) {
        TalkSendList list;
        for (int i = 0; i < c.nodes; ++i) list.push_back(MakeTalkNode("ab", 2, static_cast<uint16_t>(i), i));
        EXPECT_EQ(TrimTalkList(list), c.nodes - c.left) << c.nodes;
        ASSERT_EQ(static_cast<int>(list.size()), c.left) << c.nodes;
        if (!list.empty()) {
            EXPECT_EQ(list.front()->frameNo, c.firstLeft) << c.nodes;
        }
        ClearTalkList(list);
    }
}

TEST(TalkPacket, NodeCopiesItsBytesWithTwoSpareZeroes) {
    const unsigned char bytes[3] = {1, 2, 3};
    TALK_SEND_NODE* node = MakeTalkNode(bytes, 3, 7, 9);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->length, 3);
    EXPECT_EQ(node->sequence, 7);
    EXPECT_EQ(node->frameNo, 9);
    EXPECT_EQ(0, std::memcmp(node->data, bytes, 3));
    EXPECT_EQ(node->data[3], 0);
    EXPECT_EQ(node->data[4], 0);
    FreeTalkNode(node);
}

TEST(TalkMulticast, GroupTextLeavesTheProcessGeneratorAlone) {
    std::srand(1234);
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    // The same seed is set again. If making a group drew from rand() or reseeded it, the numbers
    // taken after each call would no longer match the three recorded above.
    std::srand(1234);
    int got[3];
    for (int i = 0; i < 3; ++i) {
        const std::string group = MakeTalkMulticastGroup();
        int a = -1, b = -1;
        char rest = 0;
        ASSERT_EQ(std::sscanf(group.c_str(), "239.123.%d.%d%c", &a, &b, &rest), 2) << group;
        EXPECT_TRUE(a >= 0 && a <= 255 && b >= 0 && b <= 255) << group;
        got[i] = std::rand();
    }
    EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(expected, expected + 3));
}

// With no interface the sender's run ends at once; its stage still turns frames into nodes,
// which shows the multicast stage's conversions.
TEST(TalkMulticast, StageConvertsByTheDefaultTypeWithoutWaitingForAnAccept) {
    struct Case {
        const char* name;
        int defaultType, frameType, frameLen;
        std::vector<int> nodeLens;
        const char* content;  // "same", "ulaw", "silence" or ""
    };
    // Mu-law and silence give one byte for each 16-bit sample, cut into nodes of at most 1024:
    // 4096 bytes make 2048, so two full nodes, and 3000 make 1500, so 1024 and 476.
    const Case cases[] = {
        {"codec 0 encodes mu-law", 0, 1, 4096, {1024, 1024}, "ulaw"},
        {"codec 2 sends silence", 2, 1, 3000, {1024, 476}, "silence"},
        {"codec 2 silence of an odd byte count", 2, 1, 6, {3}, "silence"},
        {"codec 1 drops", 1, 0, 4096, {}, ""},
        {"negative codec drops", -1, 1, 500, {}, ""},
        {"codec 3 or more passes through", 7, 1, 500, {500}, "same"},
        {"frame type above 3 passes through", 0, 9, 321, {321}, "same"},
        {"frame type equal to the codec passes through", 2, 2, 100, {100}, "same"},
    };
    for (const auto& c : cases) {
        CAudioMulticastThread mc(nullptr);
        mc.SetInterfaceLister([](LocalInterfaceMap& out) { out.clear(); });
        ASSERT_EQ(mc.StartMulticast("239.123.1.2", c.defaultType, 8000, 16, 1), 0);
        ASSERT_TRUE(WaitFor([&] { return mc.IsExited(); }, 2000)) << "no interface: the run ends";
        std::vector<unsigned char> frame(static_cast<size_t>(c.frameLen));
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 13 + 5);
        int r = -1;
        // The stage may not be running yet, and until then the call returns a negative value. The
        // loop ends at the first accepted frame, so the ring gets a single copy.
        WaitFor([&] { return (r = mc.HandleAudioFrame(c.frameType, frame.data(), c.frameLen)) >= 0; }, 2000);
        EXPECT_EQ(r, c.frameLen) << c.name;
        EXPECT_EQ(mc.GetAudioType(), c.frameType);
        CAudioThreadEx* stage = mc.Stage();
        ASSERT_NE(stage, nullptr);
        auto nodes = [&] {
            std::vector<std::vector<unsigned char>> out;
            stage->Lock(kSendAudioListLock);
            for (TALK_SEND_NODE* n : mc.m_sendList) out.emplace_back(n->data, n->data + n->length);
            stage->Unlock(kSendAudioListLock);
            return out;
        };
        // Rows that expect no nodes meet the size condition at once; for them the empty ring shows
        // that the frame was taken.
        WaitFor([&] { return nodes().size() >= c.nodeLens.size() && stage->Ring()->GetCount() == 0; }, 2000);
        // An empty ring shows that the frame was taken, not that its conversion is over, so the
        // stage is stopped before the final read.
        stage->Stop(-1);
        const auto got = nodes();
        ASSERT_EQ(got.size(), c.nodeLens.size()) << c.name;
        size_t off = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(static_cast<int>(got[i].size()), c.nodeLens[i]) << c.name;
            std::vector<unsigned char> expected(got[i].size());
            if (std::strcmp(c.content, "same") == 0) {
                expected = frame;
            } else if (std::strcmp(c.content, "ulaw") == 0) {
                for (size_t k = 0; k < expected.size(); ++k) {
                    int16_t s;
                    std::memcpy(&s, frame.data() + off + 2 * k, 2);
                    expected[k] = G711UlawEncodeSample(s);
                }
            } else {
                for (size_t k = 0; k < expected.size(); ++k) expected[k] = k % 2 == 0 ? 0x61 : 0x00;
            }
            // Each encoded byte stands for two input bytes, so the second node of the 4096-byte
            // frame starts at input byte 2048.
            off += got[i].size() * 2;
            EXPECT_EQ(got[i], expected) << c.name << " node " << i;
        }
    }
}

// The stage falls behind while its sender holds the send list: the ring keeps the newest 29
// frames, and the stage's next half-second check cuts them to the newest 20.
TEST(TalkMulticast, StageCutsABacklogAboveTwentyFiveToTheNewestTwenty) {
    CAudioMulticastThread mc(nullptr);
    mc.SetInterfaceLister([](LocalInterfaceMap& out) { out.clear(); });
    ASSERT_EQ(mc.StartMulticast("239.123.1.2", 7, 8000, 16, 1), 0);  // codec 7: frames unchanged
    CAudioThreadEx* stage = mc.Stage();
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(WaitFor([&] { return stage->IsRunning(); }, 2000));
    auto push = [&](unsigned char id) { return mc.HandleAudioFrame(1, &id, 1); };

    // The stage needs this lock to append a node, so it takes frame 0 from the ring and then
    // blocks, while pushes still get through.
    stage->Lock(kSendAudioListLock);  // the sender is stalled
    ASSERT_EQ(push(0), 1);
    ASSERT_TRUE(WaitFor([&] { return stage->Ring()->GetCount() == 0; }, 2000)) << "frame 0 taken";
    const auto taken = std::chrono::steady_clock::now();
    // Each push reports its one byte as accepted even when the full ring gives up its oldest
    // frame: of 1 to 40, the first 11 are lost and 12 to 40 remain.
    for (int id = 1; id <= 40; ++id) ASSERT_EQ(push(static_cast<unsigned char>(id)), 1);
    EXPECT_EQ(stage->Ring()->GetCount(), 29);
    // The check after frame 0 comes more than 500 ms after the one before it.
    std::this_thread::sleep_until(taken + std::chrono::milliseconds(550));
    // On release the stage stores frame 0, which the cut can no longer reach, and its check then
    // drops 12 to 20 from the ring.
    stage->Unlock(kSendAudioListLock);

    auto ids = [&] {
        std::vector<int> out;
        stage->Lock(kSendAudioListLock);
        for (TALK_SEND_NODE* n : mc.m_sendList) out.push_back(n->data[0]);
        stage->Unlock(kSendAudioListLock);
        return out;
    };
    std::vector<int> expected = {0};
    for (int id = 21; id <= 40; ++id) expected.push_back(id);
    EXPECT_TRUE(
        WaitFor([&] { return ids().size() >= expected.size() && stage->Ring()->GetCount() == 0; }, 2000));
    stage->Stop(-1);
    EXPECT_EQ(ids(), expected);
}

TEST(TalkMulticast, FramesAreRefusedBeforeTheStageRuns) {
    CAudioMulticastThread mc(nullptr);
    unsigned char frame[8] = {};
    // The type is recorded even though the frame is refused: the call returns -1, yet GetAudioType
    // then gives 5.
    EXPECT_EQ(mc.HandleAudioFrame(5, frame, 8), -1);
    EXPECT_EQ(mc.GetAudioType(), 5);
    EXPECT_EQ(mc.GetTarget(), "");
    const std::string longTarget(300, '9');
    mc.SetInterfaceLister([](LocalInterfaceMap& out) { out.clear(); });
    mc.StartMulticast(longTarget.c_str(), 0, 8000, 16, 1);
    EXPECT_EQ(mc.GetTarget(), longTarget.substr(0, 255));
    unsigned char packet[4] = {};
    // An empty packet returns 0 even with no valid descriptor and a target that is not an address;
    // with 4 bytes the same call fails.
    EXPECT_EQ(mc.SendTalkPacket(-1, packet, 0, 10), 0) << "nothing to send";
    EXPECT_LT(mc.SendTalkPacket(-1, packet, 4, 10), 0) << "not an address";
}

// A process with hundreds of device links holds descriptors above 1023: the waits and the
// packet send work on them as on any other (a UDP socket on loopback that sends to itself).
TEST(TalkMulticast, WaitsAndSendWorkOnADescriptorAbove1023) {
    // Descriptor 2000 needs a limit above it. The border is 1023 because select's fd_set normally
    // covers 1024 descriptors.
    if (!netsdk::test::RaiseDescriptorLimit(2100)) GTEST_SKIP() << "descriptor limit too low";
    netsdk::UniqueFd low(socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(low.valid());
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then writes it into self, which later
    // serves as the destination.
    ASSERT_EQ(bind(low.get(), reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    socklen_t size = sizeof self;
    ASSERT_EQ(getsockname(low.get(), reinterpret_cast<sockaddr*>(&self), &size), 0);
    netsdk::UniqueFd high(dup2(low.get(), 2000));
    ASSERT_EQ(high.get(), 2000);
    low.reset();
    const int closed = 2001;  // not open in this program

    struct Case {
        const char* name;
        int (*wait)(int socket);
        int expected;
    };
    // Before anything arrives: writable at once, not readable.
    const Case idle[] = {
        {"writable", [](int s) { return WaitWritable(s, 100); }, 1},
        {"writable with a limit already passed",
         [](int s) { return WaitSocketReady(true, s, MonotonicMs() - 50, 10); }, 1},
        {"writable without a limit", [](int s) { return WaitSocketReady(true, s, MonotonicMs(), -1); }, 1},
        {"nothing to read", [](int s) { return WaitReadable(s, 20); }, 0},
        {"nothing to read in the limit", [](int s) { return WaitSocketReady(false, s, MonotonicMs(), 30); },
         0},
    };
    // These must run before the send: the byte is never read, so the socket stays readable from
    // then on.
    for (const auto& c : idle) EXPECT_EQ(c.wait(high.get()), c.expected) << c.name;

    const char byte = 'x';
    ASSERT_EQ(sendto(high.get(), &byte, 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self), 1);
    EXPECT_EQ(WaitReadable(high.get(), 1000), 1);
    EXPECT_EQ(WaitSocketReady(false, high.get(), MonotonicMs(), 1000), 1);

    // A bad descriptor must give a negative result, so that callers can tell it from a timeout,
    // which is 0.
    for (int fd : {-1, closed}) {
        EXPECT_LT(WaitReadable(fd, 10), 0) << fd;
        EXPECT_LT(WaitWritable(fd, 10), 0) << fd;
        EXPECT_LT(WaitSocketReady(true, fd, MonotonicMs(), 10), 0) << fd;
    }

    // A whole talk packet to a loopback target goes out on the high descriptor.
    CAudioMulticastThread mc(nullptr);
    mc.SetInterfaceLister([](LocalInterfaceMap& out) { out.clear(); });
    ASSERT_EQ(mc.StartMulticast("127.0.0.1", 0, 8000, 16, 1), 0);
    unsigned char packet[64] = {};
    WriteTalkAudioHeader(packet, 0, 8000, 1);
    // The whole 64 bytes must be reported as sent, the 12 of the header and the zeroes after them.
    EXPECT_EQ(mc.SendTalkPacket(high.get(), packet, sizeof packet, 1000), static_cast<int>(sizeof packet));
}

}  // namespace
