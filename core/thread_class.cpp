#include "core/thread_class.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "core/text.h"

namespace {

uint64_t ReadMonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The object whose body runs on the current thread (so that a body asking its own object to
// stop and wait does not wait for itself).
thread_local const CThreadClass* t_currentBody = nullptr;

}  // namespace

uint64_t MonotonicMs() {
    static const uint64_t base = ReadMonotonicMs();
    return ReadMonotonicMs() - base + 1;
}

// A named lock: a binary lock that the caller holds between Lock and Unlock. Its state is
// guarded by its own std::mutex; `waiters` counts threads that have found the entry and not yet
// taken it, so that a removed entry is dropped only when nobody holds or awaits it.
struct CThreadClass::NamedMutex {
    std::mutex mu;
    std::condition_variable cv;
    bool held = false;
    std::thread::id owner;
    int waiters = 0;
};

CThreadClass::CThreadClass() {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_attr_init(&m_attr);
    pthread_attr_setdetachstate(&m_attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&m_attr, kStackBytes);
}

CThreadClass::~CThreadClass() {
    Stop(-1);
    {
        std::lock_guard<std::mutex> g(m_lockGuard);
        m_locks.clear();
        m_retired.clear();
    }
    pthread_mutex_destroy(&m_mutex);
    pthread_attr_destroy(&m_attr);
}

int CThreadClass::SetName(const char* name) {
    netsdk::CopyText(m_name, name);
    return int(std::char_traits<char>::length(m_name));
}

int CThreadClass::Start() {
    std::unique_lock<std::mutex> l(m_stateMutex);
    auto refuse = [this] {
        m_signal = 0;
        return -1;
    };
    if (t_currentBody == this) return refuse();  // a body never waits for its own end
    // Let any previous body (stopping, or given up by a timed-out Stop) really end first; a run
    // that is active and not asked to stop (also one a racing Start began) refuses this Start.
    while (m_activeBodies > 0) {
        if (m_running && !m_exited) return refuse();
        m_stateCv.wait(l);
    }
    m_activeBodies = 1;
    ++m_generation;
    m_running = 1;
    m_exited = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pthread_t thread;
        // The new thread takes m_stateMutex before its Run, so it begins after Start returns.
        if (pthread_create(&thread, &m_attr, &CThreadClass::TheThread, this) == 0) {
            m_thread = thread;
            return 0;
        }
        l.unlock();
        SleepMs(10);
        l.lock();
    }
    m_running = 0;
    m_exited = 1;
    l.unlock();
    EndOfBody();
    return -2;
}

void* CThreadClass::TheThread(void* object) {
    if (object == nullptr) return nullptr;
    auto* self = static_cast<CThreadClass*>(object);
    // The thread was created detached; the flags were set by Start before creation, so a stop
    // requested before this point is not lost.
    t_currentBody = self;
    self->ThreadBody();
    t_currentBody = nullptr;
    self->EndOfBody();  // last access to the object
    return nullptr;
}

int CThreadClass::ThreadBody() {
    { std::lock_guard<std::mutex> l(m_stateMutex); }  // Start has stored the handle
    int result = Run();
    std::lock_guard<std::mutex> l(m_stateMutex);
    // No later run can have begun: Start waits for this body's end (EndOfBody).
    m_thread = pthread_t{};
    m_running = 0;
    m_exited = 1;
    m_stateCv.notify_all();
    return result;
}

void CThreadClass::EndOfBody() {
    std::lock_guard<std::mutex> l(m_stateMutex);
    --m_activeBodies;
    m_stateCv.notify_all();
}

bool CThreadClass::IsRunning() const { return m_running != 0 && m_exited == 0; }

bool CThreadClass::IsExited() const { return m_exited != 0; }

bool CThreadClass::IsOwnThread() const { return t_currentBody == this; }

void CThreadClass::SignalStop() { Stop(0); }

int CThreadClass::Stop(int timeoutMs) {
    std::unique_lock<std::mutex> l(m_stateMutex);
    m_running = 0;
    m_stateCv.notify_all();  // sleeps and signal waits of the run end now
    m_wake.Wake();           // and so does its poll
    if (timeoutMs == 0 || m_activeBodies == 0) return 0;
    if (t_currentBody == this) return 0;  // a body never waits for itself
    // A positive limit does not wait for a run that was already given up.
    if (timeoutMs > 0 && m_exited) return 0;
    // Wait for the run that was current now; a later Start begins a run this Stop leaves alone.
    const uint64_t generation = m_generation;
    auto done = [&] { return m_activeBodies == 0 || m_generation != generation; };
    if (timeoutMs < 0) {
        m_stateCv.wait(l, done);
        return 1;
    }
    if (m_stateCv.wait_for(l, std::chrono::milliseconds(timeoutMs), done)) return 1;
    // Give the run up: the object counts as exited and may be started again; Start and the
    // destructor still wait for this body's real end.
    m_thread = pthread_t{};
    m_exited = 1;
    m_stateCv.notify_all();
    return 0;
}

int CThreadClass::Run() { return -1; }

