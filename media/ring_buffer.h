// Fixed-size queue of media frames between one producer and one consumer thread.
// When full, a new frame overwrites the oldest; pre-buffering holds frames back until
// a threshold count has gathered.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "core/buffer_pool.h"

class CRingBuffer {
  public:
    static constexpr int kNoBuffer = -19909;

    explicit CRingBuffer(int slotCount);
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    void AllocSlots(int n);
    void FreeSlots();

    int Push(const void* data, int len, int type, double timestamp);
    unsigned char* GetWriteBuffer(int len, int type);
    int CommitWrite(unsigned char* buffer, int len, int type, double timestamp);
    int Pop(void* dest, int size, int* type, double* timestamp);
    unsigned char* Peek(int* length, int* type, double* timestamp);
    int ReleasePeek(unsigned char* buffer);
    int Reset();
    void SetPreBuffer(int n);
    int GetPreBuffer() const { return m_preBufferThreshold.load(); }
    bool HasData() const;
    bool IsFull() const;
    int GetCount() const { return m_frameCount.load(); }
    int GetReadyTimestamp(double* timestamp) const;
    int GetHeadType(int* type) const;
    int PeekHead(double* timestamp);
    void SetName(const char* name);
    const char* GetName() const { return m_name; }

  private:
    struct Slot {
        unsigned char* data;
        int32_t length;
        int32_t type;
        double timestamp;
        Slot* next;
        Slot* prev;
        int32_t capacity;
    };

    CBufferPool& PoolFor(int type) { return type != 0 ? m_typedPool : m_untypedPool; }
    // Makes sure the write slot holds a buffer for len bytes of the given type (lock held).
    bool PrepareWriteSlot(int len, int type);
    // Advances write after a frame was stored in the write slot (lock held).
    void AdvanceWrite();
    // Drops the oldest frame (lock held).
    void DropRead();
    void FreeSlotsLocked();

    Slot* m_slots = nullptr;
    Slot* m_write = nullptr;
    Slot* m_read = nullptr;
    std::atomic<int32_t> m_slotCount{0};
    std::atomic<int32_t> m_frameCount{0};
    std::atomic<int32_t> m_preBufferThreshold{1};
    std::atomic<int32_t> m_preBuffering{1};
    mutable pthread_mutex_t m_lock;
    unsigned char* m_pendingWrite = nullptr;
    char m_name[100];
    unsigned char* m_peekBuffer = nullptr;
    CBufferPool m_typedPool;
    CBufferPool m_untypedPool;
};
