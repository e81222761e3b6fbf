// Thread base of every SDK worker, the named-lock map, and the process-wide millisecond clock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/wake_event.h"

// Milliseconds of CLOCK_MONOTONIC since the first reading in this process, plus one. One starting
// point for the whole process, so readings taken by different modules compare. Never decreases.
// Never 0, so that callers may keep 0 for "not yet" (a reading in the first millisecond was 0,
// and a pull refreshed then looked as if never started to the RTSP watchdog).
uint64_t MonotonicMs();

// A worker runs its Run() on one detached POSIX thread at a time. Controllers poll the flags;
// Stop asks cooperatively and may wait. Threads are never joined.
//
// Start and Stop are linearisable: the run state (active bodies, running and exited flags, the
// run's generation) changes only under one mutex, so a Stop that comes before a Start never
// cancels the later run, and a Stop that waits waits only for the run that was current when it
// asked. Every wait of the base (SleepWhileRunning, WaitSignal, Stop, Start) blocks on one
// condition variable that Stop, Signal and the end of a body notify; a run that waits in poll()
// puts WakeFd() in its poll set, which Stop (and Wake) make readable.
//
// Lifetime: the destructor waits until the body of every run (also one that a timed-out Stop
// gave up) has really returned. A subclass whose Run uses members of the subclass must call
// Stop(-1) in its own destructor, before those members are destroyed.
class CThreadClass {
  public:
    CThreadClass();
    virtual ~CThreadClass();
    CThreadClass(const CThreadClass&) = delete;
    CThreadClass& operator=(const CThreadClass&) = delete;

    // Stores at most 99 characters of name (always terminated); returns the stored length.
    virtual int SetName(const char* name);
    // 0 started; -1 a run is active; -2 no thread could be created.
    virtual int Start();
    // Executed on the new thread: waits for Start to finish, calls Run, marks the end.
    virtual int ThreadBody();
    // Running flag set and exited flag clear.
    virtual bool IsRunning() const;
    // True on the thread that runs this object's body (in Run and everything it calls out to).
    bool IsOwnThread() const;
    // The exited flag: no run is active (a run given up by a timed-out Stop counts as exited).
    virtual bool IsExited() const;
    // Stop(0): ask to stop, do not wait.
    virtual void SignalStop();
    // Asks the run to stop. timeoutMs 0: do not wait; negative: wait until the run's body has
    // returned; positive: wait at most that long, then give the run up. 1 when the run was seen
    // to end during the wait, else 0.
    virtual int Stop(int timeoutMs);
    // The thread's work; the base returns -1.
    virtual int Run();
    // Sleeps until ms have passed or the thread stops running (a stop wakes it at once; stepMs
    // is no longer used: the wait is one wait). 1 when the full time passed, else 0.
    virtual int SleepWhileRunning(int ms, int stepMs);
    // 0 signalled, -1 thread not running, -2 time-out (timeoutMs >= 1) or thread stopped.
    virtual int WaitSignal(int timeoutMs);
    // 0 when a waiter was released, 1 when nobody was waiting.
    virtual int Signal();
    // The signal value: 0 idle, -1 someone waits, 1 signalled.
    virtual int GetSignal();

    // A descriptor that becomes readable on Stop and on Wake, for a run that blocks in poll();
    // the run drains it with DrainWake when poll reports it. -1 when none could be made.
    int WakeFd() { return m_wake.Fd(); }
    // Wakes the run from its poll (for a request queued by another thread); safe from any thread.
    void Wake() { m_wake.Wake(); }
    void DrainWake() { m_wake.Drain(); }

    // Stack reserved for each SDK thread: the most any SDK thread was measured to touch, with
    // a wide margin (the 8 MiB default costs address space for nothing).
    static constexpr size_t kStackBytes = 512 * 1024;

    // POSIX thread entry; object is the CThreadClass to run.
    static void* TheThread(void* object);

    // Named locks: one mutex per name, created on first Lock. All return 0.
    // Unlock of a name that is not held does nothing. RemoveLock drops the name; a mutex that a
    // thread still holds or awaits is freed only once it is released, so removal never pulls a
    // lock out from under its holder or its waiters. The next Lock of the name makes a new one.
    int Lock(const char* name);
    int Unlock(const char* name);
    int RemoveLock(const char* name);
    // The same with the id printed in decimal ("%ld"); all three use the same long id.
    int LockId(long id);
    int UnlockId(long id);
    int RemoveLockId(long id);

    const char* GetName() const { return m_name; }

  protected:
    // Plain mutex for the subclass's own state; the base never locks it.
    pthread_mutex_t m_mutex;

  private:
    struct NamedMutex;
    std::shared_ptr<NamedMutex> FindHeldLocked(const std::string& name, bool* retired);
    void EndOfBody();

    pthread_attr_t m_attr;
    char m_name[100] = {};

    // Run state. Written only under m_stateMutex (the flags are atomic so that IsRunning reads
    // without the lock); every change that a waiter may await is announced on m_stateCv.
    // m_activeBodies: bodies that have not yet returned (at most one, because Start waits for
    // the previous body). m_generation: counts Starts, so a Stop knows which run it waits for.
    std::mutex m_stateMutex;
    std::condition_variable m_stateCv;
    std::atomic<int> m_running{0};
    std::atomic<int> m_exited{1};
    std::atomic<int> m_signal{0};
    int m_activeBodies = 0;
    uint64_t m_generation = 0;
    pthread_t m_thread{};
    netsdk::WakeEvent m_wake;

    std::mutex m_lockGuard;  // guards m_locks and m_retired; never held while a name is awaited
    std::map<std::string, std::shared_ptr<NamedMutex>> m_locks;
    std::vector<std::pair<std::string, std::shared_ptr<NamedMutex>>> m_retired;
};
