/*
 * Decodes each incoming frame on the caller's thread and passes the PCM to the output thread
 * through a list bounded by bytes. decodeMu_ serialises set-up, decoding and closing, while
 * audioPacketQueueLock_ guards the list, its byte count and the wait figures. Where both are held,
 * decodeMu_ is taken first. Frames are refused until a set-up has succeeded, and closing empties
 * the list.
 */
#include "player/audio_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// These sizes serve both as the capacity of an output buffer and as the exclusive limit on an
// encoded frame. For 8000 Hz mono, 1024 bytes hold 512 samples, or 64 ms of sound.
constexpr int kG711BufferBytes = 1024;
constexpr int kAacBufferBytes = 2048;
constexpr size_t kPcmScratchSamples = 16384;  // 8192 stereo samples: more than any AAC frame
constexpr int kQueueMs = 500;

}  // namespace

AudioDecoder::AudioDecoder() : pcm_(kPcmScratchSamples) {}

AudioDecoder::~AudioDecoder() { CloseDecoder(); }

int AudioDecoder::SetupDecoder(const char* codec, int samplerate, int bitrate, int channels,
                               const char* outputDevice) {
    if (codec == nullptr || codec[0] == '\0' || samplerate <= 0 || bitrate <= 0 || channels <= 0) return -1;
    std::lock_guard<std::mutex> g(decodeMu_);
    // From here on a failure leaves the decoder closed, because the previous set-up is already
    // gone.
    CloseLocked();
    const uint32_t id = std::strcmp(codec, "PCMU") == 0   ? kAudioCodecPcmMulaw
                        : std::strcmp(codec, "PCMA") == 0 ? kAudioCodecPcmAlaw
                                                          : kAudioCodecAac;
    HANDLE_* h = AudioDecodeHandleCreate(id, samplerate, channels, 16);
    if (h == nullptr) return -1;
    const bool g711 = id == kAudioCodecPcmMulaw || id == kAudioCodecPcmAlaw;
    const int size = g711 ? kG711BufferBytes : kAacBufferBytes;
    // The AAC decoder plays mono or stereo; G.711 as many channels as the stream says.
    const int outChannels = g711 ? channels : (channels < 2 ? 1 : 2);
    {
        // The list is reset before Start, since the output thread may ask for data as soon as it
        // runs.
        std::lock_guard<std::mutex> q(audioPacketQueueLock_);
        mediaArray_.clear();
        queuedBytes_ = 0;
        waits_ = WaitStats{};
        // Two bytes per sample: 8000 Hz mono gives 8000 * 1 * 2 * 500 / 1000 = 8000 bytes.
        maxQueuedBytes_ = size_t(samplerate) * size_t(outChannels) * 2 * kQueueMs / 1000;
    }
    // The callback holds a bare this pointer, so the output has to be stopped before this object's
    // members go away; the destructor does that through CloseDecoder.
    if (audioQueue_.Start(
            samplerate, outChannels, size, [this](uint8_t* b, int cap) { return OnAudioQueueOutput(b, cap); },
            outputDevice) != 0) {
        AudioDecodeHandleFree(h);
        return -1;
    }
    hAudioDecode_ = h;
    decodedFrames_.store(0);
    nSizePerFrame_.store(size);
    audioCodec_ = codec;
    audioSamplerate_.store(samplerate);
    audioBitrate_.store(bitrate);
    audioChannels_.store(channels);
    bSetup_.store(true);
    return 0;
}

