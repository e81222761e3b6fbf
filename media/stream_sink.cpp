#include "media/stream_sink.h"

#include <cstring>
#include <new>

#include <netsdk/stream_records.h>

#include "core/thread_class.h"
#include "media/rtsp_pull.h"

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

bool BeginsWithStartCode(const uint8_t* d, unsigned n) { return n >= 4 && memcmp(d, kStartCode, 4) == 0; }
}  // namespace

int H264NalType(uint8_t header) { return header & 0x1f; }
int H265NalType(uint8_t header) { return (header >> 1) & 0x3f; }

bool FindNalUnit(int codec, int type, const uint8_t* data, int length) {
    if (data == nullptr || length <= 6) return false;
    for (int i = 0; i < length - 6; ++i) {
        if (memcmp(data + i, kStartCode, 4) != 0) continue;
        const int t = codec == 264 ? H264NalType(data[i + 4]) : H265NalType(data[i + 4]);
        if (t == type) return true;
    }
    return false;
}

bool IsH264KeyFrame(const uint8_t* data, int length) {
    if (data == nullptr || length < 7 || memcmp(data, kStartCode, 4) != 0) return false;
    const int type = H264NalType(data[4]);
    if (type == 5 || type == 7 || type == 8) return true;
    if (type == 1) {
        // Bit patterns of the start of an I-slice header.
        const uint8_t b = data[5];
        return (b & 0x4c) == 0x4c || b == 0x88 || (b & 0xb0) == 0xb0;
    }
    return false;
}

bool IsH265KeyFrame(const uint8_t* data, int length) {
    if (data == nullptr || length < 7 || memcmp(data, kStartCode, 4) != 0) return false;
    const int type = H265NalType(data[4]);
    return type == 19 || type == 32 || type == 33 || type == 34;
}

// ---------------------------------------------------------------- video

CVideoStreamSink* CVideoStreamSink::createNew(UsageEnvironment& env, int codecFlag, CRtspPullClass* owner,
                                              unsigned receiveBufferSize) {
    auto* s = new (std::nothrow) CVideoStreamSink(env, codecFlag, owner, receiveBufferSize);
    if (s != nullptr && (!s->receiveBuffer_ || !s->unit_)) {
        delete s;
        return nullptr;
    }
    return s;
}

CVideoStreamSink::CVideoStreamSink(UsageEnvironment& env, int codecFlag, CRtspPullClass* owner,
                                   unsigned receiveBufferSize)
    : MediaSink(env),
      receiveBuffer_(new (std::nothrow) uint8_t[receiveBufferSize ? receiveBufferSize : 1]),
      receiveBufferSize_(receiveBufferSize),
      owner_(owner),
      codecFlag_(codecFlag),
      unit_(new (std::nothrow) uint8_t[kInitialUnitCapacity]),
      unitCapacity_(unit_ ? kInitialUnitCapacity : 0) {}

CVideoStreamSink::~CVideoStreamSink() = default;

bool CVideoStreamSink::continuePlaying() {
    if (fSource == nullptr) return false;
    fSource->getNextFrame(receiveBuffer_.get(), receiveBufferSize_, afterGettingFrameStatic, this,
                          MediaSink::onSourceClosure, this);
    return true;
}

void CVideoStreamSink::afterGettingFrameStatic(void* clientData, unsigned frameSize, unsigned, timeval pt,
                                               unsigned) {
    static_cast<CVideoStreamSink*>(clientData)
        ->afterGettingFrame(frameSize, long(pt.tv_sec), long(pt.tv_usec));
}

void CVideoStreamSink::afterGettingFrame(unsigned frameSize, long seconds, long microseconds) {
    HandleFrame(receiveBuffer_.get(), frameSize, seconds, microseconds);
    continuePlaying();
}

bool CVideoStreamSink::AppendData(const uint8_t* data, unsigned length) {
    const uint64_t need = uint64_t(unsigned(unitLength_)) + length;
    if (need > kMaxUnitSize) {
        // A unit this large is not a picture of any stream we take: drop it whole.
        unitLength_ = 0;
        return false;
    }
    if (need > unitCapacity_) {
        const unsigned cap = unsigned(need / kUnitGrowStep * kUnitGrowStep + kUnitGrowStep);
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[cap]);
        if (!bigger) return false;  // the bytes are lost; the unit stays as it was
        if (unitLength_ > 0) memcpy(bigger.get(), unit_.get(), size_t(unitLength_));
        unit_ = std::move(bigger);
        unitCapacity_ = cap;
    }
    memcpy(unit_.get() + unitLength_, data, length);
    unitLength_ += int(length);
    return true;
}

void CVideoStreamSink::StartCodeAndNal(const uint8_t* data, unsigned length) {
    if (AppendData(kStartCode, 4)) AppendData(data, length);
}

