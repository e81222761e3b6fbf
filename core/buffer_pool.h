// Heap mutex helpers with a scoped holder, the buffer pool, and StripWhitespace.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// ---- Heap mutexes -------------------------------------------------------------------------
// A POSIX mutex on the heap, referred to by a pointer that is null when no mutex exists.

// Allocates, zeroes and initialises a mutex into *out; the initialisation result (0 = success).
// On failure *out stays null.
int CreateMutex(pthread_mutex_t** out);
// Destroys and frees *mutex when not null; always leaves it null.
void DestroyMutex(pthread_mutex_t** mutex);

// The mutex a scoped lock took (null = nothing locked). Unlocks in its destructor when
// ScopedUnlock was not called.
struct ScopedLockHolder {
    pthread_mutex_t* mutex = nullptr;
    ScopedLockHolder() = default;
    ScopedLockHolder(const ScopedLockHolder&) = delete;
    ScopedLockHolder& operator=(const ScopedLockHolder&) = delete;
    ~ScopedLockHolder();
};

// Stores the mutex in the holder and locks it when not null; 0 or the lock result.
int ScopedLock(ScopedLockHolder* holder, pthread_mutex_t* mutex);
// The same through the address of a mutex pointer; a null address locks nothing.
int ScopedLock(ScopedLockHolder* holder, pthread_mutex_t** mutexAddress);
// Unlocks the stored mutex when not null and forgets it.
void ScopedUnlock(ScopedLockHolder* holder);

// ---- Buffer pool ----------------------------------------------------------------------------
// Thread-safe pool of heap buffers that remember the size they were made with. Each block is
// size + 20 bytes: a 4-byte header with the size (host order), then the caller's area of
// size + 16 usable bytes. At most kMaxPooled free buffers are held. Only buffers made by a pool
// may be given to Put.
class CBufferPool {
  public:
    static constexpr size_t kMaxPooled = 6;
    static constexpr int kHeaderBytes = 4;
    static constexpr int kExtraBytes = 20;

    CBufferPool();
    ~CBufferPool();
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;

    // First pooled buffer (by address) whose stored size is at least size, else a new one.
    // A negative size gives null.
    char* Get(int size);
    // The lowest-addressed pooled buffer if its size is at least size (otherwise it is freed),
    // else a new one. A negative size gives null.
    char* GetFirst(int size);
    // Returns a buffer to the pool (null is ignored); 0.
    int Put(void* buffer);
    // Frees every pooled buffer; returns how many there were.
    int Clear();
    // Frees every pooled buffer (the pool stays usable).
    void Destroy();
    // Number of pooled buffers.
    size_t Count();

    // The size stored in a pool buffer's header.
    static int BufferSize(const void* buffer);

  private:
    static char* Allocate(int size);
    static void Free(char* buffer);

    std::map<char*, int32_t> m_buffers;  // free buffers, ordered by address
    uint64_t m_count = 0;
    pthread_mutex_t m_mutex;
};

// ---- StripWhitespace --------------------------------------------------------------------------
// Copies in to out without the POSIX-locale white space (space, \t, \n, \v, \f, \r); bytes of
// 0x80 and above stay. out holds outSize bytes and is always terminated (in-place use with
// out == in is allowed). Returns the stored length, or -1 when outSize is 0 or the result was cut.
int StripWhitespace(char* out, size_t outSize, const char* in);
std::string StripWhitespace(std::string_view in);
