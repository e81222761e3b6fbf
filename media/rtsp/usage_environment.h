// Event loop of the RTSP/RTP client layer: a task scheduler that watches sockets and runs
// delayed tasks, the usage environment that carries it, and the Medium base of every
// object that lives in one environment.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using TaskFunc = void(void* clientData);
using TaskToken = void*;

class TaskScheduler {
  public:
    // Readable / writable / exception conditions of a watched socket.
    enum { SOCKET_READABLE = 1, SOCKET_WRITABLE = 2, SOCKET_EXCEPTION = 4 };
    using BackgroundHandlerProc = void(void* clientData, int mask);
    // Returns false when the loop shall end (checked with the watch variable).
    using ContinueFunc = bool(void* clientData);

    virtual ~TaskScheduler() = default;

    // Runs proc(clientData) once after the given delay; the token unschedules it.
    virtual TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) = 0;
    // Removes a pending task and clears the token; harmless after the task has run.
    virtual void unscheduleDelayedTask(TaskToken& token) = 0;

    virtual void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handler,
                                       void* clientData) = 0;
    void disableBackgroundHandling(int socketNum) { setBackgroundHandling(socketNum, 0, nullptr, nullptr); }

    // Runs events until *watchVariable becomes non-zero, or, with a continue function, until
    // that returns false. Both are checked after every pass; a pass waits until a watched socket
    // is ready or the next delayed task is due, and at most one granularity period when the
    // scheduler has one. A thread that changes the watched state from outside the loop wakes it
    // through a watched descriptor (an eventfd in the socket set).
    virtual void doEventLoop(const std::atomic<char>* watchVariable, ContinueFunc* cont = nullptr,
                             void* contData = nullptr) = 0;
};

class BasicTaskScheduler : public TaskScheduler {
  public:
    // maxSchedulerGranularity: the longest single wait in µs; 0 waits without a limit.
    static BasicTaskScheduler* createNew(unsigned maxSchedulerGranularity = 0);
    ~BasicTaskScheduler() override = default;

    TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) override;
    void unscheduleDelayedTask(TaskToken& token) override;
    void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handler,
                               void* clientData) override;
    void doEventLoop(const std::atomic<char>* watchVariable, ContinueFunc* cont = nullptr,
                     void* contData = nullptr) override;

    // One pass: waits for socket events until the next task is due, at most maxDelayUs (negative:
    // no limit), then runs the due tasks.
    void singleStep(int64_t maxDelayUs);

  private:
    explicit BasicTaskScheduler(unsigned granularityUs) : granularityUs_(granularityUs) {}

    struct Task {
        uint64_t id;
        TaskFunc* proc;
        void* data;
    };
    struct Handler {
        int conditions;
        BackgroundHandlerProc* proc;
        void* data;
    };
    unsigned granularityUs_;
    uint64_t nextTaskId_ = 1;
    std::multimap<int64_t, Task> tasks_;   // due time (µs, monotonic) -> task
    std::map<uint64_t, int64_t> taskDue_;  // id -> due time, for unscheduling
    std::map<int, Handler> handlers_;
    std::vector<pollfd> pollSet_;  // kept between passes: no allocation per pass
};

class UsageEnvironment {
  public:
    virtual ~UsageEnvironment() = default;
    TaskScheduler& taskScheduler() const { return scheduler_; }
    // Deletes the environment (the scheduler stays with its owner).
    void reclaim() { delete this; }

    void setResultMsg(const std::string& msg) { resultMsg_ = msg; }
    const char* getResultMsg() const { return resultMsg_.c_str(); }

  protected:
    explicit UsageEnvironment(TaskScheduler& scheduler) : scheduler_(scheduler) {}

  private:
    TaskScheduler& scheduler_;
    std::string resultMsg_;
};

class BasicUsageEnvironment : public UsageEnvironment {
  public:
    static BasicUsageEnvironment* createNew(TaskScheduler& scheduler);

  private:
    using UsageEnvironment::UsageEnvironment;
};

// Base of every object that belongs to one environment; closed with Medium::close.
class Medium {
  public:
    static void close(Medium* medium) { delete medium; }
    UsageEnvironment& envir() const { return env_; }

  protected:
    explicit Medium(UsageEnvironment& env) : env_(env) {}
    virtual ~Medium() = default;

  private:
    UsageEnvironment& env_;
};

// Monotonic clock in microseconds used by the scheduler.
int64_t MonotonicUs();
