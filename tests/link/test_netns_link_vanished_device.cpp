// A logged-in link to a device that vanishes without closing the connection (power lost: no FIN,
// no RST). The session runs in lab host 0, the emulated device listens on host 1's address; the
// device is cut off by deleting that address inside host 1, so that nothing answers any more and
// nothing is closed. The link socket's bound on unacknowledged data must end the session (socket
// error, then reconnecting); a device that only answers late keeps its link.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/device_emulator.h"
#include "link_test_support.h"
#include "tools/netns/netns_lab.h"

using linktest::RecordingSink;
using netsdk::test::DeviceEmulator;

namespace {

// The bound the tests give the link socket, short enough for a quick test; the heartbeat of the
// fast timings (400 ms) sends well inside it.
constexpr int kUnackedLimitMs = 1500;
// Scheduling and timer slack on a loaded machine.
constexpr int kSlackMs = 3000;

class VanishedDevice : public ::testing::Test {
  protected:
    std::unique_ptr<netns::Lab> lab;
    RecordingSink sink;
    DeviceEmulator emu;
    std::unique_ptr<CPTZControlClass> session;
    LinkTimings timings = [] {
        LinkTimings t = linktest::FastTimings();
        t.unackedLimitMs = kUnackedLimitMs;
        return t;
    }();

    void SetUp() override {
        if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        lab = std::make_unique<netns::Lab>(2);
        ASSERT_TRUE(lab->ok()) << lab->error();
    }
    void TearDown() override {
        CloseSession();
        if (HasFailure())
            for (auto& c : sink.Calls()) std::printf("  %s %ld %s\n", c.kind.c_str(), c.code, c.text.c_str());
        emu.Stop();
        lab.reset();
    }

    static std::string DeviceIp() { return netns::Lab::HostIp(1); }
    std::string Address() const { return DeviceIp() + ":" + std::to_string(emu.Port()); }

    // The emulator is started from inside host 1 and listens on that host's address.
    void StartDevice(const std::string& scenario) {
        netns::ScopedNetns in(lab->Namespace(1));
        ASSERT_TRUE(in.ok() && lab->ThreadIsInside()) << in.error();
        DeviceEmulator::Options options;
        options.scenarioJson = scenario;
        options.lifetimeSec = 60;
        options.listenAddress = DeviceIp();
        ASSERT_TRUE(emu.Start(options));
    }
    // The link thread is born inside host 0 and stays there for every attempt.
    void OpenSession() {
        netns::ScopedNetns in(lab->Namespace(0));
        ASSERT_TRUE(in.ok() && lab->ThreadIsInside()) << in.error();
        session = std::make_unique<CPTZControlClass>(&sink, 1);
        session->m_timings = timings;
        ASSERT_EQ(0, session->Login(DeviceIp().c_str(), emu.Port(), "admin", "admin"));
    }
    void CloseSession() {
        if (session) session->Close(-1);
        session.reset();
    }
    // Logged in, and one heartbeat answered: the link works across the lab.
    void WaitHealthyLink() {
        ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LOGIN_OK, 10000));
        ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_CHANNEL_STATUS, 5000));
    }
    // The device's address goes away inside its own namespace: its connection stays open there,
    // but nothing sent to it arrives or is answered.
    bool CutOffDevice() {
        return netns::RunProgram({"bash", netns::ScriptPath(), "exec", lab->run(), "1", "ip", "addr", "del",
                                  DeviceIp() + "/16", "dev", "eth0"}) == 0;
    }
};

size_t IndexOf(const std::vector<long>& events, long code) {
    return static_cast<size_t>(std::find(events.begin(), events.end(), code) - events.begin());
}

TEST_F(VanishedDevice, SilentCutOffEndsTheSessionWithinTheBoundAndReconnects) {
    StartDevice("{}");
    OpenSession();
    WaitHealthyLink();

    const auto cut = std::chrono::steady_clock::now();
    ASSERT_TRUE(CutOffDevice());
    sink.Clear();  // what a reply still on its way before the cut raised is not looked at
    // The next heartbeat leaves within one period; the socket gives it up after the bound.
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_SOCKET_ERROR, timings.heartbeatMs + kUnackedLimitMs + kSlackMs))
        << "the link to a vanished device did not end";
    const auto endedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cut).count();
    std::printf("  session ended %lld ms after the cut (bound %d ms, heartbeat %d ms)\n",
                static_cast<long long>(endedMs), kUnackedLimitMs, timings.heartbeatMs);
    // It is the bound that ended it, not anything earlier.
    EXPECT_GE(endedMs, kUnackedLimitMs - 100);

    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_RECONNECTING, 3000));
    const std::vector<long> events = sink.Events();
    EXPECT_LT(IndexOf(events, NETSDK_EVENT_SOCKET_ERROR), IndexOf(events, NETSDK_EVENT_RECONNECTING));
    EXPECT_EQ(IndexOf(events, NETSDK_EVENT_LINK_EXIT), events.size()) << "auto-reconnect keeps the loop";
    EXPECT_EQ(IndexOf(events, NETSDK_EVENT_CHANNEL_STATUS), events.size()) << "nothing answers after the cut";
    const auto errors = sink.Messages(NETSDK_EVENT_SOCKET_ERROR);
    EXPECT_EQ(errors[0].text.rfind(Address(), 0), 0u) << errors[0].text;
}

TEST_F(VanishedDevice, DeviceThatOnlyAnswersLateKeepsItsLink) {
    // Only acknowledgement by the device's network stack counts: replies that come late, or
    // heartbeats left unanswered for longer than the bound, do not end a link.
    struct Case {
        const char* name;
        const char* scenario;
        bool answers;  // the heartbeat replies arrive (late)
    };
    const std::string lateReply =
        "{\"rules\": [{\"type\": \"AUXPTZ_HEARTBEAT_MESSAGE\", \"actions\": [{\"do\": "
        "\"reply\", \"flag\": 0, \"delay_ms\": " +
        std::to_string(kUnackedLimitMs * 2 / 3) + "}]}]}";
    const Case cases[] = {
        {"heartbeat replies under the bound late", lateReply.c_str(), true},
        {"heartbeats unanswered for longer than the bound", "{\"heartbeat\": {\"mode\": \"silent\"}}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartDevice(c.scenario);
        OpenSession();
        ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LOGIN_OK, 10000));
        const size_t heartbeatsBefore = emu.Messages("AUXPTZ_HEARTBEAT_MESSAGE").size();

        // Three bounds long, no event ends or restarts the session.
        EXPECT_FALSE(sink.Wait(
            [](const std::vector<linktest::Call>& calls) {
                for (auto& call : calls)
                    if (call.kind == "message" &&
                        (call.code == NETSDK_EVENT_SOCKET_ERROR || call.code == NETSDK_EVENT_RECONNECTING))
                        return true;
                return false;
            },
            3 * kUnackedLimitMs));
        EXPECT_EQ(session->m_linkState, 2);
        EXPECT_GT(emu.Messages("AUXPTZ_HEARTBEAT_MESSAGE").size(), heartbeatsBefore + 3);
        if (c.answers) {
            EXPECT_GE(sink.Messages(NETSDK_EVENT_CHANNEL_STATUS).size(), 2u);
        }
        CloseSession();
        emu.Stop();
        sink.Clear();
    }
}

}  // namespace
