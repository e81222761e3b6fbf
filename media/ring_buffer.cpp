/*
 * Queues media frames in a ring of slots whose buffers are reused from frame to frame. A frame
 * enters by copy through Push, or is written in place between GetWriteBuffer and CommitWrite; it
 * leaves by copy through Pop, or is read in place between Peek and ReleasePeek. m_write marks the
 * slot to fill next and m_read the oldest frame, both moved under m_lock. Pop or Peek on an empty
 * ring turns pre-buffering on, and AdvanceWrite ends it once enough frames have gathered.
 */
#include "media/ring_buffer.h"

#include <cstring>
#include <new>

#include "core/text.h"

namespace {
constexpr int kSlack = 100;     // spare bytes of every slot buffer
constexpr int kPopTrailer = 8;  // zero bytes written behind every popped frame

class ScopedMutex {
  public:
    explicit ScopedMutex(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~ScopedMutex() { pthread_mutex_unlock(&m_); }
    ScopedMutex(const ScopedMutex&) = delete;
    ScopedMutex& operator=(const ScopedMutex&) = delete;

  private:
    pthread_mutex_t& m_;
};
}  // namespace

CRingBuffer::CRingBuffer(int slotCount) {
    pthread_mutex_init(&m_lock, nullptr);
    netsdk::CopyText(m_name, "CRingBuffer");
    AllocSlots(slotCount);
}

CRingBuffer::~CRingBuffer() {
    FreeSlots();
    pthread_mutex_destroy(&m_lock);
}

void CRingBuffer::AllocSlots(int n) {
    ScopedMutex hold(m_lock);
    FreeSlotsLocked();
    if (n <= 0) return;
    // The parentheses zero every slot, so data starts null and capacity 0. On failure m_slots
    // stays null and Push returns kNoBuffer.
    Slot* slots = new (std::nothrow) Slot[n]();
    if (slots == nullptr) return;
    for (int i = 0; i < n; ++i) {
        slots[i].next = &slots[(i + 1) % n];
        slots[i].prev = &slots[(i + n - 1) % n];
    }
    m_slots = slots;
    m_read = m_write = slots;
    m_slotCount = n;
    m_frameCount = 0;
}

void CRingBuffer::FreeSlots() {
    ScopedMutex hold(m_lock);
    FreeSlotsLocked();
}

// Needs m_lock held: AllocSlots calls this under its own lock, and taking a default pthread mutex
// twice would deadlock.
void CRingBuffer::FreeSlotsLocked() {
    const int n = m_slotCount;
    for (int i = 0; m_slots != nullptr && i < n; ++i) {
        if (m_slots[i].data != nullptr) PoolFor(m_slots[i].type).Put(m_slots[i].data);
    }
    delete[] m_slots;
    m_slots = m_read = m_write = nullptr;
    m_slotCount = 0;
    m_frameCount = 0;
    m_pendingWrite = nullptr;
    m_peekBuffer = nullptr;
}

bool CRingBuffer::PrepareWriteSlot(int len, int type) {
    Slot* slot = m_write;
    // A buffer obtained for 1000 bytes has capacity 1100, so a 1050-byte frame of the same type
    // reuses it.
    if (slot->data != nullptr && slot->capacity >= len && slot->type == type) return true;
    // Must precede the change of slot->type, which selects the pool the buffer goes back to.
    if (slot->data != nullptr) PoolFor(slot->type).Put(slot->data);
    slot->data = nullptr;
    slot->capacity = 0;
    slot->type = type;
    if (len < 0 || len > 0x7FFFFFFF - kSlack) return false;
    slot->data = reinterpret_cast<unsigned char*>(PoolFor(type).GetFirst(len + kSlack));
    if (slot->data == nullptr) return false;
    slot->capacity = len + kSlack;
    return true;
}

void CRingBuffer::AdvanceWrite() {
    m_write = m_write->next;
    // After Pop has drained the ring, m_read stands on this slot and PeekHead returns its length,
    // hence the zero.
    m_write->length = 0;
    const int n = m_slotCount;
    // One slot stays free for writing: with 4 slots the fourth frame brings m_write round to
    // m_read, the oldest is given up and the count stays 3.
    if (m_write == m_read && m_frameCount >= n - 1) {
        // Full: the oldest frame gives way; its slot is the next to be written.
        m_read = m_read->next;
        m_frameCount = n - 1;
    } else {
        ++m_frameCount;
        if (m_preBuffering && m_frameCount >= m_preBufferThreshold) m_preBuffering = 0;
    }
}

void CRingBuffer::DropRead() {
    m_read->length = 0;
    m_read = m_read->next;
    --m_frameCount;
}

int CRingBuffer::Push(const void* data, int len, int type, double timestamp) {
    ScopedMutex hold(m_lock);
    if (m_slots == nullptr || len < 0 || (data == nullptr && len > 0)) return kNoBuffer;
    if (!PrepareWriteSlot(len, type)) return kNoBuffer;
    if (len > 0) std::memcpy(m_write->data, data, static_cast<size_t>(len));
    m_write->length = len;
    m_write->type = type;
    m_write->timestamp = timestamp;
    AdvanceWrite();
    return 0;
}

unsigned char* CRingBuffer::GetWriteBuffer(int len, int type) {
    ScopedMutex hold(m_lock);
    if (m_slots == nullptr || !PrepareWriteSlot(len, type)) return nullptr;
    m_pendingWrite = m_write->data;
    return m_pendingWrite;
}

int CRingBuffer::CommitWrite(unsigned char* buffer, int len, int type, double timestamp) {
    ScopedMutex hold(m_lock);
    // A Push after GetWriteBuffer moves m_write on, so the commit then fails with -1.
    if (m_slots == nullptr || buffer == nullptr || buffer != m_pendingWrite || buffer != m_write->data)
        return -1;
    // The caller filled at most the slot's capacity; a longer length would describe bytes
    // that are not there (and a later Pop would read past the buffer).
    if (len < 0 || len > m_write->capacity) return -1;
    m_write->length = len;
    m_write->type = type;
    m_write->timestamp = timestamp;
    m_pendingWrite = nullptr;
    AdvanceWrite();
    return 0;
}

int CRingBuffer::Pop(void* dest, int size, int* type, double* timestamp) {
    if (m_preBuffering) return 0;
    if (m_frameCount <= 0) {
        m_preBuffering = 1;
        return 0;
    }
    ScopedMutex hold(m_lock);
    if (m_slots == nullptr || m_frameCount <= 0) return 0;
    Slot* slot = m_read;
    // A null dest asks for the next frame's length and leaves the frame queued.
    if (dest == nullptr) return slot->length;
    // The destination takes the frame and 8 zero bytes; anything smaller than the trailer
    // cannot hold a frame at all.
    if (size < kPopTrailer) return 0;
    // A 100-byte frame needs size 108 to come out whole; with size 64 only 56 bytes are copied,
    // and the rest is lost when DropRead removes the frame.
    const int copied = slot->length + kPopTrailer <= size ? slot->length : size - kPopTrailer;
    auto* out = static_cast<unsigned char*>(dest);
    if (copied > 0) std::memcpy(out, slot->data, static_cast<size_t>(copied));
    std::memset(out + copied, 0, kPopTrailer);
    if (type != nullptr) *type = slot->type;
    if (timestamp != nullptr) *timestamp = slot->timestamp;
    DropRead();
    return copied;
}

unsigned char* CRingBuffer::Peek(int* length, int* type, double* timestamp) {
    if (length != nullptr) *length = 0;
    if (m_preBuffering) return nullptr;
    if (m_frameCount <= 0) {
        m_preBuffering = 1;
        return nullptr;
    }
    ScopedMutex hold(m_lock);
    if (m_slots == nullptr || m_frameCount <= 0) return nullptr;
    if (length != nullptr) *length = m_read->length;
    if (type != nullptr) *type = m_read->type;
    if (timestamp != nullptr) *timestamp = m_read->timestamp;
    // Peek alone consumes nothing; ReleasePeek must be given this same pointer to drop the frame.
    m_peekBuffer = m_read->data;
    return m_peekBuffer;
}

int CRingBuffer::ReleasePeek(unsigned char* buffer) {
    ScopedMutex hold(m_lock);
    if (m_slots == nullptr || buffer == nullptr || buffer != m_peekBuffer || m_frameCount <= 0) return -1;
    DropRead();
    m_peekBuffer = nullptr;
    return 0;
}

int CRingBuffer::Reset() {
    ScopedMutex hold(m_lock);
    m_frameCount = 0;
    m_write = m_read;
    // With both pointers cleared, a CommitWrite or ReleasePeek of a buffer handed out before the
    // reset returns -1.
    m_pendingWrite = nullptr;
    m_peekBuffer = nullptr;
    return 0;
}

void CRingBuffer::SetPreBuffer(int n) {
    const int slots = m_slotCount;
    // The ring holds at most slots - 1 frames, so a higher threshold would never be met: with 8
    // slots, 10 becomes 7.
    m_preBufferThreshold = n < slots ? n : slots - 1;
}

bool CRingBuffer::HasData() const {
    if (m_preBuffering) return m_preBufferThreshold > 0 && m_frameCount >= m_preBufferThreshold;
    return m_frameCount > 0;
}

bool CRingBuffer::IsFull() const { return m_frameCount >= m_slotCount - 1; }

// Goes by the count and the threshold, not by m_preBuffering, so it can return 0 while Pop would
// still deliver.
int CRingBuffer::GetReadyTimestamp(double* timestamp) const {
    const int count = m_frameCount;
    if (count < 1 || count < m_preBufferThreshold) return 0;
    ScopedMutex hold(m_lock);
    if (m_read == nullptr || m_frameCount < 1) return 0;
    if (timestamp != nullptr) *timestamp = m_read->timestamp;
    return 1;
}

int CRingBuffer::GetHeadType(int* type) const {
    const int count = m_frameCount;
    if (count < m_preBufferThreshold) return 0;
    ScopedMutex hold(m_lock);
    if (m_read == nullptr) return 0;
    if (type != nullptr) *type = m_read->type;
    return 1;
}

// Applies no pre-buffering or count test and consumes nothing; -1 means there are no slots.
int CRingBuffer::PeekHead(double* timestamp) {
    ScopedMutex hold(m_lock);
    if (m_slots == nullptr) {
        if (timestamp != nullptr) *timestamp = 0;
        return -1;
    }
    if (timestamp != nullptr) *timestamp = m_read->timestamp;
    return m_read->length;
}

void CRingBuffer::SetName(const char* name) {
    if (name == nullptr || name[0] == '\0') return;
    netsdk::CopyText(m_name, name);
}
