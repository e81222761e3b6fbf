// A serial queue: tasks run one at a time, in the order they were queued, on a small thread pool
// that all queues share (one queue per device, but no thread per device). A task may queue more
// tasks on its own queue; they run after it.
#pragma once

#include <functional>
#include <memory>

class SerialQueue {
  public:
    explicit SerialQueue(const char* label = "com.qe.device");
    ~SerialQueue();  // tasks already queued still run (they keep what they captured alive)
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void Async(std::function<void()> task);

    // Waits until every task queued so far has run; false when timeoutMs passed first. Not from
    // a task of this queue.
    bool WaitIdle(int timeoutMs);

    const char* label() const;

    // Threads of the shared pool (fixed small number).
    static int PoolThreads();

  private:
    struct State;
    std::shared_ptr<State> state_;
};
