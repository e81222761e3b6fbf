// A device that misbehaves: junk, split, slow, oversize or broken frames, broken
// XML, oversize attributes, replay packets whose lengths lie, resets mid-frame.
// The link drops what it cannot use and goes on; nothing is written past a buffer
// (these tests also run in the sanitizer build).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "../support/device_emulator.h"
#include "link_test_support.h"

using linktest::Contains;
using linktest::RecordingSink;
using netsdk::test::DeviceEmulator;

namespace {
// The receives made on one socket (the link's), counted by the recv below.
std::atomic<int> g_countedSocket{-1};
std::atomic<long> g_receives{0};
}  // namespace

// Every recv of this program passes here (the link's code is linked in statically).
extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    if (fd == g_countedSocket.load()) ++g_receives;
    return recvfrom(fd, buffer, length, flags, nullptr, nullptr);
}

namespace {

class HostileDevice : public ::testing::Test {
  protected:
    RecordingSink sink;
    DeviceEmulator emu;
    std::unique_ptr<CPTZControlClass> session;

    void Start(const std::string& scenario) {
        DeviceEmulator::Options options;
        options.scenarioJson = scenario;
        options.lifetimeSec = 90;
        ASSERT_TRUE(emu.Start(options));
        session = std::make_unique<CPTZControlClass>(&sink, 1);
        session->m_timings = linktest::FastTimings();
        ASSERT_EQ(0, session->Login("127.0.0.1", emu.Port(), "admin", "admin"));
        ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LOGIN_OK, 5000));
        ASSERT_TRUE(sink.WaitFor("config", 1020, 1, 3000));
    }
    void TearDown() override {
        if (session) session->Close(-1);
        session.reset();
        emu.Stop();
    }
    // The link still works: a configuration get is answered.
    void ExpectAlive() {
        const size_t before = sink.Of("config", 503).size();
        ASSERT_EQ(0, session->GetConfig(503));
        EXPECT_TRUE(sink.WaitFor("config", 503, before + 1, 3000)) << "the link no longer answers";
    }
};

std::string Nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

constexpr const char* kScenario =
    R"({"configs": {"503": "<VideoEncode Main=\"1\"/>"}, "features": "+front_replay+"})";

}  // namespace

TEST_F(HostileDevice, BadFramesAreDroppedAndTheLinkGoesOn) {
    Start(kScenario);
    const std::string heartbeat =
        R"({"do": "send", "type": "AUXPTZ_HEARTBEAT_MESSAGE", "code": "CMD_HEARTBEAT"})";
    struct Case {
        const char* name;
        std::string actions;
        bool heartbeatArrives;  // the heartbeat reply sent after the bad part gets through
    } cases[] = {
        {"junk before a frame", R"([{"do": "junk", "len": 333}, )" + heartbeat + "]", true},
        {"length 0", R"([{"do": "frame", "length": 0, "payload": ""}, )" + heartbeat + "]", true},
        {"negative length", R"([{"do": "frame", "length": -7, "payload": ""}, )" + heartbeat + "]", true},
        {"length above the limit",
         R"([{"do": "frame", "length": 15728641, "payload": "abcd"}, )" + heartbeat + "]", true},
        {"no envelope", R"([{"do": "frame", "payload": "hello"}])", false},
        {"header cut short", R"([{"do": "frame", "payload": "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"SYS"}])",
         false},
        {"broken before the body",
         R"([{"do": "frame", "payload": "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"A\" <<< <MESSAGE_BODY>x</MESSAGE_BODY></XML_ZELKOR>"}])",
         false},
        {"nested 50,000 levels deep (350 KB)",
         R"([{"do": "frame", "payload": "<XML_ZELKOR><MESSAGE_HEADER Msg_type='SYSTEM_CONFIG_GET_MESSAGE' Msg_code='1020' Msg_flag='0'/><MESSAGE_BODY>)" +
             Nested(50000) + R"(</MESSAGE_BODY></XML_ZELKOR>"}, )" + heartbeat + "]",
         true},
        {"huge message type",
         R"([{"do": "send", "type": ")" + std::string(10000, 'T') + R"(", "code": "1"}])", false},
        {"split and slow",
         R"([{"do": "tx", "split": 7, "piece_delay_ms": 40}, )" + heartbeat +
             R"(, {"do": "tx", "split": 1, "piece_delay_ms": 0}])",
         true},
        {"half a frame, the rest later",
         R"([{"do": "raw", "payload_hex": "5891585110000000"}, {"do": "raw", "payload": "0123456789", "delay_ms": 300},
             {"do": "raw", "payload": "abcdef"}, )" +
             heartbeat + "]",
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t status = sink.Messages(NETSDK_EVENT_CHANNEL_STATUS).size();
        ASSERT_TRUE(emu.Actions(c.actions));
        if (c.heartbeatArrives) {
            EXPECT_TRUE(sink.WaitEvent(NETSDK_EVENT_CHANNEL_STATUS, 3000, status + 1));
        }
        ExpectAlive();
    }
    EXPECT_TRUE(sink.Messages(NETSDK_EVENT_SOCKET_ERROR).empty());
    EXPECT_EQ(1u, sink.Messages(NETSDK_EVENT_LOGIN_OK).size()) << "never reconnected";
}

