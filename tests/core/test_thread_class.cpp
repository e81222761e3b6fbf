// Thread base: start/stop life cycle, give-up of a stuck run, the one-shot signal, named locks
// and the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_class.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

class Worker : public CThreadClass {
  public:
    explicit Worker(std::function<int(Worker&)> body = {}) : body_(std::move(body)) {}
    ~Worker() override { Stop(-1); }

    int Run() override {
        int now = ++active;
        int seen = maxActive.load();
        while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
        }
        ++runs;
        int r = body_ ? body_(*this) : 0;
        --active;
        ++ended;
        return r;
    }

    std::atomic<int> runs{0}, active{0}, maxActive{0}, ended{0};

  private:
    std::function<int(Worker&)> body_;
};

// A Run that watches the running flag.
int LoopWhileRunning(Worker& w) {
    while (w.IsRunning()) std::this_thread::sleep_for(1ms);
    return 7;
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    return netsdk::test::WaitUntil(pred, static_cast<int>(limit.count()), 1);
}

int64_t ElapsedMs(uint64_t since) { return int64_t(MonotonicMs() - since); }

}  // namespace

TEST(ThreadClass, NewObjectIsIdle) {
    Worker w;
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.IsExited());
    uint64_t t0 = MonotonicMs();
    EXPECT_EQ(w.Stop(0), 0);
    EXPECT_EQ(w.Stop(5000), 0);
    EXPECT_EQ(w.Stop(-1), 0);
    EXPECT_LT(ElapsedMs(t0), 500) << "nothing to wait for";
    EXPECT_EQ(w.WaitSignal(100), -1);
    EXPECT_EQ(w.Signal(), 1);
    EXPECT_EQ(w.GetSignal(), 0);
    EXPECT_EQ(w.SetName(std::string(150, 'n').c_str()), 99);
    EXPECT_EQ(std::string(w.GetName()), std::string(99, 'n'));
    EXPECT_EQ(w.SetName(nullptr), 0);
    CThreadClass base;
    EXPECT_EQ(base.Run(), -1);
}

TEST(ThreadClass, StartStopAndRestart) {
    Worker w(LoopWhileRunning);
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return w.runs == 1; }));
    EXPECT_TRUE(w.IsRunning());
    EXPECT_FALSE(w.IsExited());

    // A second Start while the run is active is refused and leaves the run alone.
    EXPECT_EQ(w.Start(), -1);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.runs, 1);

    uint64_t t0 = MonotonicMs();
    EXPECT_EQ(w.Stop(-1), 1);
    EXPECT_LT(ElapsedMs(t0), 1000);
    EXPECT_EQ(w.ended, 1) << "Stop(-1) returns only after Run has returned";
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.IsExited());

    ASSERT_EQ(w.Start(), 0) << "an ended object starts again";
    ASSERT_TRUE(WaitFor([&] { return w.runs == 2; }));
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.Stop(1000), 1);
    EXPECT_EQ(w.maxActive, 1);
}

TEST(ThreadClass, RunThatEndsByItselfMarksTheObjectExited) {
    Worker w([](Worker&) { return 3; });
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return w.IsExited(); }));
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.runs, 1);
    EXPECT_EQ(w.Stop(1000), 0) << "already ended: nothing seen during the wait";
}

// A stop asked right after Start must not be lost when the new thread begins.
TEST(ThreadClass, StopRightAfterStartIsNotLost) {
    Worker w(LoopWhileRunning);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(w.Start(), 0) << i;
        w.SignalStop();
        // The body may already have ended before Stop looks (then Stop says 0): what counts is
        // that the run saw the stop and returned, which a lost stop never lets it do.
        w.Stop(3000);
        ASSERT_TRUE(WaitFor([&] { return w.ended == i + 1; })) << "run " << i << " did not see the stop";
    }
    EXPECT_EQ(w.maxActive, 1);
}

TEST(ThreadClass, TimedOutStopGivesUpButNeverRunsTwoBodiesAtOnce) {
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    Worker w([&](Worker& self) {
        if (++calls == 1) {
            // The first run ignores the running flag until released.
            while (!release) std::this_thread::sleep_for(1ms);
            return 0;
        }
        return LoopWhileRunning(self);
    });
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return w.runs == 1; }));

    uint64_t t0 = MonotonicMs();
    EXPECT_EQ(w.Stop(200), 0);
    int64_t waited = ElapsedMs(t0);
    EXPECT_GE(waited, 195);
    EXPECT_LT(waited, 10000) << "a time-limited stop gives up";
    EXPECT_TRUE(w.IsExited()) << "a given-up run counts as exited";
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.Stop(100), 0) << "a positive limit does not wait for a given-up run again";

    // Start waits for the stuck body's real end before the next run begins.
    auto started = std::async(std::launch::async, [&] { return w.Start(); });
    EXPECT_EQ(started.wait_for(100ms), std::future_status::timeout);
    release = true;
    ASSERT_EQ(started.get(), 0);
    ASSERT_TRUE(WaitFor([&] { return w.runs == 2; }));
    EXPECT_EQ(w.maxActive, 1) << "two bodies ran at the same time";
    // The old body's end did not clear the state of the new run.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.Stop(-1), 1);
}

