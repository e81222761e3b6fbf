// Authentication and reconnection against GStreamer's RTSP server on 127.0.0.1: Basic and Digest
// with the right password stream; a wrong one is reported with 10001 and retried; a server that
// stops and comes back is pulled again.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <netsdk/event_codes.h>

#include "media/rtsp_manager.h"
#include "rtsp_test_support.h"

using namespace rtsp_test;

namespace {

// One row of the table for PullAuth. The name becomes the test's suffix, method configures the
// server, password is what the client sends, and streams selects which half of the test body runs.
struct AuthCase {
    const char* name;
    const char* method;  // server's scheme(s)
    const char* password;
    bool streams;
};

class PullAuth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(PullAuth, StreamsOnlyWithTheRightPassword) {
    const AuthCase& c = GetParam();
    Fixtures& fx = Fixtures::Get();
    ASSERT_TRUE(fx.ok());
    GstServer server;
    GstServer::Options o;
    o.mounts = {{"/mpeg4", LaunchH264Pcma(fx)}};
    o.auth = c.method;
    o.user = "viewer";
    // The colon matters for Basic, which joins user and password with a colon: only the first one
    // separates them, so the rest must survive as part of the password.
    o.password = "s3cret:pass";
    const int port = server.Start(o);
    ASSERT_GT(port, 0);

    Collector col;
    Notices notices;
    // Declared after col and notices, so it is destroyed before them. The callbacks hold pointers
    // to both, also when a failed ASSERT leaves the test early.
    CRtspObjectList manager;
    manager.SetNotifyCallback(&Notices::Callback, &notices);
    const REALPLAY_HANDLE h =
        manager.OpenStream(0, "127.0.0.1", "viewer", c.password, 1, port, &Collector::Callback, &col);
    ASSERT_GT(h, 0);
    if (c.streams) {
        EXPECT_TRUE(col.WaitFor(
            [](const std::vector<Delivery>& v) {
                return Collector::Count(v, STREAM_DATA_AV_PARAM) >= 1 &&
                       Collector::Count(v, STREAM_DATA_VIDEO) >= 5;
            },
            4000));
        EXPECT_EQ(notices.Count(), 0u);
    } else {
        // Each attempt: 401, the answered challenge is refused too, notice, 300 ms pause.
        const auto t0 = std::chrono::steady_clock::now();
        // Notices has no condition variable, so the count is polled. Three notices give two gaps
        // to measure.
        while (notices.Count() < 3 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Held to the end of this branch, so no notice can be appended while the list is read.
        // Calling notices.Count() in here would deadlock on the same mutex.
        std::lock_guard<std::mutex> l(notices.mu);
        ASSERT_GE(notices.got.size(), 3u);
        for (size_t i = 0; i < notices.got.size(); ++i) {
            // Also checks the notice's argument, since the callback stores -1 as the code when
            // that is not 0.
            EXPECT_EQ(notices.got[i].first, NETSDK_EVENT_STREAM_FAILED);
            if (i == 0) continue;
            const auto gap = notices.got[i].second - notices.got[i - 1].second;
            // Slightly under the 300 ms pause to tolerate timing jitter; the upper bound leaves
            // room for the attempt's own round trips.
            EXPECT_GE(gap, std::chrono::milliseconds(290));
            EXPECT_LE(gap, std::chrono::milliseconds(1000));
        }
        EXPECT_TRUE(col.Items().empty());
    }
    EXPECT_EQ(manager.CloseStream(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Schemes, PullAuth,
                         ::testing::Values(AuthCase{"Basic", "basic", "s3cret:pass", true},
                                           AuthCase{"Digest", "digest", "s3cret:pass", true},
                                           AuthCase{"BasicWrongPassword", "basic", "wrong", false},
                                           AuthCase{"DigestWrongPassword", "digest", "wrong", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PullReconnect, ServerStoppedAndRestarted) {
    Fixtures& fx = Fixtures::Get();
    ASSERT_TRUE(fx.ok());
    GstServer server;
    GstServer::Options o;
    o.mounts = {{"/mpeg4", LaunchH264Pcma(fx)}};
    int port = server.Start(o);
    ASSERT_GT(port, 0);

    Collector col;
    CRtspObjectList manager;
    const REALPLAY_HANDLE h = manager.OpenStream(0, "127.0.0.1", "", "", 0, port, &Collector::Callback, &col);
    ASSERT_TRUE(col.WaitFor(
        [](const std::vector<Delivery>& v) { return Collector::Count(v, STREAM_DATA_VIDEO) >= 5; }, 4000));
    server.Stop();
    // Marks where the old connection's items end, though a late one may still follow.
    const size_t before = col.Items().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The open stream keeps pulling the port it was given, so the server must return on the same
    // one.
    o.port = port;
    ASSERT_EQ(server.Start(o), port);
    // A new connection: a new parameter record, and media behind it.
    ASSERT_TRUE(col.WaitFor(
        [&](const std::vector<Delivery>& v) {
            size_t records = 0, units = 0;
            for (size_t i = before; i < v.size(); ++i) {
                records += v[i].type == STREAM_DATA_AV_PARAM;
                // Video counts only behind a new record. If before is 40, item 40 is a late video
                // unit and item 41 the record, counting starts at item 42.
                units += records > 0 && v[i].type == STREAM_DATA_VIDEO;
            }
            return records >= 1 && units >= 5;
        },
        6000));
    EXPECT_EQ(manager.CloseStream(h), 0);
}

}  // namespace
