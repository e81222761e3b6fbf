// The reconnect delay of the link: growth, the cap and the per-process jitter.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "link/device_session.h"

TEST(LinkDelay, GrowsByHalfPlusJitterThenJumpsToTheCap) {
    LinkTimings t;  // the protocol's own values
    int d = t.baseDelayMs;
    bool capped = false;
    for (int i = 0; i < 40; ++i) {
        int next = NextLinkDelay(d, t);
        if (capped) {
            ASSERT_EQ(60000, next) << "stays at the cap";
        } else if (next == 60000) {
            capped = true;
            ASSERT_GT(d + d / 2, 30000 - 2000) << "jumps only past the limit";
        } else {
            ASSERT_GE(next, d + d / 2);
            ASSERT_LT(next, d + d / 2 + 2000);
            ASSERT_LE(next, 30000);
        }
        d = next;
    }
    EXPECT_TRUE(capped);
}

// The reconnect jitter of one process differs from another's (two children forked from this
// process, which has drawn already, and this process itself), and drawing it leaves the
// sequence of the global rand() as it was.
TEST(LinkDelay, JitterIsSeededPerProcessAndLeavesRandAlone) {
    LinkTimings t;
    auto draws = [&] {
        std::vector<int> v;
        for (int i = 0; i < 16; ++i) v.push_back(NextLinkDelay(1000, t) - 1500);
        return v;
    };
    const std::vector<int> own = draws();
    auto child = [&] {
        int fds[2];
        if (pipe(fds) != 0) return std::vector<int>{};
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<int> v = draws();
            ssize_t n = write(fds[1], v.data(), v.size() * sizeof(int));
            _exit(n == ssize_t(v.size() * sizeof(int)) ? 0 : 1);
        }
        close(fds[1]);
        std::vector<int> v(own.size());
        size_t got = 0;
        while (got < v.size() * sizeof(int)) {
            ssize_t n = read(fds[0], reinterpret_cast<char*>(v.data()) + got, v.size() * sizeof(int) - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got != v.size() * sizeof(int)) v.clear();
        return v;
    };
    const std::vector<int> first = child(), second = child();
    ASSERT_EQ(own.size(), first.size());
    ASSERT_EQ(own.size(), second.size());
    EXPECT_NE(first, second) << "two processes draw the same reconnect delays";
    EXPECT_NE(own, first);
    for (int j : own) {
        EXPECT_GE(j, 0);
        EXPECT_LT(j, t.jitterMs);
    }

    std::srand(77);
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    std::srand(77);
    int got[3];
    for (int& g : got) {
        draws();
        g = std::rand();
    }
    EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(expected))) << "the jitter used rand()";
}
