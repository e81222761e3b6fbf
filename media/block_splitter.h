// Block splitter: CFixDatalen, which cuts a byte stream into blocks of one fixed length.
#pragma once

#include <cstdint>

class CFixDatalen {
  public:
    // Receives one block: the owner given at construction, the bytes, their count, a timestamp.
    using BlockCallback = void (*)(void* owner, const unsigned char* data, int len, uint64_t timestamp);

    CFixDatalen(void* owner, uint32_t blockLength, BlockCallback callback);
    virtual ~CFixDatalen();
    CFixDatalen(const CFixDatalen&) = delete;
    CFixDatalen& operator=(const CFixDatalen&) = delete;

    // Allocates the buffer (5 blocks); 0, or -1 when it cannot be allocated.
    virtual int Init();

    // Adds bytes; whole blocks with nothing pending go straight to the callback.
    void PutData(const void* data, int len);
    // Hands every whole pending block to the callback.
    void EmitBlocks();
    // Room for n bytes behind the pending data (moved to the buffer start when needed),
    // or null when n exceeds the buffer.
    unsigned char* GetWriteBuffer(int n);

    int PendingLength() const { return m_pendingLen; }

  private:
    void Emit(const unsigned char* data, int len);
    bool PendingInsideBuffer() const;

    void* m_owner;
    uint32_t m_blockLen;
    BlockCallback m_callback;
    unsigned char* m_buffer = nullptr;
    int m_bufferSize = 0;
    unsigned char* m_pendingStart = nullptr;
    int m_pendingLen = 0;
};