TEST(ThreadClass, DestructionWaitsForAGivenUpBody) {
    std::atomic<bool> release{false};
    std::atomic<bool> bodyDone{false};
    struct Slow : CThreadClass {
        std::atomic<bool>* release;
        std::atomic<bool>* done;
        std::vector<int> data = std::vector<int>(64, 1);  // touched by the body after the give-up
        ~Slow() override { Stop(-1); }
        int Run() override {
            while (!*release) std::this_thread::sleep_for(1ms);
            int sum = 0;
            for (int v : data) sum += v;
            *done = true;
            return sum;
        }
    };
    auto* slow = new Slow;
    slow->release = &release;
    slow->done = &bodyDone;
    ASSERT_EQ(slow->Start(), 0);
    EXPECT_EQ(slow->Stop(50), 0);
    auto deleted = std::async(std::launch::async, [&] { delete slow; });
    EXPECT_EQ(deleted.wait_for(100ms), std::future_status::timeout);
    release = true;
    deleted.get();
    EXPECT_TRUE(bodyDone);
}

TEST(ThreadClass, ConcurrentStartsStartOneRun) {
    Worker w(LoopWhileRunning);
    std::atomic<int> zeros{0}, refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            int r = w.Start();
            (r == 0 ? zeros : refusals)++;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(refusals, 7);
    EXPECT_EQ(w.Stop(-1), 1);
    EXPECT_EQ(w.runs, 1);
}

// Starts racing each other and a waiting Stop, many rounds: a stop asked before a racing Start
// must not be overwritten by that Start's running flag (the waiting Stop would then wait for a
// run nobody asked to end), and a Start never waits for ever. A call that does not return in
// time is a failure; the test then ends the run so that the waiter comes back.
TEST(ThreadClass, RacingStartsAndStopsNeverHang) {
    Worker w(LoopWhileRunning);
    int started = 0;
    for (int round = 0; round < 400; ++round) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        auto atGo = [&] {
            ++ready;
            while (!go) std::this_thread::yield();
        };
        auto a = std::async(std::launch::async, [&] { return atGo(), w.Start(); });
        auto b = std::async(std::launch::async, [&] { return atGo(), w.Start(); });
        auto stop = std::async(std::launch::async, [&] { return atGo(), w.Stop(-1); });
        while (ready < 3) std::this_thread::yield();
        go = true;
        bool hung = false;
        for (auto* f : {&a, &b, &stop}) {
            if (f->wait_for(3s) != std::future_status::ready) hung = true;
        }
        if (hung) {
            ADD_FAILURE() << "round " << round << ": a Start or Stop(-1) did not return";
            while (a.wait_for(10ms) != std::future_status::ready ||
                   b.wait_for(10ms) != std::future_status::ready ||
                   stop.wait_for(10ms) != std::future_status::ready)
                w.Stop(0);
            break;
        }
        // Both Starts may succeed (when the Stop falls between them), each with a run of its own.
        started += (a.get() == 0) + (b.get() == 0);
        stop.get();
        w.Stop(-1);
        ASSERT_TRUE(w.IsExited());
        ASSERT_EQ(w.maxActive, 1) << "two bodies ran at the same time";
        ASSERT_EQ(w.ended, started) << "round " << round << ": every started run ended once";
    }
}

TEST(ThreadClass, SleepWhileRunning) {
    std::atomic<int> full{-1}, cut{-1};
    std::atomic<int64_t> fullMs{0};
    Worker w([&](Worker& self) {
        uint64_t t0 = MonotonicMs();
        full = self.SleepWhileRunning(60, 0);  // a step of 0 counts as 1 ms
        fullMs = ElapsedMs(t0);
        cut = self.SleepWhileRunning(60000, 10);
        return 0;
    });
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return full != -1; }));
    EXPECT_EQ(full, 1);
    EXPECT_GE(fullMs, 60);
    EXPECT_LT(fullMs, 1500);
    uint64_t t0 = MonotonicMs();
    EXPECT_EQ(w.Stop(-1), 1);
    EXPECT_LT(ElapsedMs(t0), 1500) << "a stop cuts the sleep short";
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(w.SleepWhileRunning(50, 5), 0) << "not running: returns at once";
}

