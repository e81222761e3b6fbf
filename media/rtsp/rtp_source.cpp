/*
 * Turns RTP packets into frames and keeps the RTCP exchange that goes with them. handlePacket
 * checks a packet, updates the receive statistics and stores a copy in the reorder buffer;
 * releaseReady takes packets out in sequence order and passes their payloads to the processPayload
 * of the format, which queues whole frames. RTCPInstance feeds sender reports back to the source,
 * which uses them to turn RTP timestamps into wall-clock time, and reads its statistics for the
 * reports it sends. Both classes schedule delayed tasks on themselves and cancel them on
 * destruction, and the source has to outlive the RTCP instance that points to it.
 */
#include "media/rtsp/rtp_source.h"

#include <cmath>
#include <cstring>
#include <new>
#include <random>

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
    // overflow when shifted by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, uint16_t(x >> 16));
    put16(v, uint16_t(x));
}

double wallSeconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

timeval toTimeval(double seconds) {
    timeval tv{};
    // floor keeps the microseconds from going negative for times before the epoch: -0.25 becomes
    // -1 s and 750000 us.
    double whole = std::floor(seconds);
    tv.tv_sec = time_t(whole);
    tv.tv_usec = suseconds_t((seconds - whole) * 1e6);
    if (tv.tv_usec >= 1000000) {
        tv.tv_sec += 1;
        tv.tv_usec -= 1000000;
    }
    return tv;
}

// Header length of an RTP packet (fixed part, CSRCs, extension), 0 when malformed; the
// payload ends before the padding.
size_t rtpHeader(const uint8_t* p, size_t n, size_t& payloadEnd) {
    if (n < 12 || (p[0] >> 6) != 2) return 0;
    // The low four bits count the CSRC entries of four bytes each, so a count of 2 gives a header
    // of 20 bytes.
    size_t hdr = 12 + 4 * size_t(p[0] & 0x0f);
    if (hdr > n) return 0;
    if (p[0] & 0x10) {
        if (hdr + 4 > n) return 0;
        // The extension starts with four bytes, the last two of which give its length in 32-bit
        // words: with no CSRCs and a length of 1 the header ends at 12 + 4 + 4 = 20.
        hdr += 4 + 4 * size_t(be16(p + hdr + 2));
        if (hdr > n) return 0;
    }
    payloadEnd = n;
    if (p[0] & 0x20) {
        // The last byte counts the padding including itself, so 0 is invalid. Bounding it by n -
        // hdr keeps payloadEnd from falling before the header's end; 100 bytes with a count of 4
        // end at 96.
        const size_t pad = p[n - 1];
        if (pad == 0 || pad > n - hdr) return 0;
        payloadEnd = n - pad;
    }
    return hdr;
}

}  // namespace

// ---------------------------------------------------------------- ReorderBuffer

void ReorderBuffer::reset() {
    // With haveNext_ cleared, the next packet inserted sets the new starting point.
    haveNext_ = false;
    waiting_.clear();
}

// Files a packet under a 32-bit extended sequence number, so that the map's order stays right when
// the 16-bit number wraps. The first packet defines the start, and packets sent before it count as
// late.
void ReorderBuffer::insert(uint16_t seq, int64_t arrivalUs, const uint8_t* data, size_t size) {
    if (!haveNext_) {
        haveNext_ = true;
        next_ = seq;
    }
    // The signed 16-bit difference sorts out wrapping: with next_ at 65534, sequence 1 gives 3 and
    // is filed under 65537, while 65533 gives -1 and is dropped.
    const int16_t delta = int16_t(uint16_t(seq - uint16_t(next_)));
    if (delta < 0) return;  // late or duplicate: its place has been passed
    const uint32_t ext = next_ + uint32_t(delta);
    // A duplicate of a packet still waiting is ignored and the first copy is kept.
    if (waiting_.count(ext) != 0) return;
    if (waiting_.size() >= kMaxWaiting) {
        // Hold no more than the bound: give up the gap in front of the oldest packet.
        next_ = waiting_.begin()->first;
    }
    Packet& pk = waiting_[ext];
    pk.seq = seq;
    pk.arrivalUs = arrivalUs;
    pk.data.assign(data, data + size);
}