int AudioDecoder::DecodeFrame(const uint8_t* data, long size) {
    std::lock_guard<std::mutex> g(decodeMu_);
    if (!bSetup_.load()) return -1;
    if (!audioQueue_.running()) {
        std::fprintf(stderr, "drop audio because audioQueue is NULL\n");
        return -1;
    }
    if (hAudioDecode_ == nullptr) {
        std::fprintf(stderr, "drop audio because hAudioDecode is NULL\n");
        return -1;
    }
    // The upper bound is exclusive: G.711 frames may have 1 to 1023 bytes, AAC frames 1 to 2047.
    if (data == nullptr || size < 1 || size > nSizePerFrame_.load() - 1) {
        std::fprintf(stderr, "drop audio because frameInfo->lenght is invalid\n");
        return -1;
    }
    int outLength = 0;
    // The capacity is in bytes, twice the 16384 samples. A frame that fails to decode or yields no
    // sound is skipped with 0, unlike the refusals above.
    if (AudioDecodeHandleDecode(hAudioDecode_, data, 0, int(size), pcm_.data(), int(pcm_.size() * 2),
                                &outLength) != 0 ||
        outLength <= 0)
        return 0;
    PcmPacket p;
    // Stamped after decoding, so the measured wait covers only the time in the list.
    p.arrival = std::chrono::steady_clock::now();
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm_.data());
    p.data.assign(bytes, bytes + outLength);
    // Taken only for the list update, so decoding does not hold up the output thread.
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    queuedBytes_ += p.data.size();
    mediaArray_.push_back(std::move(p));
    decodedFrames_.fetch_add(1);
    // Bounded: past about half a second the oldest sound goes, so playback does not lag on.
    while (queuedBytes_ > maxQueuedBytes_ && mediaArray_.size() > 1) {
        // queuedBytes_ counts unplayed bytes only: a 320-byte packet with 100 played takes off
        // 220. The newest packet stays even if it alone exceeds the limit.
        queuedBytes_ -= mediaArray_.front().data.size() - mediaArray_.front().offset;
        mediaArray_.pop_front();
    }
    return 0;
}

int AudioDecoder::OnAudioQueueOutput(uint8_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    if (mediaArray_.empty()) {
        // Underrun: silence.
        std::memset(buffer, 0, size_t(capacity));
        return capacity;
    }
    PcmPacket& p = mediaArray_.front();
    // Offset 0 marks the first visit, so a packet split over several buffers is counted once.
    if (p.offset == 0) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p.arrival).count();
        ++waits_.packets;
        waits_.sumMs += ms;
        waits_.maxMs = std::max(waits_.maxMs, ms);
    }
    // One call never joins two packets: 320 waiting bytes give a short fill of 320 in a 1024-byte
    // buffer, while 4096 bytes need two fills of 2048.
    const size_t n = std::min(size_t(capacity), p.data.size() - p.offset);
    std::memcpy(buffer, p.data.data() + p.offset, n);
    p.offset += n;
    queuedBytes_ -= n;
    if (p.offset >= p.data.size()) mediaArray_.pop_front();
    return int(n);
}

int AudioDecoder::CloseDecoder() {
    std::lock_guard<std::mutex> g(decodeMu_);
    return CloseLocked();
}

int AudioDecoder::CloseLocked() {
    bSetup_.store(false);
    audioQueue_.Stop();  // joins the output thread, which takes only the packet lock
    AudioDecodeHandleFree(hAudioDecode_);
    hAudioDecode_ = nullptr;
    // Locked only after the join, because a callback still running needs this lock to finish.
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    mediaArray_.clear();
    queuedBytes_ = 0;
    return 0;
}

std::string AudioDecoder::audioCodec() const {
    std::lock_guard<std::mutex> g(decodeMu_);
    return audioCodec_;
}

bool AudioDecoder::outputIsNull() const {
    // isNull reads a plain pointer that Start and Stop change, hence the lock.
    std::lock_guard<std::mutex> g(decodeMu_);
    return audioQueue_.isNull();
}

int AudioDecoder::queuedOutputBuffers() const { return audioQueue_.queuedBuffers(); }

size_t AudioDecoder::queuedPackets() const {
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    return mediaArray_.size();
}

size_t AudioDecoder::queuedBytes() const {
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    return queuedBytes_;
}

size_t AudioDecoder::maxQueuedBytes() const {
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    return maxQueuedBytes_;
}

AudioDecoder::WaitStats AudioDecoder::packetWaits() const {
    std::lock_guard<std::mutex> q(audioPacketQueueLock_);
    return waits_;
}
