#include "media/stream_sink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <netsdk/stream_records.h>

#include "core/thread_class.h"

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

bool BeginsWithStartCode(const uint8_t* d, unsigned n) { return n >= 4 && memcmp(d, kStartCode, 4) == 0; }

}  // namespace

// ---------------------------------------------------------------- video

CVideoStreamSink* CVideoStreamSink::createNew(UsageEnvironment& env, int codecFlag, StreamSinkTarget* owner,
                                              unsigned receiveBufferSize) {
    auto* s = new (std::nothrow) CVideoStreamSink(env, codecFlag, owner, receiveBufferSize);
    if (s != nullptr && (!s->m_receiveBuffer || !s->m_unit)) {
        delete s;
        return nullptr;
    }
    return s;
}

CVideoStreamSink::CVideoStreamSink(UsageEnvironment& env, int codecFlag, StreamSinkTarget* owner,
                                   unsigned receiveBufferSize)
    : MediaSink(env),
      m_receiveBuffer(new (std::nothrow) uint8_t[receiveBufferSize ? receiveBufferSize : 1]),
      m_receiveBufferSize(receiveBufferSize),
      m_owner(owner),
      m_codec(CodecOfFlag(codecFlag)),
      m_unit(new (std::nothrow) uint8_t[kInitialUnitCapacity]),
      m_unitCapacity(m_unit ? kInitialUnitCapacity : 0) {}

CVideoStreamSink::~CVideoStreamSink() = default;

bool CVideoStreamSink::continuePlaying() {
    if (fSource == nullptr) return false;
    fSource->getNextFrame(m_receiveBuffer.get(), m_receiveBufferSize, afterGettingFrameStatic, this,
                          MediaSink::onSourceClosure, this);
    return true;
}

void CVideoStreamSink::afterGettingFrameStatic(void* clientData, unsigned frameSize, unsigned, timeval pt,
                                               unsigned) {
    static_cast<CVideoStreamSink*>(clientData)
        ->afterGettingFrame(frameSize, long(pt.tv_sec), long(pt.tv_usec));
}

void CVideoStreamSink::afterGettingFrame(unsigned frameSize, long seconds, long microseconds) {
    HandleFrame(m_receiveBuffer.get(), frameSize, seconds, microseconds);
    continuePlaying();
}

bool CVideoStreamSink::AppendData(const uint8_t* data, unsigned length) {
    const uint64_t need = uint64_t(unsigned(m_unitLength)) + length;
    if (need > kMaxUnitSize) {
        // A unit this large is not a picture of any stream we take: drop it whole.
        m_unitLength = 0;
        return false;
    }
    if (need > m_unitCapacity) {
        const unsigned cap = unsigned(need / kUnitGrowStep * kUnitGrowStep + kUnitGrowStep);
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[cap]);
        if (!bigger) return false;  // the bytes are lost; the unit stays as it was
        if (m_unitLength > 0) memcpy(bigger.get(), m_unit.get(), size_t(m_unitLength));
        m_unit = std::move(bigger);
        m_unitCapacity = cap;
    }
    memcpy(m_unit.get() + m_unitLength, data, length);
    m_unitLength += int(length);
    return true;
}

bool CVideoStreamSink::StartCodeAndNal(const uint8_t* data, unsigned length) {
    if (!AppendData(kStartCode, 4) || !AppendData(data, length)) return false;
    m_unitTypes |= uint64_t(1) << NalType(data);
    return true;
}

int CVideoStreamSink::NalType(const uint8_t* nal) const { return ::NalType(m_codec, nal[0]); }

void CVideoStreamSink::SetParameterSets(const std::vector<std::vector<uint8_t>>& nals) {
    m_sdpSets.clear();
    for (const auto& n : nals)
        if (!n.empty() && IsParameterSet(m_codec, NalType(n.data()))) m_sdpSets.push_back(n);
    // In decoding order: VPS, SPS, PPS.
    std::stable_sort(m_sdpSets.begin(), m_sdpSets.end(),
                     [this](const auto& a, const auto& b) { return NalType(a.data()) < NalType(b.data()); });
}

// A slice of a key picture (H.264 IDR, H.265 IRAP). Its first slice completes the open unit, or
// opens one behind the SDP's parameter sets, and the unit goes out as key; its later slices,
// which follow before any other picture's, go out on their own with key 0.
void CVideoStreamSink::KeySlice(const uint8_t* data, unsigned length, double ts) {
    if (m_unitLength == 0 && FirstSliceFlag(m_codec, data, length) != 1) {
        // A later slice of the key picture just delivered; or of one whose first slice was lost,
        // which is dropped.
        if (m_keyPictureOpen && StartCodeAndNal(data, length)) DeliverUnit(0, ts);
        return;
    }
    m_keyPictureOpen = false;
    if (m_unitLength == 0) {
        // No parameter sets in front of it: only the SDP's can make it decodable.
        if (m_sdpSets.empty()) return;
        m_unitTypes = 0;
    }
    const uint64_t present = m_unitTypes;
    for (const auto& set : m_sdpSets) {
        if ((present & (uint64_t(1) << NalType(set.data()))) != 0) continue;
        if (!StartCodeAndNal(set.data(), unsigned(set.size()))) break;
    }
    if (m_unitLength == 0 || !StartCodeAndNal(data, length)) {
        m_unitLength = 0;  // a unit without its slice is no picture
        m_unitTypes = 0;
        return;
    }
    const int key = IsKeyFrame(m_codec, m_unit.get(), m_unitLength);
    m_keyPictureOpen = key != 0;
    DeliverUnit(key ? 1 : 0, ts);
}