// Hands out at most one packet, so the caller loops until it returns false. The packet that is due
// goes at once; one behind a gap waits until it has been held for the threshold or the buffer is
// full.
bool ReorderBuffer::pop(int64_t nowUs, Packet& out) {
    if (waiting_.empty()) return false;
    auto it = waiting_.begin();
    if (it->first != next_) {
        if (waiting_.size() < kMaxWaiting && nowUs - it->second.arrivalUs < thresholdUs_) return false;
        // If 10 is due and 12 has waited long enough, 12 is released and 13 becomes due; should 11
        // still arrive, insert drops it as late.
        next_ = it->first;  // the missing packets are given up
    }
    out = std::move(it->second);
    waiting_.erase(it);
    ++next_;
    return true;
}

// -1 means nothing is waiting. Otherwise this is when the front packet's wait runs out, in the
// same monotonic clock as its arrival time.
int64_t ReorderBuffer::nextReleaseUs() const {
    if (waiting_.empty()) return -1;
    return waiting_.begin()->second.arrivalUs + thresholdUs_;
}

// ---------------------------------------------------------------- RTPSource

RTPSource::RTPSource(UsageEnvironment& env, unsigned char payloadType, unsigned clock)
    : FramedSource(env), payloadType_(payloadType), clock_(clock ? clock : 90000) {
    // A gap holds back the packets behind it for at most 100 ms, which trades delay for tolerance
    // of reordering.
    reorder_.setThresholdUs(100000);
}

RTPSource::~RTPSource() { envir().taskScheduler().unscheduleDelayedTask(releaseToken_); }

// Packets with a bad header or another payload type are dropped before they touch the statistics
// or the stream state.
void RTPSource::handlePacket(const uint8_t* p, size_t n) {
    size_t end = 0;
    const size_t hdr = rtpHeader(p, n, end);
    if (hdr == 0) return;
    // The mask removes the marker bit, which shares this byte with the payload type.
    if ((p[1] & 0x7f) != payloadType_) return;
    const uint16_t seq = be16(p + 2);
    const uint32_t ts = be32(p + 4);
    const uint32_t ssrc = be32(p + 8);
    // Sequence numbers, timestamps and the sender-report mapping belong to one SSRC, so none of
    // them may be carried over to another; old numbers would make the new packets look late.
    if (!haveSsrc_ || ssrc != ssrc_) {
        // A new sender (or the server restarted the stream): start the sequence afresh.
        if (haveSsrc_) {
            reorder_.reset();
            haveSeq_ = false;
            haveBase_ = false;
            rtcpSynced_ = false;
            haveTransit_ = false;
        }
        haveSsrc_ = true;
        ssrc_ = ssrc;
    }
    // Receive statistics (RFC 3550 A.1, A.8).
    if (!haveSeq_) {
        haveSeq_ = true;
        baseSeq_ = maxSeq_ = seq;
        cycles_ = 0;
        received_ = 0;
    } else {
        // A step of less than half the number space counts as forward. From 65535 to 2 the step is
        // 3, and as 2 is smaller than the maximum one wrap of 65536 is added; late packets leave
        // the maximum alone.
        const uint16_t d = uint16_t(seq - maxSeq_);
        if (d < 0x8000) {
            if (seq < maxSeq_) cycles_ += 65536;
            maxSeq_ = seq;
        }
    }
    // Late and duplicate packets count too, so this can exceed the expected number; buildReport
    // allows for that.
    ++received_;
    const int64_t nowUs = MonotonicUs();
    // Arrival time is put in RTP clock units, so 1000000 us at 90000 Hz become 90000. The unknown
    // offset between the two clocks cancels out when two transit values are subtracted.
    const int64_t arrivalTs = int64_t(double(nowUs) * clock_ / 1e6);
    const int64_t transit = arrivalTs - int64_t(ts);
    if (haveTransit_) {
        const double d = std::fabs(double(transit - lastTransit_));
        // A running average with a weight of one sixteenth: from 0, a change of 160 units in
        // transit time raises the jitter to 10.
        jitter_ += (d - jitter_) / 16.0;
    }
    haveTransit_ = true;
    lastTransit_ = transit;

    // The whole packet is stored, since handleInOrder needs the timestamp, sequence number and
    // marker from its header.
    reorder_.insert(seq, nowUs, p, n);
    releaseReady();
}

