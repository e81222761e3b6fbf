/*
 * Moves audio frames from the caller's thread to the stage's own and turns them into send-list
 * nodes. HandleAudioFrame puts a frame in the ring, directly or re-cut into blocks by the fixer,
 * whose callback is OnAudioBlock. Run pops the frames, ConvertAndAppend picks copying, encoding,
 * silence or dropping from FrameType and Codec, and Append queues the result under the send-list
 * lock. The ring is the hand-over point between the two threads.
 */
#include "media/talk_stage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "media/g711.h"

CTalkAudioStage::CTalkAudioStage() : m_ring(std::make_unique<CRingBuffer>(kRingSlots)) {}

CTalkAudioStage::~CTalkAudioStage() {
    // Run uses the ring and the hooks: end it before anything goes away.
    Stop(-1);
}

int CTalkAudioStage::StopAudio() { return Stop(0); }

void CTalkAudioStage::OnAudioBlock(void* stage, const unsigned char* data, int len, uint64_t /*timestamp*/) {
    auto* self = static_cast<CTalkAudioStage*>(stage);
    if (self == nullptr || self->m_ring == nullptr) return;
    self->m_ring->Push(data, len, 1, static_cast<double>(MonotonicMs()));
}

int CTalkAudioStage::HandleAudioFrame(int type, void* data, int len) {
    if (m_ring == nullptr) return len;
    if (type < 4 && Codec() == 1) {
        if (m_fixer == nullptr) {
            // Made on the first frame that needs it. If Init fails the member stays null, this
            // frame goes to the ring whole, and the next one tries again.
            auto fixer = std::make_unique<CFixDatalen>(this, kBlockLength, &CTalkAudioStage::OnAudioBlock);
            if (fixer->Init() == 0) m_fixer = std::move(fixer);
        }
        if (m_fixer != nullptr) {
            m_fixer->PutData(data, len);
            m_fixer->EmitBlocks();
            return len;
        }
    }
    m_ring->Push(data, len, 1, static_cast<double>(MonotonicMs()));
    return len;
}

void CTalkAudioStage::Append(const unsigned char* data, int len) {
    TalkSendList* list = SendList();
    if (list == nullptr) return;
    const auto sequence = static_cast<uint16_t>(m_sequence.fetch_add(1));
    const int32_t frameNo = m_frameNo.fetch_add(1);
    // Made before the lock is taken, because MakeTalkNode sleeps and retries while memory is short
    // and would hold up the sender.
    TALK_SEND_NODE* node = MakeTalkNode(data, len, sequence, frameNo);
    Lock(kSendAudioListLock);
    list->push_back(node);
    Unlock(kSendAudioListLock);
}

void CTalkAudioStage::ConvertAndAppend(const unsigned char* frame, int len) {
    const int t = FrameType();
    const int c = Codec();
    if (t > 3 || t == c) {
        Append(frame, len);
        return;
    }
    if (c == 0 || c == 2) {
        unsigned char piece[kPieceBytes / 2];
        int16_t samples[kPieceBytes / 2];
        // Each 16-bit sample becomes one byte: a 5000-byte frame is cut into 2048, 2048 and 904
        // bytes and yields nodes of 1024, 1024 and 452.
        for (int off = 0; off < len; off += kPieceBytes) {
            const int pieceLen = std::min(kPieceBytes, len - off);
            const int outLen = pieceLen / 2;
            if (c == 0) {
                std::memcpy(samples, frame + off, static_cast<size_t>(outLen) * 2);
                G711UlawEncodeBuffer(piece, samples, pieceLen);
            } else {
                // FillSilence writes whole pattern pairs: ask for one byte more so that an odd
                // count is silence to its last byte (the piece has room: outLen < 1024 then).
                FillSilence(piece, outLen + 1);
            }
            // Asked again for each piece; a refused one is discarded, not kept for later.
            if (MayAppendConverted()) Append(piece, outLen);
        }
        return;
    }
    if (c != 1 && c >= 3 && PassesThrough(c)) {
        if (MayAppendConverted()) Append(frame, len);
        return;
    }
    // Codec 1 (AAC) and anything unknown: the frame is dropped.
}

int CTalkAudioStage::Run() {
    std::vector<unsigned char> work;
    try {
        work.resize(kWorkBufferSize);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    OnRunStart();
    uint64_t lastCheck = MonotonicMs();
    while (IsRunning()) {
        if (m_ring == nullptr) {
            SleepWhileRunning(100, 10);
            continue;
        }
        const uint64_t now = MonotonicMs();
        // A backlog is looked for at most once per 500 ms: 26 waiting frames are popped down to
        // 20, 25 are left alone. The dropped frames pass through the work buffer, so this comes
        // before the pop of the frame to convert.
        if (now - lastCheck > static_cast<uint64_t>(kCheckPeriodMs)) {
            lastCheck = now;
            if (m_ring->GetCount() > kBacklogLimit) {
                while (m_ring->GetCount() > kBacklogKeep) {
                    const int before = m_ring->GetCount();
                    m_ring->Pop(work.data(), kWorkBufferSize, nullptr, nullptr);
                    if (m_ring->GetCount() >= before) break;  // nothing could be read
                }
            }
        }
        int type = 0;
        double ts = 0;
        const int len = m_ring->Pop(work.data(), kWorkBufferSize, &type, &ts);
        if (len <= 0) {
            SleepWhileRunning(10, 10);
            continue;
        }
        ConvertAndAppend(work.data(), len);
    }
    return 0;
}