void CVideoStreamSink::DeliverUnit(int key, double timestampMs) {
    m_owner->DeliverFrame(m_unit.get(), m_unitLength, key, STREAM_DATA_VIDEO, timestampMs);
    m_owner->SetLastActivity(MonotonicMs());
    m_unitLength = 0;
    m_unitTypes = 0;
}

void CVideoStreamSink::HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds) {
    if (m_owner == nullptr || data == nullptr || length == 0) return;
    const double ts = PresentationMs(seconds, microseconds);
    const bool h264 = m_codec == VideoCodec::H264;
    if (BeginsWithStartCode(data, length)) {
        // Already Annex-B: passed on as it is; the open unit stays.
        const int key = h264 ? IsH264KeyFrame(data, int(length))
                             : FindNalUnitInRange(VideoCodec::H265, 16, 21, data, int(length));
        m_owner->DeliverFrame(const_cast<uint8_t*>(data), int(length), key ? 1 : 0, STREAM_DATA_VIDEO, ts);
        m_owner->SetLastActivity(MonotonicMs());
        return;
    }
    const int type = NalType(data);
    if (type == (h264 ? 7 : 32)) {  // SPS (H.264) or VPS (H.265) opens a unit
        m_unitLength = 0;
        m_unitTypes = 0;
        m_keyPictureOpen = false;
        StartCodeAndNal(data, length);
        return;
    }
    if (IsParameterSet(m_codec, type)) {  // the other parameter sets join an open unit
        if (m_unitLength > 0) StartCodeAndNal(data, length);
        return;
    }
    if (h264 ? type == 5 : IsH265Irap(type)) {
        KeySlice(data, length, ts);
        return;
    }
    if (h264 ? type == 6 || type == 9 : type == 39) return;  // SEI, access unit delimiter dropped
    // Every other NAL unit goes out alone (and ends a key picture's slices).
    m_unitLength = 0;
    m_unitTypes = 0;
    m_keyPictureOpen = false;
    StartCodeAndNal(data, length);
    if (m_unitLength > 0) {
        DeliverUnit(IsKeyFrame(m_codec, m_unit.get(), m_unitLength) ? 1 : 0, ts);
    }
}

// ---------------------------------------------------------------- audio

CAudioStreamSink* CAudioStreamSink::createNew(UsageEnvironment& env, StreamSinkTarget* owner,
                                              unsigned receiveBufferSize) {
    auto* s = new (std::nothrow) CAudioStreamSink(env, owner, receiveBufferSize);
    if (s != nullptr && !s->m_receiveBuffer) {
        delete s;
        return nullptr;
    }
    return s;
}

CAudioStreamSink::CAudioStreamSink(UsageEnvironment& env, StreamSinkTarget* owner, unsigned receiveBufferSize)
    : MediaSink(env),
      m_receiveBuffer(new (std::nothrow) uint8_t[receiveBufferSize ? receiveBufferSize : 1]),
      m_receiveBufferSize(receiveBufferSize),
      m_owner(owner) {}

bool CAudioStreamSink::continuePlaying() {
    if (fSource == nullptr) return false;
    fSource->getNextFrame(m_receiveBuffer.get(), m_receiveBufferSize, afterGettingFrameStatic, this,
                          MediaSink::onSourceClosure, this);
    return true;
}

void CAudioStreamSink::afterGettingFrameStatic(void* clientData, unsigned frameSize, unsigned, timeval pt,
                                               unsigned) {
    static_cast<CAudioStreamSink*>(clientData)
        ->afterGettingFrame(frameSize, long(pt.tv_sec), long(pt.tv_usec));
}

void CAudioStreamSink::afterGettingFrame(unsigned frameSize, long seconds, long microseconds) {
    HandleFrame(m_receiveBuffer.get(), frameSize, seconds, microseconds);
    continuePlaying();
}

void CAudioStreamSink::HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds) {
    if (m_owner == nullptr) return;
    const double ts = PresentationMs(seconds, microseconds);
    m_owner->SetLastActivity(MonotonicMs());
    m_owner->DeliverFrame(const_cast<uint8_t*>(data), int(length), 1, STREAM_DATA_AUDIO, ts);
}