// A stream without a frame magic costs the link about the receives that the same bytes in
// frames cost (it is searched a block at a time, not a byte per receive), and the frame that
// follows the junk is read whole.
TEST_F(HostileDevice, JunkCostsAboutWhatTheSameBytesInFramesCost) {
    Start(kScenario);
    constexpr int kFrames = 16, kFrameBytes = 64 * 1024;  // 1 MiB in all, header bytes included
    int round = 0;
    auto Receives = [&](const std::string& stream) {
        const std::string mark = "mark" + std::to_string(++round);
        g_receives = 0;
        g_countedSocket = session->m_socket.load();
        EXPECT_TRUE(emu.Actions(
            "[" + stream +
            R"(, {"do": "send", "type": "AUXPTZ_HEARTBEAT_MESSAGE", "code": "CMD_HEARTBEAT", "attrs": {"Ipcs_stat": ")" +
            mark + R"("}}])"));
        EXPECT_TRUE(sink.Wait(
            [&](const std::vector<linktest::Call>& calls) {
                return std::any_of(calls.begin(), calls.end(), [&](const linktest::Call& c) {
                    return c.kind == "message" && c.code == NETSDK_EVENT_CHANNEL_STATUS && c.text == mark;
                });
            },
            60000))
            << "the frame after the stream never came";
        g_countedSocket = -1;
        return g_receives.load();
    };
    const long framed = Receives(R"({"do": "frames", "count": )" + std::to_string(kFrames) + R"(, "size": )" +
                                 std::to_string(kFrameBytes - 8) + "}");
    const long junk = Receives(R"({"do": "junk", "len": )" + std::to_string(kFrames * kFrameBytes) + "}");
    std::printf("receives for 1 MiB: %ld in frames, %ld as junk\n", framed, junk);
    EXPECT_LE(junk, 4 * framed + 64);
    EXPECT_TRUE(sink.Messages(NETSDK_EVENT_SOCKET_ERROR).empty());
    ExpectAlive();
}

TEST_F(HostileDevice, BrokenBodyKeepsTheHeader) {
    Start(kScenario);
    ASSERT_TRUE(emu.Actions(
        R"([{"do": "set", "key": "configs", "value": {"503": "<VideoEncode Main=\"1\" <<broken"}}])"));
    ASSERT_EQ(0, session->GetConfig(503));
    ASSERT_TRUE(sink.WaitFor("config", 503, 1, 3000));
    EXPECT_EQ("", sink.Of("config", 503)[0].text) << "the body is emptied by the header's repair";
    // A body too short for the repair's replacement text.
    ASSERT_TRUE(emu.Actions(
        R"([{"do": "frame", "payload": "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" Msg_code=\"503\" Msg_flag=\"0\" /><MESSAGE_BODY><"}])"));
    ASSERT_TRUE(
        emu.Actions(R"([{"do": "set", "key": "configs", "value": {"503": "<VideoEncode Main=\"3\"/>"}}])"));
    ASSERT_EQ(0, session->GetConfig(503));
    ASSERT_TRUE(sink.Wait(
        [](const std::vector<linktest::Call>& calls) {
            return std::any_of(calls.begin(), calls.end(),
                               [](auto& c) { return Contains(c.text, "Main=\"3\""); });
        },
        3000));
}

