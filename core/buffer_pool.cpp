/*
 * Creates and scope-locks heap mutexes, recycles heap buffers and strips white space from text. A
 * pool buffer's pointer lies 4 bytes past the start of its malloc'd block, so Allocate and Free
 * belong together, and the size in the header stays with the buffer while a caller holds it. Get
 * and GetFirst take a buffer out of the map, which makes the caller its owner; Put reads the
 * header and files the buffer again. The map and its count change only under the pool's mutex.
 */
#include "core/buffer_pool.h"

#include <cstdlib>
#include <cstring>

// ---- Heap mutexes ---------------------------------------------------------------------------

int CreateMutex(pthread_mutex_t** out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    auto* m = static_cast<pthread_mutex_t*>(std::calloc(1, sizeof(pthread_mutex_t)));
    if (m == nullptr) return -1;
    int rc = pthread_mutex_init(m, nullptr);
    if (rc != 0) {
        // On failure the block is freed here, because *out is still null and the caller has
        // nothing to destroy.
        std::free(m);
        return rc;
    }
    *out = m;
    return 0;
}

void DestroyMutex(pthread_mutex_t** mutex) {
    if (mutex == nullptr) return;
    if (*mutex != nullptr) {
        pthread_mutex_destroy(*mutex);
        std::free(*mutex);
    }
    *mutex = nullptr;
}

// Harmless after an explicit ScopedUnlock, which clears the pointer, so the mutex is not unlocked
// twice.
ScopedLockHolder::~ScopedLockHolder() { ScopedUnlock(this); }

// The holder must be empty on entry: a mutex it still held would be overwritten without being
// unlocked.
int ScopedLock(ScopedLockHolder* holder, pthread_mutex_t* mutex) {
    if (holder == nullptr) return -1;
    holder->mutex = mutex;
    if (mutex == nullptr) return 0;
    int rc = pthread_mutex_lock(mutex);
    if (rc != 0) holder->mutex = nullptr;  // nothing to unlock later
    return rc;
}

int ScopedLock(ScopedLockHolder* holder, pthread_mutex_t** mutexAddress) {
    return ScopedLock(holder, mutexAddress ? *mutexAddress : nullptr);
}

void ScopedUnlock(ScopedLockHolder* holder) {
    if (holder == nullptr || holder->mutex == nullptr) return;
    pthread_mutex_unlock(holder->mutex);
    holder->mutex = nullptr;
}

// ---- Buffer pool ----------------------------------------------------------------------------

namespace {
// Holds the pool's mutex for a scope, so the early returns in the pool's methods unlock it too.
struct PoolGuard {
    explicit PoolGuard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~PoolGuard() { pthread_mutex_unlock(m_); }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;
    pthread_mutex_t* m_;
};
}  // namespace

CBufferPool::CBufferPool() { pthread_mutex_init(&m_mutex, nullptr); }

CBufferPool::~CBufferPool() {
    // Must run before the mutex is destroyed, because Clear locks it.
    Destroy();
    pthread_mutex_destroy(&m_mutex);
}

char* CBufferPool::Allocate(int size) {
    if (size < 0) return nullptr;  // a header needs its 4 bytes; no negative sizes
    // For size 100 this takes 120 bytes: 4 for the header and 116 from the returned pointer on.
    auto* block = static_cast<char*>(std::malloc(size_t(size) + kExtraBytes));
    if (block == nullptr) return nullptr;
    int32_t stored = size;
    std::memcpy(block, &stored, sizeof stored);
    return block + kHeaderBytes;
}

void CBufferPool::Free(char* buffer) {
    if (buffer != nullptr) std::free(buffer - kHeaderBytes);
}

int CBufferPool::BufferSize(const void* buffer) {
    int32_t size;
    std::memcpy(&size, static_cast<const char*>(buffer) - kHeaderBytes, sizeof size);
    return size;
}

// Takes the first fit by address, not the best fit: with sizes 500 and 100 pooled in that address
// order, a request for 80 gets the 500 buffer. Its header still says 500, so Put files it under
// the full size.
char* CBufferPool::Get(int size) {
    if (size < 0) return nullptr;
    PoolGuard g(&m_mutex);
    for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
        if (it->second >= size) {
            char* buffer = it->first;
            m_buffers.erase(it);
            m_count = m_buffers.size();
            return buffer;
        }
    }
    return Allocate(size);
}

char* CBufferPool::GetFirst(int size) {
    if (size < 0) return nullptr;
    PoolGuard g(&m_mutex);
    if (!m_buffers.empty()) {
        auto it = m_buffers.begin();
        char* buffer = it->first;
        // Copied before the erase, which invalidates the iterator.
        int32_t stored = it->second;
        m_buffers.erase(it);
        m_count = m_buffers.size();
        if (stored >= size) return buffer;
        Free(buffer);
    }
    return Allocate(size);
}

int CBufferPool::Put(void* buffer) {
    if (buffer == nullptr) return 0;
    char* b = static_cast<char*>(buffer);
    const int32_t size = BufferSize(b);
    PoolGuard g(&m_mutex);
    auto found = m_buffers.find(b);
    if (found != m_buffers.end()) {
        // Already pooled (a second Put): only the size is refreshed; evicting first could free
        // this very buffer and pool a dangling pointer.
        found->second = size;
        return 0;
    }
    // A full pool gives up its lowest-addressed buffer, whatever its size, so the map never
    // exceeds kMaxPooled.
    if (m_buffers.size() >= kMaxPooled) {
        auto lowest = m_buffers.begin();
        Free(lowest->first);
        m_buffers.erase(lowest);
    }
    m_buffers.emplace(b, size);
    m_count = m_buffers.size();
    return 0;
}

int CBufferPool::Clear() {
    PoolGuard g(&m_mutex);
    int n = int(m_buffers.size());
    for (auto& entry : m_buffers) Free(entry.first);
    m_buffers.clear();
    m_count = 0;
    return n;
}

void CBufferPool::Destroy() { Clear(); }

size_t CBufferPool::Count() {
    PoolGuard g(&m_mutex);
    return size_t(m_count);
}

// ---- StripWhitespace ------------------------------------------------------------------------

namespace {
bool IsPosixSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

int StripWhitespace(char* out, size_t outSize, const char* in) {
    if (out == nullptr || outSize == 0) return -1;
    if (in == nullptr) {
        out[0] = '\0';
        return 0;
    }
    size_t n = 0;
    bool cut = false;
    for (const char* p = in; *p != '\0'; ++p) {
        // White space is skipped before the room check, so trailing blanks never count as a cut.
        // With outSize 4, "a bc " gives "abc" and 3, while "a bcd" gives "abc" and -1.
        if (IsPosixSpace(static_cast<unsigned char>(*p))) continue;
        if (n + 1 >= outSize) {
            cut = true;
            break;
        }
        out[n++] = *p;  // n never passes p - in, so in-place use is safe
    }
    out[n] = '\0';
    return cut ? -1 : int(n);
}

std::string StripWhitespace(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        if (!IsPosixSpace(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}
