// A stream stopped from inside one of its own callbacks (its stream-data callback, or the
// real-play notify callback of a failing DESCRIBE) through NetSdk_StopRealPlay with its own
// handle, NetSdk_StopAllRealPlay or the last NetSdk_Cleanup: the call returns 0 at once (it
// waits only for the other streams it stops), no further callback of that stream starts, and
// its thread and descriptors are gone shortly after; a second stream, which StopAllRealPlay and
// Cleanup stop too, has no callback begun after the call returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include <netsdk/netsdk.h>

#include "../../support/gst_rtsp_server.h"
#include "../../support/process_status.h"
#include "../../support/wait_until.h"

using netsdk::test::ProcEntries;
using netsdk::test::WaitUntil;

namespace {

constexpr int kWaitMs = 10000;

// Nothing listens there: every DESCRIBE fails at once and is announced to the notify callback.
constexpr const char* kRefusedUrl = "rtsp://127.0.0.1:9/x";

long Threads() { return ProcEntries("/proc/self/task"); }

struct Resources {
    long threads;
    long descriptors;
};

Resources Now() { return {Threads(), ProcEntries("/proc/self/fd")}; }

// Threads and descriptors come back to what they were, shortly.
void ExpectBackTo(const Resources& before) {
    Resources now{};
    EXPECT_TRUE(WaitUntil(
        [&] {
            now = Now();
            return now.threads == before.threads && now.descriptors == before.descriptors;
        },
        kWaitMs))
        << "threads " << before.threads << " -> " << now.threads << ", descriptors " << before.descriptors
        << " -> " << now.descriptors;
}

// One stream and what its callbacks saw. With a stop set, its first callback that knows the
// handle and may stop makes that stop call.
struct Stream {
    enum class Stop { None, Own, All, Cleanup };
    Stop stop = Stop::None;
    Stream* other = nullptr;
    std::atomic<REALPLAY_HANDLE> handle{0};
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> stopResult{1};
    std::atomic<long> stopMs{-1};             // how long the stop call took
    std::atomic<int> callsAtReturn{-1};       // this stream's callbacks begun when the stop returned
    std::atomic<int> otherCallsAtReturn{-1};  // and the other stream's

    void Called(bool mayStop) {
        ++calls;
        if (!mayStop || stop == Stop::None || handle == 0 || stopped.exchange(true)) return;
        const auto start = std::chrono::steady_clock::now();
        stopResult = stop == Stop::Own   ? NetSdk_StopRealPlay(handle)
                     : stop == Stop::All ? NetSdk_StopAllRealPlay()
                                         : NetSdk_Cleanup();
        stopMs = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
        otherCallsAtReturn = other->calls.load();
        callsAtReturn = calls.load();  // last: the test goes on once it sees this
    }
};

// A video picture stops the stream from inside the event loop, with more media of the same
// read still to be handed on.
long OnData(CRtspPullClass*, long type, void*, long, FRAME_INFO* info) {
    static_cast<Stream*>(info->user)->Called(type == STREAM_DATA_VIDEO);
    return 0;
}

long OnNotify(CRtspPullClass*, long code, long, void* user) {
    if (code == NETSDK_EVENT_STREAM_FAILED) static_cast<Stream*>(user)->Called(true);
    return 0;
}

struct Case {
    const char* name;
    bool fromNotify;  // else from the stream-data callback
    Stream::Stop stop;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StopInCallback : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        auto& fixtures = rtsp_test::Fixtures::Get();
        if (!fixtures.ok()) return;
        s_server = new rtsp_test::GstServer;
        rtsp_test::GstServer::Options options;
        options.mounts = {{"/mpeg4", rtsp_test::LaunchH264Pcma(fixtures)}};
        options.lifetime = 120;
        s_port = s_server->Start(options);
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(s_port, 0) << "the RTSP test server did not start";
        ASSERT_EQ(NetSdk_Init(), 0);
    }
    void TearDown() override {
        if (NetSdk_CheckState() != 0) NetSdk_Init();  // a callback's Cleanup closed the SDK
        NetSdk_SetRealPlayNotifyCallback(nullptr, nullptr);
        NetSdk_StopAllRealPlay();
        NetSdk_Cleanup();
    }
    // The callbacks' states outlive every stream of the test (TearDown stops them all first).
    Stream bystander_;  // a second stream that plays all along
    Stream stream_;     // the stream that stops itself