TEST_F(HostileDevice, OversizeAttributesAreCutToTheirFields) {
    Start(std::string(R"({"login": {"max_channels": ")") + std::string(5000, '9') +
          R"("}, "heartbeat": {"ipcs_stat": ")" + std::string(20000, '1') + R"("}})");
    auto info = sink.Messages(NETSDK_EVENT_LOGIN_INFO);
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ(std::string(255, '9'), info[0].text);
    ASSERT_TRUE(emu.Actions(R"([{"do": "alarm", "items": [{"code": 5, "data": ")" + std::string(2000, 'x') +
                            R"("}]}])"));
    // Every heartbeat reply carries the oversize channel status.
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_CHANNEL_STATUS, 3000));
    EXPECT_EQ(std::string(1023, '1'), sink.Messages(NETSDK_EVENT_CHANNEL_STATUS)[0].text);
    ASSERT_TRUE(sink.WaitFor("alarm", 5, 1, 3000));
    EXPECT_EQ(std::string(127, 'x'), sink.Of("alarm", 5)[0].text);
    ExpectAlive();
}

// A login reply whose session id the next login request could not carry (more than the 64
// characters its buffer keeps for one, counted escaped) is a failed login: the id is neither
// stored nor sent, and after the dropped connection the next attempt logs in without an id. An
// id that fits is kept and goes out with the next attempt's login request.
TEST_F(HostileDevice, SessionIdTheLoginRequestCannotCarryIsAFailedLogin) {
    struct Case {
        const char* name;
        std::string xml;    // the id as the reply writes it
        std::string value;  // the id it stands for
        bool kept;
    } cases[] = {
        {"64 characters", std::string(64, 's'), std::string(64, 's'), true},
        {"65 characters", std::string(65, 's'), "", false},
        {"800 characters", std::string(800, 's'), "", false},
        {"13 ampersands, 65 characters escaped",
         [] {
             std::string x;
             for (int i = 0; i < 13; ++i) x += "&amp;";
             return x;
         }(),
         "", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        DeviceEmulator::Options options;
        // The first login is answered with the id and the connection dropped; later logins
        // get the device's normal answer.
        options.scenarioJson =
            R"({"rules": [{"type": "USER_AUTH_MESSAGE", "code": "CMD_USER_AUTH", "once": true, "actions": [)"
            R"({"do": "reply", "flag": 0, "body": "<USER_AUTH_RESPONSE Sessionid=\")" +
            c.xml + R"(\" Group=\"Administrator\" />"}, {"do": "close", "delay_ms": 300}]}]})";
        ASSERT_TRUE(emu.Start(options));
        const std::string address = "127.0.0.1:" + std::to_string(emu.Port());
        session = std::make_unique<CPTZControlClass>(&sink, 1);
        session->m_timings = linktest::FastTimings();
        ASSERT_EQ(0, session->Login("127.0.0.1", emu.Port(), "admin", "admin"));

        ASSERT_TRUE(emu.WaitMessages("USER_AUTH_MESSAGE", 2, 8000)) << "no second login request";
        ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LOGIN_OK, 5000, c.kept ? 2 : 1));
        auto logins = emu.Messages("USER_AUTH_MESSAGE");
        EXPECT_EQ("", logins[0]["session"].text());
        EXPECT_EQ(c.value, logins[1]["session"].text());
        if (c.kept) {
            EXPECT_TRUE(sink.Messages(NETSDK_EVENT_LOGIN_FAILED).empty());
        } else {
            auto events = sink.Events();
            events.resize(std::min<size_t>(events.size(), 5));
            EXPECT_EQ(
                (std::vector<long>{NETSDK_EVENT_CONNECTED, NETSDK_EVENT_LOGIN_FAILED,
                                   NETSDK_EVENT_RECONNECTING, NETSDK_EVENT_CONNECTED, NETSDK_EVENT_LOGIN_OK}),
                events);
            ASSERT_EQ(1u, sink.Messages(NETSDK_EVENT_LOGIN_FAILED).size());
            EXPECT_EQ(address + ": ERR 0: authentication failed, close link!",
                      sink.Messages(NETSDK_EVENT_LOGIN_FAILED)[0].text);
        }
        for (auto& e : sink.Messages(NETSDK_EVENT_SOCKET_ERROR))
            EXPECT_FALSE(Contains(e.text, "send auth request failed")) << e.text;
        // Every message carries no id, the kept one or the device's normal one: never a cut one.
        ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONTROL_MESSAGE", 1, 3000, "1020"));
        for (auto& m : emu.Messages()) {
            const std::string got = m["session"].text();
            EXPECT_LE(got.size(), size_t(kLoginSessionIdRoom)) << m["type"].text();
            EXPECT_TRUE(got.empty() || got == c.value || got.rfind("SESSION", 0) == 0) << got;
        }
        session->Close(-1);
        session.reset();
        emu.Stop();
    }
}