// Delivers what is ready and then sets a timer for the next packet stuck behind a gap; without it,
// that packet would stay until another one arrived.
void RTPSource::releaseReady() {
    ReorderBuffer::Packet pk;
    while (reorder_.pop(MonotonicUs(), pk)) handleInOrder(pk.data.data(), pk.data.size());
    TaskScheduler& s = envir().taskScheduler();
    // handlePacket can get here while an earlier timer is pending, so that one is cancelled to
    // keep a single timer running.
    s.unscheduleDelayedTask(releaseToken_);
    const int64_t at = reorder_.nextReleaseUs();
    if (at >= 0) {
        const int64_t delay = at - MonotonicUs();
        releaseToken_ = s.scheduleDelayedTask(delay > 0 ? delay : 0, releaseTask, this);
    }
}

void RTPSource::releaseTask(void* self) {
    auto* src = static_cast<RTPSource*>(self);
    // The task has fired, so its token is dropped before releaseReady would try to cancel it.
    src->releaseToken_ = nullptr;
    src->releaseReady();
}

void RTPSource::handleInOrder(const uint8_t* p, size_t n) {
    size_t end = 0;
    const size_t hdr = rtpHeader(p, n, end);
    if (hdr == 0 || end < hdr) return;
    processPayload(p + hdr, end - hdr, (p[1] & 0x80) != 0, be32(p + 4), be16(p + 2));
}

// Works the values out on demand and returns a reference that the next call overwrites. With a
// base of 65534, a maximum of 1 and one wrap, the highest number is 65537 and 4 packets are
// expected.
const RTPSource::Stats& RTPSource::stats() {
    stats_.extHighestSeq = cycles_ + maxSeq_;
    stats_.expected = haveSeq_ ? stats_.extHighestSeq - baseSeq_ + 1 : 0;
    stats_.received = received_;
    stats_.jitter = jitter_;
    return stats_;
}

void RTPSource::noteSenderReport(uint32_t ntpMsw, uint32_t ntpLsw, uint32_t rtpTs) {
    // NTP counts seconds from 1900 and Unix time from 1970, 2208988800 seconds later. The low word
    // is a fraction of 2^32, so 0x80000000 adds half a second.
    srTime_ = double(ntpMsw) - 2208988800.0 + double(ntpLsw) / 4294967296.0;
    srTs_ = rtpTs;
    rtcpSynced_ = true;
}

// After a sender report, times follow the sender's clock; before it they count from the local time
// at which the first timestamp was seen. The first report can therefore make presentation times
// jump.
timeval RTPSource::presentationTimeOf(uint32_t rtpTs) {
    // The signed difference handles both a wrapped timestamp and one older than the report: 90000
    // units past it at a 90000 Hz clock is one second later.
    if (rtcpSynced_) return toTimeval(srTime_ + double(int32_t(rtpTs - srTs_)) / clock_);
    if (!haveBase_) {
        haveBase_ = true;
        baseTs_ = rtpTs;
        baseTime_ = wallSeconds();
    }
    return toTimeval(baseTime_ + double(int32_t(rtpTs - baseTs_)) / clock_);
}

// ---------------------------------------------------------------- payload formats

void NalUnitRTPSource::deliverAggregated(const uint8_t* p, size_t n, size_t off, timeval pt) {
    // A fragmented NAL unit cannot continue after another packet kind, so a half-built one is
    // given up.
    fuActive_ = false;
    // Each unit follows a two-byte length. A zero length or one that runs past the packet ends the
    // loop, and the units already queued stay queued.
    while (off + 2 <= n) {
        const size_t sz = be16(p + off);
        off += 2;
        if (sz == 0 || off + sz > n) break;
        enqueueFrame(p + off, sz, pt);
        off += sz;
    }
}

// Rebuilds a NAL unit in fu_ from fragments that must arrive with consecutive sequence numbers.
// The caller passes the rebuilt NAL header, which is used at the start fragment.
void NalUnitRTPSource::addFragment(bool start, bool end, uint16_t seq, const uint8_t* header,
                                   size_t headerSize, const uint8_t* data, size_t size, timeval pt) {
    if (start) {
        fu_.assign(header, header + headerSize);
        fuActive_ = true;
    } else if (!fuActive_ || seq != uint16_t(fuSeq_ + 1)) {
        fuActive_ = false;  // a fragment was lost: the NAL unit is dropped
        return;
    }
    fuSeq_ = seq;
    // Bounds the memory a unit without an end fragment can take; its remaining fragments are
    // ignored until the next start.
    if (fu_.size() + size > kMaxNalSize) {
        fuActive_ = false;
        return;
    }
    fu_.insert(fu_.end(), data, data + size);
    if (end) {
        fuActive_ = false;
        enqueueFrame(fu_.data(), fu_.size(), pt);
    }
}

