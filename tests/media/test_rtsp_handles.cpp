// Real-play handles of the RTSP manager: ids from an increasing counter, never a pull's address.
// A closed handle stays closed (a second close and every later use are refused) and never names
// a stream opened after it; lookups and closes may race. The pulls point at a loopback port where
// nothing listens, so they only retry their connect.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <netsdk/result_codes.h>

#include "media/rtsp_manager.h"

namespace {

constexpr const char* kNowhere = "rtsp://127.0.0.1:1/live";

REALPLAY_HANDLE Open(CRtspObjectList& manager) {
    return manager.OpenUrl(kNowhere, "", "", 1, nullptr, nullptr);
}

TEST(RealPlayHandles, CloseTwiceReopenAndStaleHandle) {
    CRtspObjectList manager;
    const REALPLAY_HANDLE first = Open(manager);
    ASSERT_GT(first, 0);
    EXPECT_EQ(manager.CloseStream(first), 0);
    EXPECT_EQ(manager.CloseStream(first), NETSDK_ERR_INVALID_REALPLAY_HANDLE);

    // Reopened: a new, larger value, even though the old pull's memory may be reused.
    const REALPLAY_HANDLE second = Open(manager);
    ASSERT_GT(second, first);
    // The stale handle reaches nothing, the new stream is untouched by it.
    EXPECT_EQ(manager.FindStream(first), nullptr);
    EXPECT_EQ(manager.SetStreamValueA(first, 1), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    EXPECT_EQ(manager.CloseStream(first), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    ASSERT_NE(manager.FindStream(second), nullptr);
    EXPECT_EQ(manager.CloseStream(second), 0);

    // Many opens never repeat a value.
    std::set<REALPLAY_HANDLE> seen{first, second};
    for (int i = 0; i < 20; ++i) {
        const REALPLAY_HANDLE h = Open(manager);
        ASSERT_GT(h, 0);
        EXPECT_TRUE(seen.insert(h).second) << h;
        EXPECT_EQ(manager.CloseStream(h), 0);
    }
}

// A lookup that races the close either gets a reference that stays usable after the close, or
// nothing; exactly one of the racing closes succeeds. Meant for the ThreadSanitizer build too.
TEST(RealPlayHandles, ConcurrentCloseAndLookup) {
    CRtspObjectList manager;
    for (int round = 0; round < 10; ++round) {
        const REALPLAY_HANDLE h = Open(manager);
        ASSERT_GT(h, 0);
        std::atomic<bool> go{false};
        std::atomic<int> closed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    if (auto pull = manager.FindStream(h)) {
                        EXPECT_EQ(pull->GetUrl(), kNowhere);
                    }
                    manager.SetStreamValueA(h, 1);
                    manager.FindStreamByUrl(kNowhere);
                }
            });
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                if (manager.CloseStream(h) == 0) closed.fetch_add(1);
            });
        go.store(true);
        for (auto& t : threads) t.join();
        EXPECT_EQ(closed.load(), 1);
        EXPECT_EQ(manager.FindStream(h), nullptr);
    }
}

// The take-all of the last Cleanup also closes the manager, in the same step: an open that comes
// after it (a real play that had passed the SDK's closing check just before Cleanup began) makes no
// stream and answers the closing code, until the manager is opened again. A close-all of
// StopAllRealPlay leaves it open.
TEST(RealPlayHandles, ClosingTakeAllRefusesOpensUntilReopened) {
    CRtspObjectList manager;
    const REALPLAY_HANDLE before = Open(manager);
    ASSERT_GT(before, 0);
    manager.AwaitStreams(manager.AskAllStreams(true));
    EXPECT_EQ(manager.FindStream(before), nullptr);
    EXPECT_EQ(Open(manager), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(manager.OpenStream(0, "127.0.0.1", "", "", 1, 1, nullptr, nullptr), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(manager.OpenStreamEx("127.0.0.1", "", "", nullptr, 0, 1, 1, nullptr), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(manager.FindStreamByUrl(kNowhere), nullptr);

    manager.Reopen();
    const REALPLAY_HANDLE after = Open(manager);
    ASSERT_GT(after, before);
    EXPECT_EQ(manager.CloseAllStreams(), 0);
    const REALPLAY_HANDLE again = Open(manager);
    ASSERT_GT(again, after);
    EXPECT_EQ(manager.CloseStream(again), 0);
}

}  // namespace