int CThreadClass::SleepWhileRunning(int ms, int /*stepMs*/) {
    const uint64_t start = MonotonicMs();
    const uint64_t want = ms < 0 ? 0 : uint64_t(ms);
    {
        std::unique_lock<std::mutex> l(m_stateMutex);
        m_stateCv.wait_for(l, std::chrono::milliseconds(want), [this] { return !IsRunning(); });
    }
    return MonotonicMs() - start >= want ? 1 : 0;
}

int CThreadClass::WaitSignal(int timeoutMs) {
    std::unique_lock<std::mutex> l(m_stateMutex);
    if (!IsRunning()) return -1;
    m_signal = -1;
    auto released = [this] { return !IsRunning() || m_signal > 0; };
    if (timeoutMs >= 1)
        m_stateCv.wait_for(l, std::chrono::milliseconds(timeoutMs), released);
    else
        m_stateCv.wait(l, released);
    if (m_signal > 0) return 0;
    int waiting = -1;
    m_signal.compare_exchange_strong(waiting, 0);  // nobody waits any more
    return -2;
}

int CThreadClass::Signal() {
    int value = m_signal.load();
    while (value < 0) {
        if (m_signal.compare_exchange_weak(value, 1)) {
            std::lock_guard<std::mutex> l(m_stateMutex);  // the waiter is in its wait or past it
            m_stateCv.notify_all();
            return 0;
        }
    }
    return 1;
}

int CThreadClass::GetSignal() { return m_signal; }

int CThreadClass::Lock(const char* name) {
    const std::string key = name ? name : "";
    std::shared_ptr<NamedMutex> entry;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lockGuard);
            try {
                auto& slot = m_locks[key];
                if (!slot) slot = std::make_shared<NamedMutex>();
                entry = slot;
            } catch (const std::bad_alloc&) {
                m_locks.erase(key);
            }
            if (entry) {
                std::lock_guard<std::mutex> l(entry->mu);
                ++entry->waiters;
            }
        }
        if (entry) break;
        SleepMs(10);  // no memory for a new lock: try again
    }
    std::unique_lock<std::mutex> l(entry->mu);
    entry->cv.wait(l, [&] { return !entry->held; });
    --entry->waiters;
    entry->held = true;
    entry->owner = std::this_thread::get_id();
    return 0;
}

// Under m_lockGuard: the entry of name that the calling thread holds (in the map or among
// removed ones); else the map's entry when someone holds it; else null.
std::shared_ptr<CThreadClass::NamedMutex> CThreadClass::FindHeldLocked(const std::string& name,
                                                                       bool* retired) {
    const auto self = std::this_thread::get_id();
    auto heldBy = [](const std::shared_ptr<NamedMutex>& e, bool anyOwner, std::thread::id who) {
        std::lock_guard<std::mutex> l(e->mu);
        return e->held && (anyOwner || e->owner == who);
    };
    auto it = m_locks.find(name);
    if (it != m_locks.end() && heldBy(it->second, false, self)) {
        *retired = false;
        return it->second;
    }
    for (auto& r : m_retired) {
        if (r.first == name && heldBy(r.second, false, self)) {
            *retired = true;
            return r.second;
        }
    }
    if (it != m_locks.end() && heldBy(it->second, true, self)) {
        *retired = false;
        return it->second;
    }
    return nullptr;
}

int CThreadClass::Unlock(const char* name) {
    const std::string key = name ? name : "";
    std::lock_guard<std::mutex> g(m_lockGuard);
    bool retired = false;
    std::shared_ptr<NamedMutex> entry = FindHeldLocked(key, &retired);
    if (!entry) return 0;
    bool idle;
    {
        std::lock_guard<std::mutex> l(entry->mu);
        entry->held = false;
        entry->owner = std::thread::id();
        idle = entry->waiters == 0;
    }
    entry->cv.notify_one();
    if (retired && idle) {
        for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
            if (it->second == entry) {
                m_retired.erase(it);
                break;
            }
        }
    }
    return 0;
}

int CThreadClass::RemoveLock(const char* name) {
    const std::string key = name ? name : "";
    std::lock_guard<std::mutex> g(m_lockGuard);
    auto it = m_locks.find(key);
    if (it == m_locks.end()) return 0;
    std::shared_ptr<NamedMutex> entry = std::move(it->second);
    m_locks.erase(it);
    bool busy;
    {
        std::lock_guard<std::mutex> l(entry->mu);
        busy = entry->held || entry->waiters > 0;
    }
    // A lock still held or awaited stays reachable for its holder's Unlock until it is idle.
    if (busy) m_retired.emplace_back(key, std::move(entry));
    return 0;
}

namespace {
std::string IdName(long id) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", id);
    return text;
}
}  // namespace

int CThreadClass::LockId(long id) { return Lock(IdName(id).c_str()); }
int CThreadClass::UnlockId(long id) { return Unlock(IdName(id).c_str()); }
int CThreadClass::RemoveLockId(long id) { return RemoveLock(IdName(id).c_str()); }