H264VideoRTPSource* H264VideoRTPSource::createNew(UsageEnvironment& env, unsigned char pt, unsigned clock) {
    return new (std::nothrow) H264VideoRTPSource(env, pt, clock);
}

void H264VideoRTPSource::processPayload(const uint8_t* p, size_t n, bool, uint32_t ts, uint16_t seq) {
    if (n < 1) return;
    const unsigned type = p[0] & 0x1f;
    const timeval pt = presentationTimeOf(ts);
    if (type >= 1 && type <= 23) {
        dropFragments();
        enqueueFrame(p, n, pt);
    } else if (type == 24) {  // STAP-A
        deliverAggregated(p, n, 1, pt);
    } else if (type == 28 && n >= 2) {  // FU-A
        // The importance bits come from the first byte and the type from the second: 0x7c 0x85
        // gives 0x65, an IDR slice, and the top bit of 0x85 marks the start.
        const uint8_t hdr = uint8_t((p[0] & 0xe0) | (p[1] & 0x1f));
        addFragment((p[1] & 0x80) != 0, (p[1] & 0x40) != 0, seq, &hdr, 1, p + 2, n - 2, pt);
    }
    // STAP-B, MTAP and FU-B (interleaved mode) are not supported.
}

H265VideoRTPSource* H265VideoRTPSource::createNew(UsageEnvironment& env, unsigned char pt, unsigned clock) {
    return new (std::nothrow) H265VideoRTPSource(env, pt, clock);
}

void H265VideoRTPSource::processPayload(const uint8_t* p, size_t n, bool, uint32_t ts, uint16_t seq) {
    if (n < 2) return;
    const unsigned type = (p[0] >> 1) & 0x3f;
    const timeval pt = presentationTimeOf(ts);
    if (type == 48) {  // aggregation packet
        deliverAggregated(p, n, 2, pt);
    } else if (type == 49) {  // fragmentation unit
        if (n < 3) return;
        // The type moves from the third byte into the two-byte NAL header, with the layer and
        // temporal bits kept: 0x62 0x01 0x93 gives 0x26 0x01, type 19, with the start bit set.
        const uint8_t hdr[2] = {uint8_t((p[0] & 0x81) | ((p[2] & 0x3f) << 1)), p[1]};
        addFragment((p[2] & 0x80) != 0, (p[2] & 0x40) != 0, seq, hdr, 2, p + 3, n - 3, pt);
    } else if (type != 50) {  // PACI packets are not supported
        dropFragments();
        enqueueFrame(p, n, pt);
    }
}

MPEG4GenericRTPSource* MPEG4GenericRTPSource::createNew(UsageEnvironment& env, unsigned char pt,
                                                        unsigned clock, unsigned sizeLength,
                                                        unsigned indexLength, unsigned indexDeltaLength) {
    return new (std::nothrow)
        MPEG4GenericRTPSource(env, pt, clock, sizeLength, indexLength, indexDeltaLength);
}