    static REALPLAY_HANDLE Play(Stream& s) {
        return NetSdk_RealPlay(0, "127.0.0.1", "", "", 1, s_port, OnData, &s);
    }

    static inline rtsp_test::GstServer* s_server = nullptr;
    static inline int s_port = 0;
};

TEST_P(StopInCallback, ReturnsAtOnceAndTheStreamEndsOnceTheCallbackHasReturned) {
    const Case& c = GetParam();
    const Resources before = Now();
    Stream& bystander = bystander_;
    Stream& s = stream_;
    const REALPLAY_HANDLE hb = Play(bystander);
    ASSERT_GT(hb, 0);
    bystander.handle = hb;
    ASSERT_TRUE(WaitUntil([&] { return bystander.calls >= 3; }, kWaitMs));
    const long threadsWithBystander = Threads();

    s.stop = c.stop;
    s.other = &bystander;
    REALPLAY_HANDLE h;
    if (c.fromNotify) {
        ASSERT_EQ(NetSdk_SetRealPlayNotifyCallback(OnNotify, &s), 0);
        h = NetSdk_RealPlayByUrl(kRefusedUrl, "", "", 1, OnData, &s);
    } else {
        h = Play(s);
    }
    ASSERT_GT(h, 0);
    s.handle = h;
    ASSERT_TRUE(WaitUntil([&] { return s.callsAtReturn >= 0; }, kWaitMs));
    EXPECT_EQ(s.stopResult, 0);
    // It did not wait for the stream it was called from (Cleanup would give up only after its
    // bound of a second).
    EXPECT_LT(s.stopMs, 700);
    // After Cleanup the SDK is closed and the stop functions say so.
    const int gone =
        c.stop == Stream::Stop::Cleanup ? NETSDK_ERR_SDK_CLOSING : NETSDK_ERR_INVALID_REALPLAY_HANDLE;
    EXPECT_EQ(NetSdk_StopRealPlay(h), gone);

    if (c.stop != Stream::Stop::Own) {
        // The other stream was stopped too: none of its callbacks began after the call returned.
        EXPECT_EQ(bystander.calls, s.otherCallsAtReturn);
        EXPECT_EQ(NetSdk_StopRealPlay(hb), gone);
    } else {
        // Only the stream's own thread ends; the other one goes on playing.
        EXPECT_TRUE(WaitUntil([&] { return Threads() == threadsWithBystander; }, kWaitMs));
        const int seen = bystander.calls;
        EXPECT_TRUE(WaitUntil([&] { return bystander.calls > seen; }, kWaitMs));
        EXPECT_EQ(NetSdk_StopRealPlay(hb), 0);
    }
    ExpectBackTo(before);
    // Nothing of the stopped stream ran after its stop returned.
    EXPECT_EQ(s.calls, s.callsAtReturn);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopInCallback,
                         ::testing::Values(Case{"StreamCallbackOwnHandle", false, Stream::Stop::Own},
                                           Case{"StreamCallbackAllStreams", false, Stream::Stop::All},
                                           Case{"NotifyCallbackOwnHandle", true, Stream::Stop::Own},
                                           Case{"NotifyCallbackAllStreams", true, Stream::Stop::All},
                                           Case{"StreamCallbackCleanup", false, Stream::Stop::Cleanup},
                                           Case{"NotifyCallbackCleanup", true, Stream::Stop::Cleanup}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
