// Main queue and serial queues: where and in which order tasks run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/platform/main_queue.h"
#include "app/platform/serial_queue.h"
#include "tests/app/support/qt_wait.h"

// Checks on which thread and in which order queued tasks run. Main-queue tasks run while the test
// pumps the event loop, so the tests post from a worker thread and then pump until a result
// appears. Serial-queue tasks run on pool threads, so what they share is atomic or locked, and
// results are read once the tasks have finished.
TEST(MainQueue, PostRunsLaterOnTheGuiThreadInOrder) {
    std::vector<int> order;
    bool onGui = true;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            mainq::Post([&, i] {
                onGui = onGui && mainq::IsMainThread();
                order.push_back(i);
            });
    });
    // Joined before any pumping, so all five posts are complete while no task has had a chance to
    // run.
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs inside Post
    ASSERT_TRUE(apptest::PumpUntil([&] { return order.size() == 5; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onGui);
}

TEST(MainQueue, PostAfterWaitsAndRunSyncWaitsForTheTask) {
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    std::thread([&] { mainq::PostAfter(150, [&] { ranAt = clock.elapsed(); }); }).join();
    ASSERT_TRUE(apptest::PumpUntil([&] { return ranAt >= 0; }, 3000));
    // The 10 ms of slack allow for a timer that fires slightly early.
    EXPECT_GE(ranAt, 140);

    std::atomic<bool> done{false};
    int value = 0;
    std::thread t([&] {
        mainq::RunSync([&] { value = mainq::IsMainThread() ? 7 : -1; });
        EXPECT_EQ(value, 7);  // set before RunSync returned
        done = true;
    });
    // Pump before joining: RunSync holds the worker until its task has run on this thread, so
    // joining first would deadlock.
    ASSERT_TRUE(apptest::PumpUntil([&] { return done.load(); }, 3000));
    t.join();
    // On the GUI thread RunSync runs at once.
    mainq::RunSync([&] { value = 9; });
    EXPECT_EQ(value, 9);
}

TEST(SerialQueue, TasksOfOneQueueRunOneAtATimeInOrder) {
    SerialQueue q;
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    for (int i = 0; i < 50; ++i)
        q.Async([&, i] {
            // fetch_add returns the count before the increment, so anything but 0 means another
            // task of this queue has not finished.
            if (running.fetch_add(1) != 0) overlap = true;
            QThread::usleep(200);
            {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    ASSERT_TRUE(q.WaitIdle(5000));
    EXPECT_FALSE(overlap);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, ManyQueuesShareAFewThreads) {
    std::vector<std::unique_ptr<SerialQueue>> queues;
    std::mutex m;
    std::set<Qt::HANDLE> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 250; ++i) {
        queues.push_back(std::make_unique<SerialQueue>());
        queues.back()->Async([&] {
            {
                std::lock_guard<std::mutex> lock(m);
                threads.insert(QThread::currentThreadId());
            }
            QThread::usleep(500);
            ++done;
        });
    }
    for (auto& q : queues) ASSERT_TRUE(q->WaitIdle(10000));
    EXPECT_EQ(done.load(), 250);
    EXPECT_LE(static_cast<int>(threads.size()), SerialQueue::PoolThreads());
}

TEST(SerialQueue, QueuedTasksOutliveTheQueueObject) {
    std::atomic<int> ran{0};
    {
        SerialQueue q;
        for (int i = 0; i < 10; ++i)
            q.Async([&] {
                QThread::usleep(300);
                ++ran;
            });
    }
    // The queue is already gone, so WaitIdle is not available and the counter has to show
    // completion. It is declared outside the block because the tasks still refer to it.
    ASSERT_TRUE(apptest::PumpUntil([&] { return ran.load() == 10; }, 5000));
}