// The payload holds a 16-bit count of header bits, the access unit headers padded to a byte, and
// then the units' data back to back.
void MPEG4GenericRTPSource::processPayload(const uint8_t* p, size_t n, bool, uint32_t ts, uint16_t) {
    if (sizeLength_ == 0) {  // no AU headers: the payload is one access unit
        if (n > 0) enqueueFrame(p, n, presentationTimeOf(ts));
        return;
    }
    if (n < 2) return;
    const size_t headerBits = be16(p);
    const size_t headerBytes = (headerBits + 7) / 8;
    if (2 + headerBytes > n) return;
    const uint8_t* hp = p + 2;
    size_t bit = 0;
    // Reads bits from the most significant end and advances the shared position; a count of 0
    // gives 0, which covers index fields that are not present.
    auto bits = [&](unsigned count) -> uint32_t {
        uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i, ++bit) v = (v << 1) | ((hp[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    size_t off = 2 + headerBytes;
    uint32_t index = 0;
    // Goes on while a complete header remains. With lengths of 13, 3 and 3, 32 header bits
    // describe two units, whose data starts at byte 6.
    for (unsigned i = 0; bit + sizeLength_ + (i == 0 ? indexLength_ : indexDeltaLength_) <= headerBits; ++i) {
        const uint32_t size = bits(sizeLength_);
        const uint32_t idx = bits(i == 0 ? indexLength_ : indexDeltaLength_);
        // The first header carries an index and later ones the gap to the previous unit less one,
        // so a delta of 0 means the very next frame, 1024 samples on.
        index = i == 0 ? idx : index + idx + 1;
        if (size == 0 || off + size > n) break;  // fragmented or malformed: dropped
        // Every AAC frame holds 1024 samples; later AUs of a packet follow the first.
        enqueueFrame(p + off, size, presentationTimeOf(ts + index * 1024));
        off += size;
    }
}

SimpleRTPSource* SimpleRTPSource::createNew(UsageEnvironment& env, unsigned char pt, unsigned clock) {
    return new (std::nothrow) SimpleRTPSource(env, pt, clock);
}

// The payload is passed on as one frame without looking inside; an empty one gives no frame.
void SimpleRTPSource::processPayload(const uint8_t* p, size_t n, bool, uint32_t ts, uint16_t) {
    if (n > 0) enqueueFrame(p, n, presentationTimeOf(ts));
}

// ---------------------------------------------------------------- RTCP

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, RTPSource* source, const std::string& cname) {
    return new (std::nothrow) RTCPInstance(env, source, cname);
}

// The name is cut to 255 bytes because its length has to fit the single length byte of the SDES
// item. The first report is due after one second.
RTCPInstance::RTCPInstance(UsageEnvironment& env, RTPSource* source, const std::string& cname)
    : Medium(env), source_(source), cname_(cname.substr(0, 255)) {
    std::random_device rd;
    // A random SSRC makes a clash with other participants of the session unlikely.
    ssrc_ = rd();
    reportToken_ = envir().taskScheduler().scheduleDelayedTask(1000000, reportTask, this);
}

RTCPInstance::~RTCPInstance() {
    // Pending tasks hold a plain pointer to this instance and would run on freed memory if left
    // scheduled.
    envir().taskScheduler().unscheduleDelayedTask(reportToken_);
    envir().taskScheduler().unscheduleDelayedTask(byeToken_);
}

void RTCPInstance::setByeHandler(TaskFunc* handler, void* clientData, bool handleActiveParticipantsOnly) {
    byeHandler_ = handler;
    byeClientData_ = clientData;
    byeActiveOnly_ = handleActiveParticipantsOnly;
    // Removing the handler also cancels a BYE call that is already waiting to run.
    if (handler == nullptr) envir().taskScheduler().unscheduleDelayedTask(byeToken_);
}

// Walks the parts of a compound packet. A wrong version or a length past the end stops the walk,
// while the parts already read keep their effect.
void RTCPInstance::handlePacket(const uint8_t* d, size_t n) {
    size_t off = 0;
    while (off + 4 <= n) {
        const uint8_t* p = d + off;
        if ((p[0] >> 6) != 2) return;
        // The length field counts 32-bit words less one, so 7 means 32 bytes.
        const size_t len = (size_t(be16(p + 2)) + 1) * 4;
        if (off + len > n) return;
        const unsigned pt = p[1];
        if (pt == 200 && len >= 28) {  // sender report
            const uint32_t ssrc = be32(p + 4);
            const uint32_t msw = be32(p + 8), lsw = be32(p + 12);
            // A report is also taken before the first RTP packet, when the stream's SSRC is not
            // known yet.
            if (source_ != nullptr && (!source_->haveSSRC() || ssrc == source_->lastReceivedSSRC())) {
                source_->noteSenderReport(msw, lsw, be32(p + 16));
                // Keeps the middle 32 bits of the NTP time for the next receiver report:
                // 0x11112222 and 0x33334444 give 0x22223333.
                lastSr_ = (msw << 16) | (lsw >> 16);
                lastSrArrivalUs_ = MonotonicUs();
            }
        } else if (pt == 203) {  // BYE
            const unsigned count = p[0] & 0x1f;
            bool ours = !byeActiveOnly_;
            // The BYE count comes from the packet, so the second test keeps the SSRC reads within
            // the part's length.
            for (unsigned i = 0; i < count && 8 + 4 * i <= len; ++i) {
                const uint32_t ssrc = be32(p + 4 + 4 * i);
                if (source_ != nullptr && source_->haveSSRC() && ssrc == source_->lastReceivedSSRC())
                    ours = true;
            }
            // The handler is put off to its own task so that it does not run in the middle of this
            // loop, and the token test keeps repeated BYEs from scheduling it twice.
            if (ours && byeHandler_ != nullptr && byeToken_ == nullptr)
                byeToken_ = envir().taskScheduler().scheduleDelayedTask(0, byeTask, this);
        }
        off += len;
    }
}

void RTCPInstance::byeTask(void* self) {
    auto* r = static_cast<RTCPInstance*>(self);
    r->byeToken_ = nullptr;
    // The handler may destroy this instance, so r is not used after the call.
    TaskFunc* h = r->byeHandler_;
    if (h != nullptr) h(r->byeClientData_);
}

// Makes a receiver report followed by an SDES part. Until an RTP packet has given the source an
// SSRC, the report carries no statistics block.
std::vector<uint8_t> RTCPInstance::buildReport() {
    std::vector<uint8_t> v;
    const bool haveSource = source_ != nullptr && source_->haveSSRC();
    v.push_back(uint8_t(0x80 | (haveSource ? 1 : 0)));
    v.push_back(201);
    // The length in words less one: 8 bytes of header plus a 24-byte block make 8 words, hence 7,
    // and the header alone gives 1.
    put16(v, haveSource ? 7 : 1);
    put32(v, ssrc_);
    if (haveSource) {
        const RTPSource::Stats& s = source_->stats();
        const int64_t lost = int64_t(s.expected) - int64_t(s.received);
        // The loss fraction covers the time since the last report, so the previous totals are
        // replaced on each call and building a report is not free of side effects.
        const uint32_t expInterval = s.expected - prevExpected_;
        const uint32_t recInterval = s.received - prevReceived_;
        prevExpected_ = s.expected;
        prevReceived_ = s.received;
        const int64_t lostInterval = int64_t(expInterval) - int64_t(recInterval);
        // The fraction is in units of 1/256: 25 lost of 100 expected gives 6400 / 100 = 64.
        // Duplicates can make the loss negative, which is reported as 0.
        const uint8_t fraction =
            (expInterval == 0 || lostInterval <= 0) ? 0 : uint8_t((lostInterval << 8) / expInterval);
        // The total loss is a signed 24-bit field, so it is limited to that range before the mask;
        // -1 goes out as 0xffffff.
        const int64_t clamped = lost > 0x7fffff ? 0x7fffff : (lost < -0x800000 ? -0x800000 : lost);
        put32(v, source_->lastReceivedSSRC());
        put32(v, uint32_t(fraction) << 24 | (uint32_t(clamped) & 0xffffff));
        put32(v, s.extHighestSeq);
        put32(v, uint32_t(s.jitter));
        put32(v, lastSr_);
        uint32_t dlsr = 0;
        // The delay since the last sender report is in units of 1/65536 second, so 500000 us
        // become 32768. It stays 0 when no report has come in.
        if (lastSrArrivalUs_ != 0) dlsr = uint32_t((MonotonicUs() - lastSrArrivalUs_) * 65536 / 1000000);
        put32(v, dlsr);
    }
    // SDES with the CNAME, padded to a 32-bit boundary.
    const size_t start = v.size();
    v.push_back(0x81);
    v.push_back(202);
    // A placeholder for the length, which is filled in once the padded size is known.
    put16(v, 0);
    put32(v, ssrc_);
    v.push_back(1);
    v.push_back(uint8_t(cname_.size()));
    v.insert(v.end(), cname_.begin(), cname_.end());
    // At least one zero byte must end the item list, even when the size is already a multiple of
    // four. For "netsdk" the 17 bytes are padded to 20, giving a length field of 4.
    v.push_back(0);
    while ((v.size() - start) % 4 != 0) v.push_back(0);
    const size_t words = (v.size() - start) / 4 - 1;
    v[start + 2] = uint8_t(words >> 8);
    v[start + 3] = uint8_t(words);
    return v;
}

void RTCPInstance::sendReport() {
    // Without a sender the report is not built at all, so the interval totals are left untouched.
    if (!send_) return;
    const std::vector<uint8_t> r = buildReport();
    send_(r.data(), r.size());
}

void RTCPInstance::reportTask(void* self) {
    auto* r = static_cast<RTCPInstance*>(self);
    // The next report is scheduled before this one goes out, so reporting continues whether or not
    // a sender is set.
    r->reportToken_ = r->envir().taskScheduler().scheduleDelayedTask(kReportIntervalUs, reportTask, r);
    r->sendReport();
}