TEST_F(HostileDevice, ReplayPacketsWithBadLengthsAreDropped) {
    Start(kScenario);
    ASSERT_EQ(1, session->m_frontReplay);
    ASSERT_EQ(0, session->ReplayByFile("rec.mp4"));
    ASSERT_TRUE(emu.WaitMessages("REPLAY_CONTROL_MESSAGE", 1, 3000));
    EXPECT_EQ("rec.mp4", emu.Messages("REPLAY_CONTROL_MESSAGE")[0]["body_attrs"]["FileName"].text());
    ASSERT_TRUE(emu.Actions(R"([
        {"do": "replay_packet", "kind": 17, "frame_id": 1, "size": 64},
        {"do": "replay_packet", "kind": 17, "frame_id": 2, "size": 64, "data_len": 5000},
        {"do": "replay_packet", "kind": 17, "frame_id": 3, "size": 64, "payload_len": 3000},
        {"do": "replay_packet", "kind": 17, "frame_id": 4, "size": 64, "data_len": 10},
        {"do": "replay_packet", "kind": 1, "frame_id": 5, "seq": 7, "size": 100},
        {"do": "replay_packet", "kind": 0, "frame_id": 5, "seq": 8, "size": 100, "payload_len": 65535},
        {"do": "replay_packet", "kind": 0, "frame_id": 5, "seq": 8, "size": 100},
        {"do": "replay_packet", "kind": 16, "frame_id": 5, "seq": 9, "size": 50},
        {"do": "replay_packet", "kind": 17, "frame_id": 6, "size": 0},
        {"do": "replay_packet", "kind": 17, "frame_id": 7, "size": 10, "data_len": 0}])"));
    // A packet without data asks the device to stop the replay (code 7).
    ASSERT_TRUE(emu.WaitMessages("REPLAY_CONTROL_MESSAGE", 2, 3000));
    EXPECT_EQ("7", emu.Messages("REPLAY_CONTROL_MESSAGE")[1]["code"].text());
    ExpectAlive();
    std::vector<linktest::Call> frames;
    for (auto& c : sink.Calls())
        if (c.kind == "stream") frames.push_back(c);
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(20u + 64 + 16, frames[0].data.size());
    EXPECT_EQ(20u + 100 + 100 + 50 + 16, frames[1].data.size());
    EXPECT_EQ(20u + 16, frames[2].data.size());
}

TEST_F(HostileDevice, ResetInTheMiddleOfAFrameReconnects) {
    Start(kScenario);
    ASSERT_TRUE(emu.Actions(
        R"([{"do": "raw", "payload_hex": "58915851ff000000"}, {"do": "raw", "payload": "<XML_ZEL"},
        {"do": "reset", "delay_ms": 100}])"));
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LOGIN_OK, 5000, 2));
    auto events = sink.Events();
    auto lost = std::find(events.begin(), events.end(), NETSDK_EVENT_SOCKET_ERROR);
    ASSERT_NE(events.end(), lost);
    EXPECT_EQ(NETSDK_EVENT_RECONNECTING, *(lost + 1));
    ExpectAlive();
}
