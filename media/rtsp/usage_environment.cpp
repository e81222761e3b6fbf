/*
 * Runs sockets and timers on one thread: doEventLoop repeats singleStep, which polls the watched
 * sockets, calls their handlers and then runs the tasks that are due. Tasks sit in a multimap
 * ordered by due time, with a second map from id to due time for cancelling; both must change
 * together. There is no locking, so scheduling and handler changes belong on the loop's thread.
 * Callbacks may call back into the scheduler, which is why entries are copied or removed before
 * they are invoked.
 */
#include "media/rtsp/usage_environment.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

BasicTaskScheduler* BasicTaskScheduler::createNew(unsigned maxSchedulerGranularity) {
    return new (std::nothrow) BasicTaskScheduler(maxSchedulerGranularity);
}

TaskToken BasicTaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) {
    if (microseconds < 0) microseconds = 0;
    const uint64_t id = nextTaskId_++;
    const int64_t due = MonotonicUs() + microseconds;
    tasks_.emplace(due, Task{id, proc, clientData});
    taskDue_[id] = due;
    // The token is the id itself, not a pointer to memory. Ids start at 1, so a token from here is
    // not null, and a null token matches no task.
    return reinterpret_cast<TaskToken>(static_cast<uintptr_t>(id));
}

void BasicTaskScheduler::unscheduleDelayedTask(TaskToken& token) {
    const uint64_t id = reinterpret_cast<uintptr_t>(token);
    token = nullptr;
    auto it = taskDue_.find(id);
    if (it == taskDue_.end()) return;  // already ran or never existed
    // Several tasks can share one due time, so the id picks the right one among them.
    auto range = tasks_.equal_range(it->second);
    for (auto t = range.first; t != range.second; ++t) {
        if (t->second.id == id) {
            tasks_.erase(t);
            break;
        }
    }
    taskDue_.erase(it);
}

void BasicTaskScheduler::setBackgroundHandling(int socketNum, int conditionSet,
                                               BackgroundHandlerProc* handler, void* clientData) {
    if (socketNum < 0) return;
    if (conditionSet == 0 || handler == nullptr) {
        handlers_.erase(socketNum);
        return;
    }
    handlers_[socketNum] = Handler{conditionSet, handler, clientData};
}

void BasicTaskScheduler::singleStep(int64_t maxDelayUs) {
    int64_t now = MonotonicUs();
    int64_t waitUs = maxDelayUs;
    if (!tasks_.empty()) {
        // The nearest task shortens the wait: with a limit of 10000 µs and a task due in 3000, the
        // poll waits 3000. An overdue task makes it 0.
        int64_t untilDue = tasks_.begin()->first - now;
        if (untilDue < 0) untilDue = 0;
        if (waitUs < 0 || untilDue < waitUs) waitUs = untilDue;
    }
    // The kept set is taken out for the pass, so that a handler that runs a pass of its own
    // cannot change the set this pass walks.
    std::vector<pollfd> fds;
    fds.swap(pollSet_);
    fds.clear();
    for (const auto& [fd, h] : handlers_) {
        short ev = 0;
        if (h.conditions & SOCKET_READABLE) ev |= POLLIN;
        if (h.conditions & SOCKET_WRITABLE) ev |= POLLOUT;
        fds.push_back(pollfd{fd, ev, 0});
    }
    // Rounded up, so that a task is never woken for before it is due.
    constexpr int64_t kMaxWaitUs = int64_t(INT32_MAX) * 1000;
    // 1 µs becomes 1 ms and 1500 µs becomes 2 ms, while 0 stays 0 and polls without blocking.
    const int timeoutMs = waitUs < 0 ? -1 : int((std::min(waitUs, kMaxWaitUs) + 999) / 1000);
    const int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n > 0) {
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            // A handler may have removed or replaced this socket's entry meanwhile.
            auto it = handlers_.find(p.fd);
            if (it == handlers_.end()) continue;
            int mask = 0;
            if (p.revents & (POLLIN | POLLHUP)) mask |= SOCKET_READABLE;
            if (p.revents & POLLOUT) mask |= SOCKET_WRITABLE;
            // Errors also count as readable, so a handler watching for reads runs and can meet the
            // error in its own read call.
            if (p.revents & (POLLERR | POLLNVAL)) mask |= SOCKET_EXCEPTION | SOCKET_READABLE;
            mask &= it->second.conditions | SOCKET_EXCEPTION;
            if (mask == 0) continue;
            // Copied because the handler may erase or replace its own map entry while it runs.
            Handler h = it->second;
            h.proc(h.data, mask);
        }
    }
    // A nested pass may already have put its own vector back; then this one is simply dropped.
    if (pollSet_.empty()) pollSet_.swap(fds);
    // Run the tasks that are due now, one at a time, so that a task may unschedule another.
    now = MonotonicUs();
    // `now` stays fixed during the loop, so a task that keeps rescheduling itself with a delay
    // cannot hold off the sockets.
    while (!tasks_.empty() && tasks_.begin()->first <= now) {
        Task t = tasks_.begin()->second;
        // Both entries go before the call, so a task that unschedules its own token finds nothing
        // to remove.
        taskDue_.erase(t.id);
        tasks_.erase(tasks_.begin());
        t.proc(t.data);
    }
}

void BasicTaskScheduler::doEventLoop(const std::atomic<char>* watchVariable, ContinueFunc* cont,
                                     void* contData) {
    for (;;) {
        // Checked before the first pass too, so a flag that is already set returns without
        // polling.
        if (watchVariable != nullptr && watchVariable->load() != 0) break;
        if (cont != nullptr && !cont(contData)) break;
        singleStep(granularityUs_ > 0 ? int64_t(granularityUs_) : -1);
    }
}

BasicUsageEnvironment* BasicUsageEnvironment::createNew(TaskScheduler& scheduler) {
    return new (std::nothrow) BasicUsageEnvironment(scheduler);
}
