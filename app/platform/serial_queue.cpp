#include "app/platform/serial_queue.h"

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace {

constexpr int kPoolThreads = 4;

// The pool is made once and never destroyed: tasks of a device may still be running while the
// process exits, and they must not find a pool being torn down.
QThreadPool& Pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kPoolThreads);
        p->setExpiryTimeout(10000);  // idle threads go after 10 s
        return p;
    }();
    return *pool;
}

}  // namespace

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
    std::string label;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    bool draining = false;                    // a pool job owns the queue; guarded by mutex

    // Runs on a pool thread: the queued tasks one by one, until none is left.
    void Drain() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (tasks.empty()) {
                    draining = false;
                    idle.notify_all();
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();  // no lock held: a task may queue more
        }
    }
};

SerialQueue::SerialQueue(const char* label) : state_(std::make_shared<State>()) {
    state_->label = label ? label : "";
}

SerialQueue::~SerialQueue() = default;

void SerialQueue::Async(std::function<void()> task) {
    if (!task) return;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (!state_->draining) start = state_->draining = true;
    }
    if (start) {
        std::shared_ptr<State> state = state_;
        Pool().start([state] { state->Drain(); });
    }
}

bool SerialQueue::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return !state_->draining && state_->tasks.empty(); });
}

const char* SerialQueue::label() const { return state_->label.c_str(); }

int SerialQueue::PoolThreads() { return kPoolThreads; }
