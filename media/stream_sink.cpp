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
    if (s != nullptr && (!s->receiveBuffer_ || !s->unit_)) {
        delete s;
        return nullptr;
    }
    return s;
}

CVideoStreamSink::CVideoStreamSink(UsageEnvironment& env, int codecFlag, StreamSinkTarget* owner,
                                   unsigned receiveBufferSize)
    : MediaSink(env),
      receiveBuffer_(new (std::nothrow) uint8_t[receiveBufferSize ? receiveBufferSize : 1]),
      receiveBufferSize_(receiveBufferSize),
      owner_(owner),
      codec_(CodecOfFlag(codecFlag)),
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

bool CVideoStreamSink::StartCodeAndNal(const uint8_t* data, unsigned length) {
    if (!AppendData(kStartCode, 4) || !AppendData(data, length)) return false;
    unitTypes_ |= uint64_t(1) << NalType(data);
    return true;
}

int CVideoStreamSink::NalType(const uint8_t* nal) const { return ::NalType(codec_, nal[0]); }

void CVideoStreamSink::SetParameterSets(const std::vector<std::vector<uint8_t>>& nals) {
    sdpSets_.clear();
    for (const auto& n : nals)
        if (!n.empty() && IsParameterSet(codec_, NalType(n.data()))) sdpSets_.push_back(n);
    // In decoding order: VPS, SPS, PPS.
    std::stable_sort(sdpSets_.begin(), sdpSets_.end(),
                     [this](const auto& a, const auto& b) { return NalType(a.data()) < NalType(b.data()); });
}

// A slice of a key picture (H.264 IDR, H.265 IRAP). Its first slice completes the open unit, or
// opens one behind the SDP's parameter sets, and the unit goes out as key; its later slices,
// which follow before any other picture's, go out on their own with key 0.
void CVideoStreamSink::KeySlice(const uint8_t* data, unsigned length, double ts) {
    if (unitLength_ == 0 && FirstSliceFlag(codec_, data, length) != 1) {
        // A later slice of the key picture just delivered; or of one whose first slice was lost,
        // which is dropped.
        if (keyPictureOpen_ && StartCodeAndNal(data, length)) DeliverUnit(0, ts);
        return;
    }
    keyPictureOpen_ = false;
    if (unitLength_ == 0) {
        // No parameter sets in front of it: only the SDP's can make it decodable.
        if (sdpSets_.empty()) return;
        unitTypes_ = 0;
    }
    const uint64_t present = unitTypes_;
    for (const auto& set : sdpSets_) {
        if ((present & (uint64_t(1) << NalType(set.data()))) != 0) continue;
        if (!StartCodeAndNal(set.data(), unsigned(set.size()))) break;
    }
    if (unitLength_ == 0 || !StartCodeAndNal(data, length)) {
        unitLength_ = 0;  // a unit without its slice is no picture
        unitTypes_ = 0;
        return;
    }
    const int key = IsKeyFrame(codec_, unit_.get(), unitLength_);
    keyPictureOpen_ = key != 0;
    DeliverUnit(key ? 1 : 0, ts);
}

void CVideoStreamSink::DeliverUnit(int key, double timestampMs) {
    owner_->DeliverFrame(unit_.get(), unitLength_, key, STREAM_DATA_VIDEO, timestampMs);
    owner_->SetLastActivity(MonotonicMs());
    unitLength_ = 0;
    unitTypes_ = 0;
}

void CVideoStreamSink::HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds) {
    if (owner_ == nullptr || data == nullptr || length == 0) return;
    const double ts = PresentationMs(seconds, microseconds);
    const bool h264 = codec_ == VideoCodec::H264;
    if (BeginsWithStartCode(data, length)) {
        // Already Annex-B: passed on as it is; the open unit stays.
        const int key = h264 ? IsH264KeyFrame(data, int(length))
                             : FindNalUnitInRange(VideoCodec::H265, 16, 21, data, int(length));
        owner_->DeliverFrame(const_cast<uint8_t*>(data), int(length), key ? 1 : 0, STREAM_DATA_VIDEO, ts);
        owner_->SetLastActivity(MonotonicMs());
        return;
    }
    const int type = NalType(data);
    if (type == (h264 ? 7 : 32)) {  // SPS (H.264) or VPS (H.265) opens a unit
        unitLength_ = 0;
        unitTypes_ = 0;
        keyPictureOpen_ = false;
        StartCodeAndNal(data, length);
        return;
    }
    if (IsParameterSet(codec_, type)) {  // the other parameter sets join an open unit
        if (unitLength_ > 0) StartCodeAndNal(data, length);
        return;
    }
    if (h264 ? type == 5 : IsH265Irap(type)) {
        KeySlice(data, length, ts);
        return;
    }
    if (h264 ? type == 6 || type == 9 : type == 39) return;  // SEI, access unit delimiter dropped
    // Every other NAL unit goes out alone (and ends a key picture's slices).
    unitLength_ = 0;
    unitTypes_ = 0;
    keyPictureOpen_ = false;
    StartCodeAndNal(data, length);
    if (unitLength_ > 0) {
        DeliverUnit(IsKeyFrame(codec_, unit_.get(), unitLength_) ? 1 : 0, ts);
    }
}

// ---------------------------------------------------------------- audio

CAudioStreamSink* CAudioStreamSink::createNew(UsageEnvironment& env, StreamSinkTarget* owner,
                                              unsigned receiveBufferSize) {
    auto* s = new (std::nothrow) CAudioStreamSink(env, owner, receiveBufferSize);
    if (s != nullptr && !s->receiveBuffer_) {
        delete s;
        return nullptr;
    }
    return s;
}

CAudioStreamSink::CAudioStreamSink(UsageEnvironment& env, StreamSinkTarget* owner, unsigned receiveBufferSize)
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
