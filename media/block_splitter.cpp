#include "media/block_splitter.h"

#include <cstdlib>
#include <cstring>

CFixDatalen::CFixDatalen(void* owner, uint32_t blockLength, BlockCallback callback)
    : m_owner(owner), m_blockLen(blockLength), m_callback(callback) {}

CFixDatalen::~CFixDatalen() { std::free(m_buffer); }

int CFixDatalen::Init() {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_pendingStart = nullptr;
    m_pendingLen = 0;
    const uint64_t size = 5ull * m_blockLen;
    if (size > 0x7FFFFFFF) return -1;
    // A block length of 0 passes everything straight through; the buffer is then unused.
    m_buffer = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (m_buffer == nullptr) return -1;
    m_bufferSize = static_cast<int>(size);
    m_pendingStart = m_buffer;
    return 0;
}

void CFixDatalen::Emit(const unsigned char* data, int len) {
    if (m_callback != nullptr) m_callback(m_owner, data, len, 0);
}

bool CFixDatalen::PendingInsideBuffer() const {
    return m_buffer != nullptr && m_pendingStart >= m_buffer && m_pendingStart <= m_buffer + m_bufferSize &&
           m_pendingLen >= 0 && m_pendingLen <= (m_buffer + m_bufferSize) - m_pendingStart;
}

void CFixDatalen::PutData(const void* data, int len) {
    if (data == nullptr || len <= 0) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (m_blockLen == 0) {
        Emit(bytes, len);
        return;
    }
    if (m_pendingLen == 0 && static_cast<uint32_t>(len) % m_blockLen == 0) {
        for (int off = 0; off < len; off += static_cast<int>(m_blockLen))
            Emit(bytes + off, static_cast<int>(m_blockLen));
        return;
    }
    if (m_buffer == nullptr) return;  // not initialised: nowhere to keep the bytes
    // Room behind the pending bytes (moved to the buffer start when needed). The buffer holds
    // five blocks, so pending bytes (always less than one block after EmitBlocks) are kept
    // whenever the new bytes fit beside them; when they do not, both are dropped.
    unsigned char* const room = GetWriteBuffer(len);
    if (room == nullptr) {
        m_pendingStart = m_buffer;
        m_pendingLen = 0;
        return;
    }
    std::memcpy(room, bytes, len);
    m_pendingLen += len;
}

void CFixDatalen::EmitBlocks() {
    if (m_buffer == nullptr) return;
    if (m_blockLen == 0) {
        if (m_pendingLen > 0) Emit(m_pendingStart, m_pendingLen);
        m_pendingStart = m_buffer;
        m_pendingLen = 0;
        return;
    }
    const int block = static_cast<int>(m_blockLen);
    while (m_pendingLen >= block) {
        Emit(m_pendingStart, block);
        m_pendingStart += block;
        m_pendingLen -= block;
    }
    if (m_pendingLen <= 0) {
        m_pendingStart = m_buffer;
        m_pendingLen = 0;
    }
}

unsigned char* CFixDatalen::GetWriteBuffer(int n) {
    if (m_buffer == nullptr || n < 0 || n > m_bufferSize) return nullptr;
    if (!PendingInsideBuffer()) {
        m_pendingStart = m_buffer;
        m_pendingLen = 0;
    }
    unsigned char* const end = m_buffer + m_bufferSize;
    if (n <= end - (m_pendingStart + m_pendingLen)) return m_pendingStart + m_pendingLen;
    if (static_cast<int64_t>(m_pendingLen) + n > m_bufferSize) return nullptr;
    std::memmove(m_buffer, m_pendingStart, m_pendingLen);
    m_pendingStart = m_buffer;
    return m_pendingStart + m_pendingLen;
}