TEST(ThreadClass, OneShotSignal) {
    Worker w(LoopWhileRunning);
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return w.runs == 1; }));

    uint64_t t0 = MonotonicMs();
    EXPECT_EQ(w.WaitSignal(300), -2);
    int64_t waited = ElapsedMs(t0);
    EXPECT_GE(waited, 295);
    EXPECT_LT(waited, 2000);

    auto waiter = std::async(std::launch::async, [&] { return w.WaitSignal(5000); });
    ASSERT_TRUE(WaitFor([&] { return w.GetSignal() == -1; }));
    EXPECT_EQ(w.Signal(), 0);
    EXPECT_EQ(waiter.get(), 0);
    EXPECT_EQ(w.GetSignal(), 1);
    EXPECT_EQ(w.Signal(), 1) << "nobody waits now";

    // A stop releases a waiter without a signal.
    auto stopped = std::async(std::launch::async, [&] { return w.WaitSignal(0); });
    ASSERT_TRUE(WaitFor([&] { return w.GetSignal() == -1; }));
    EXPECT_EQ(w.Stop(-1), 1);
    EXPECT_EQ(stopped.get(), -2);

    // A refused second Start resets the signal value.
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return w.runs == 2; }));
    auto again = std::async(std::launch::async, [&] { return w.WaitSignal(200); });
    ASSERT_TRUE(WaitFor([&] { return w.GetSignal() == -1; }));
    EXPECT_EQ(w.Start(), -1);
    EXPECT_EQ(w.GetSignal(), 0);
    EXPECT_EQ(again.get(), -2);
    EXPECT_EQ(w.Stop(-1), 1);
}

TEST(NamedLocks, OneNameSerialisesThreadsOtherNamesDoNot) {
    CThreadClass locks;
    int inside = 0, maxInside = 0, total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                locks.Lock("m_ptzCmdList");
                maxInside = std::max(maxInside, ++inside);
                ++total;
                --inside;
                locks.Unlock("m_ptzCmdList");
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total, 800);
    EXPECT_EQ(maxInside, 1);

    // Holding one name does not block another.
    locks.Lock("a");
    auto other = std::async(std::launch::async, [&] {
        locks.Lock("b");
        return locks.Unlock("b");
    });
    EXPECT_EQ(other.wait_for(1000ms), std::future_status::ready);
    locks.Unlock("a");
}

TEST(NamedLocks, UnlockAndRemove) {
    CThreadClass locks;
    EXPECT_EQ(locks.Unlock("never"), 0);
    EXPECT_EQ(locks.RemoveLock("never"), 0);

    // Removing a held name: the next Lock of the name makes a new lock at once.
    locks.Lock("n");
    EXPECT_EQ(locks.RemoveLock("n"), 0);
    auto fresh = std::async(std::launch::async, [&] {
        locks.Lock("n");
        return locks.Unlock("n");
    });
    EXPECT_EQ(fresh.wait_for(1000ms), std::future_status::ready);
    locks.Unlock("n");  // still releases the removed lock it holds

    // Removing a name while another thread waits for it: the waiter still gets it, after the
    // holder's Unlock, and the lock stays valid meanwhile.
    locks.Lock("w");
    std::atomic<bool> got{false}, locking{false};
    auto waiter = std::async(std::launch::async, [&] {
        locking = true;
        locks.Lock("w");
        got = true;
        std::this_thread::sleep_for(10ms);
        return locks.Unlock("w");
    });
    while (!locking) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);  // let the waiter reach the lock
    locks.RemoveLock("w");
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got);
    locks.Unlock("w");
    EXPECT_EQ(waiter.wait_for(1000ms), std::future_status::ready);
    EXPECT_TRUE(got);
}

TEST(NamedLocks, NumericIdsOfEveryWidthAreReleased) {
    CThreadClass locks;
    for (long id : {1L, 2147483647L, (1L << 40) + 5, -3L, 0x7fffffffffffffffL}) {
        locks.LockId(id);
        auto other = std::async(std::launch::async, [&] {
            locks.Lock(std::to_string(id).c_str());  // the same lock by its decimal name
            return locks.Unlock(std::to_string(id).c_str());
        });
        EXPECT_EQ(other.wait_for(30ms), std::future_status::timeout) << id;
        EXPECT_EQ(locks.UnlockId(id), 0);
        EXPECT_EQ(other.wait_for(1000ms), std::future_status::ready) << id << " was not released";
        EXPECT_EQ(locks.RemoveLockId(id), 0);
    }
}

TEST(Clock, MonotonicMsNeverDecreasesAndCountsMilliseconds) {
    uint64_t last = MonotonicMs();
    for (int i = 0; i < 100000; ++i) {
        uint64_t now = MonotonicMs();
        ASSERT_GE(now, last);
        last = now;
    }
    uint64_t a = MonotonicMs();
    std::this_thread::sleep_for(250ms);
    int64_t d = int64_t(MonotonicMs() - a);
    EXPECT_GE(d, 250);
    EXPECT_LT(d, 1500);
}
