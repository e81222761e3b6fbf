// Buffer pool, heap mutex helpers and StripWhitespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/buffer_pool.h"

// Checks the buffer pool, the heap mutex helpers and StripWhitespace through return values,
// pointer identity and pool counts. Buffers go round between Get or GetFirst and Put: Get passes
// over pooled buffers that are too small, while GetFirst takes the lowest-addressed one and frees
// it if it is too small. A full pool makes room by freeing its lowest address, so several tests
// compute that address in advance. The mutex test follows one mutex from creation through scoped
// locking to destruction.
TEST(BufferPool, ReusesBuffersFirstFitAndKeepsTheirSize) {
    CBufferPool pool;
    char* a = pool.Get(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CBufferPool::BufferSize(a), 100);
    std::memset(a, 0x5A, 100 + 16);  // the caller may use size + 16 bytes
    EXPECT_EQ(pool.Put(a), 0);
    EXPECT_EQ(pool.Count(), 1u);

    EXPECT_EQ(pool.Get(50), a) << "the pooled buffer is big enough";
    EXPECT_EQ(CBufferPool::BufferSize(a), 100) << "it keeps the size it was made with";
    pool.Put(a);

    char* b = pool.Get(200);
    EXPECT_NE(b, a) << "too small: a new buffer";
    EXPECT_EQ(CBufferPool::BufferSize(b), 200);
    EXPECT_EQ(pool.Count(), 1u) << "the small one stays pooled";

    // The only pooled buffer is a, with 100 bytes. GetFirst does not look past it, so it is freed
    // and the count falls from 1 to 0. From here on a dangles and may only be compared, not used.
    char* c = pool.GetFirst(200);
    EXPECT_NE(c, a);
    EXPECT_EQ(pool.Count(), 0u) << "GetFirst frees the too-small first buffer";
    EXPECT_EQ(CBufferPool::BufferSize(c), 200);
    pool.Put(b);
    pool.Put(c);
    char* first = std::min(b, c);
    EXPECT_EQ(pool.GetFirst(10), first) << "the lowest-addressed buffer, whatever its size";
    pool.Put(first);
    EXPECT_EQ(pool.Clear(), 2);
    EXPECT_EQ(pool.Clear(), 0);

    EXPECT_EQ(pool.Get(-1), nullptr);
    EXPECT_EQ(pool.GetFirst(-100), nullptr);
    // Zero is a valid size, unlike a negative one: it yields a real buffer that records size 0 and
    // can be pooled.
    char* zero = pool.Get(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(CBufferPool::BufferSize(zero), 0);
    pool.Put(zero);
    EXPECT_EQ(pool.Put(nullptr), 0);
    EXPECT_EQ(pool.Count(), 1u);
}

TEST(BufferPool, HoldsAtMostSixAndDropsTheLowestAddress) {
    CBufferPool pool;
    std::vector<char*> bufs;
    for (int i = 0; i < 7; ++i) bufs.push_back(pool.Get(64 + i));
    for (int i = 0; i < 6; ++i) pool.Put(bufs[i]);
    EXPECT_EQ(pool.Count(), 6u);
    // Taken before the seventh Put, because the victim is chosen among the six already pooled,
    // even if the newcomer lies lower still. That buffer is then freed, so its address serves for
    // comparison only.
    char* lowestOfSix = *std::min_element(bufs.begin(), bufs.begin() + 6);
    pool.Put(bufs[6]);
    EXPECT_EQ(pool.Count(), 6u);

    std::set<char*> pooled;
    // A request for 0 bytes fits every buffer, so GetFirst drains the pool without freeing one as
    // too small.
    for (int i = 0; i < 6; ++i) pooled.insert(pool.GetFirst(0));
    std::set<char*> expect(bufs.begin(), bufs.end());
    expect.erase(lowestOfSix);
    EXPECT_EQ(pooled, expect);
    for (char* p : pooled) pool.Put(p);
}

TEST(BufferPool, PuttingAPooledBufferAgainOnlyRefreshesIt) {
    // With a full pool, a second Put of a pooled buffer must not evict (and free) that very
    // buffer and keep its dangling address.
    CBufferPool pool;
    std::vector<char*> bufs;
    for (int i = 0; i < 6; ++i) bufs.push_back(pool.Get(32));
    for (char* p : bufs) pool.Put(p);
    // The lowest address is the one a full pool would evict, which makes it the critical buffer to
    // put twice.
    char* lowest = *std::min_element(bufs.begin(), bufs.end());
    pool.Put(lowest);
    EXPECT_EQ(pool.Count(), 6u);
    std::set<char*> got;
    for (int i = 0; i < 6; ++i) {
        char* p = pool.GetFirst(32);
        std::memset(p, 0, 48);  // would be a use after free under ASan
        got.insert(p);
    }
    EXPECT_EQ(got, std::set<char*>(bufs.begin(), bufs.end()));
    for (char* p : got) pool.Put(p);
}

TEST(BufferPool, SharedByThreads) {
    CBufferPool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 100 to 399 and differ between threads, so pooled buffers are
                // sometimes too small for the next request.
                int size = 100 + (i * 7 + t) % 300;
                char* p = (i & 1) ? pool.GetFirst(size) : pool.Get(size);
                ASSERT_NE(p, nullptr);
                ASSERT_GE(CBufferPool::BufferSize(p), size);
                std::memset(p, t, size_t(size) + 16);
                pool.Put(p);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(pool.Count(), CBufferPool::kMaxPooled);
}

TEST(HeapMutex, CreateDestroyAndScopedLock) {
    pthread_mutex_t* m = nullptr;
    DestroyMutex(&m);
    EXPECT_EQ(m, nullptr);
    DestroyMutex(nullptr);

    ASSERT_EQ(CreateMutex(&m), 0);
    ASSERT_NE(m, nullptr);
    {
        ScopedLockHolder holder;
        EXPECT_EQ(ScopedLock(&holder, &m), 0);
        EXPECT_EQ(holder.mutex, m);
        // The mutex is held by this same thread, and a non-recursive mutex answers EBUSY even to
        // its owner.
        EXPECT_EQ(pthread_mutex_trylock(m), EBUSY);
        ScopedUnlock(&holder);
        EXPECT_EQ(holder.mutex, nullptr);
        EXPECT_EQ(pthread_mutex_trylock(m), 0);
        pthread_mutex_unlock(m);
    }
    {
        ScopedLockHolder holder;
        ScopedLock(&holder, m);
    }  // the holder's destructor unlocks
    EXPECT_EQ(pthread_mutex_trylock(m), 0);
    pthread_mutex_unlock(m);

    ScopedLockHolder none;
    // The cast selects the overload that takes the address of a mutex pointer, since a bare
    // nullptr would fit both overloads.
    EXPECT_EQ(ScopedLock(&none, static_cast<pthread_mutex_t**>(nullptr)), 0);
    pthread_mutex_t* nullMutex = nullptr;
    EXPECT_EQ(ScopedLock(&none, &nullMutex), 0);
    EXPECT_EQ(none.mutex, nullptr);
    ScopedUnlock(&none);

    DestroyMutex(&m);
    EXPECT_EQ(m, nullptr);
}

TEST(StripWhitespace, DropsPosixSpaceOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" a b\tc\r\n", "abc"},
        {"", ""},
        {"\v\f  \t", ""},
        {"x\xc2\xa0y\xe3\x80\x80z", "x\xc2\xa0y\xe3\x80\x80z"},  // bytes >= 0x80 stay
        {"Key=1; Other = 2", "Key=1;Other=2"},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_EQ(StripWhitespace(out, sizeof out, c.in), int(std::strlen(c.out))) << c.in;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(StripWhitespace(std::string_view(c.in)), c.out);
    }
    // Source and destination may be the same memory. The text has 10 characters, 3 of them spaces,
    // which leaves 7.
    char text[] = " in place ";
    EXPECT_EQ(StripWhitespace(text, sizeof text, text), 7);
    EXPECT_STREQ(text, "inplace");

    // Stripping would give four characters, but four bytes hold three and the terminator, so the
    // result is the terminated start of the text and -1.
    char small[4];
    EXPECT_EQ(StripWhitespace(small, sizeof small, "a b c d"), -1) << "cut";
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(StripWhitespace(small, 0, "x"), -1);
}