void CVideoStreamSink::DeliverUnit(int key, double timestampMs) {
    owner_->DeliverFrame(unit_.get(), unitLength_, key, STREAM_DATA_VIDEO, timestampMs);
    owner_->SetLastActivity(MonotonicMs());
    unitLength_ = 0;
}

void CVideoStreamSink::HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds) {
    if (owner_ == nullptr || data == nullptr || length == 0) return;
    const double ts = PresentationMs(seconds, microseconds);
    const bool h264 = codecFlag_ == 1;
    if (BeginsWithStartCode(data, length)) {
        // Already Annex-B: passed on as it is; the open unit stays.
        const int key = h264 ? IsH264KeyFrame(data, int(length)) : FindNalUnit(265, 19, data, int(length));
        owner_->DeliverFrame(const_cast<uint8_t*>(data), int(length), key ? 1 : 0, STREAM_DATA_VIDEO, ts);
        owner_->SetLastActivity(MonotonicMs());
        return;
    }
    if (h264) {
        switch (H264NalType(data[0])) {
            case 7:  // SPS opens a unit
                unitLength_ = 0;
                StartCodeAndNal(data, length);
                return;
            case 8:  // PPS joins an open unit
                if (unitLength_ > 0) StartCodeAndNal(data, length);
                return;
            case 5:  // IDR completes an open unit
                if (unitLength_ > 0) {
                    StartCodeAndNal(data, length);
                    if (unitLength_ > 0) DeliverUnit(IsH264KeyFrame(unit_.get(), unitLength_) ? 1 : 0, ts);
                }
                return;
            case 6:
            case 9:
                return;  // SEI and access unit delimiters are dropped
            default:
                unitLength_ = 0;
                StartCodeAndNal(data, length);
                if (unitLength_ > 0) DeliverUnit(IsH264KeyFrame(unit_.get(), unitLength_) ? 1 : 0, ts);
                return;
        }
    }
    switch (H265NalType(data[0])) {
        case 32:  // VPS opens a unit
            unitLength_ = 0;
            StartCodeAndNal(data, length);
            return;
        case 33:
        case 34:
            if (unitLength_ > 0) StartCodeAndNal(data, length);
            return;
        case 19:
            if (unitLength_ > 0) {
                StartCodeAndNal(data, length);
                if (unitLength_ > 0) DeliverUnit(IsH265KeyFrame(unit_.get(), unitLength_) ? 1 : 0, ts);
            }
            return;
        case 39:
            return;  // prefix SEI dropped
        default:
            unitLength_ = 0;
            StartCodeAndNal(data, length);
            if (unitLength_ > 0) DeliverUnit(IsH265KeyFrame(unit_.get(), unitLength_) ? 1 : 0, ts);
            return;
    }
}

// ---------------------------------------------------------------- audio

CAudioStreamSink* CAudioStreamSink::createNew(UsageEnvironment& env, CRtspPullClass* owner,
                                              unsigned receiveBufferSize) {
    auto* s = new (std::nothrow) CAudioStreamSink(env, owner, receiveBufferSize);
    if (s != nullptr && !s->receiveBuffer_) {
        delete s;
        return nullptr;
    }
    return s;
}

CAudioStreamSink::CAudioStreamSink(UsageEnvironment& env, CRtspPullClass* owner, unsigned receiveBufferSize)
    : MediaSink(env),
      receiveBuffer_(new (std::nothrow) uint8_t[receiveBufferSize ? receiveBufferSize : 1]),
      receiveBufferSize_(receiveBufferSize),
      owner_(owner) {}

bool CAudioStreamSink::continuePlaying() {
    if (fSource == nullptr) return false;
    fSource->getNextFrame(receiveBuffer_.get(), receiveBufferSize_, afterGettingFrameStatic, this,
                          MediaSink::onSourceClosure, this);
    return true;
}

void CAudioStreamSink::afterGettingFrameStatic(void* clientData, unsigned frameSize, unsigned, timeval pt,
                                               unsigned) {
    static_cast<CAudioStreamSink*>(clientData)
        ->afterGettingFrame(frameSize, long(pt.tv_sec), long(pt.tv_usec));
}

void CAudioStreamSink::afterGettingFrame(unsigned frameSize, long seconds, long microseconds) {
    HandleFrame(receiveBuffer_.get(), frameSize, seconds, microseconds);
    continuePlaying();
}

void CAudioStreamSink::HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds) {
    if (owner_ == nullptr) return;
    const double ts = PresentationMs(seconds, microseconds);
    owner_->SetLastActivity(MonotonicMs());
    owner_->DeliverFrame(const_cast<uint8_t*>(data), int(length), 1, STREAM_DATA_AUDIO, ts);
}
