#include "player/audio_output.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstring>

namespace {

constexpr unsigned kAlsaLatencyUs = 60000;  // the device's own buffer
constexpr int kWaitSliceMs = 20;            // how soon a stop is noticed

snd_pcm_t* OpenAlsa(const char* device, int rate, int channels) {
    if (device == nullptr || device[0] == '\0') return nullptr;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(rate), 1, kAlsaLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

}  // namespace

AudioOutput::~AudioOutput() { Stop(); }

int AudioOutput::Start(int sampleRate, int channels, int bufferBytes, FillCallback fill, const char* device) {
    if (sampleRate <= 0 || channels <= 0 || bufferBytes <= 0 || !fill) return -1;
    Stop();
    rate_ = sampleRate;
    channels_ = channels;
    fill_ = std::move(fill);
    for (auto& b : buffers_) {
        b.data.assign(size_t(bufferBytes), 0);
        b.bytes = bufferBytes;
    }
    pcm_ = OpenAlsa(device, sampleRate, channels);
    queued_.store(kBufferCount);
    running_.store(true);
    if (device != kManualOutput) thread_ = std::thread(&AudioOutput::Run, this);
    return 0;
}

void AudioOutput::Stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
    if (pcm_ != nullptr) {
        snd_pcm_drop(static_cast<snd_pcm_t*>(pcm_));
        snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
        pcm_ = nullptr;
    }
    queued_.store(0);
}

bool AudioOutput::Play(const Buffer& b) {
    const int frameBytes = 2 * channels_;
    const int frames = b.bytes / frameBytes;
    if (pcm_ == nullptr) {
        // Null output: the buffer takes as long as it would take to play, on a clock of its own
        // (each buffer starts where the last one ended, so late wake-ups do not add up).
        const auto now0 = std::chrono::steady_clock::now();
        if (nullClock_ < now0 - std::chrono::milliseconds(kWaitSliceMs)) nullClock_ = now0;
        nullClock_ += std::chrono::microseconds(int64_t(frames) * 1000000 / rate_);
        const auto end = nullClock_;
        while (running_.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return true;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                end - now, std::chrono::milliseconds(kWaitSliceMs)));
        }
        return false;
    }
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    int done = 0;
    while (done < frames) {
        if (!running_.load()) return false;
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm, b.data.data() + size_t(done) * frameBytes, frames - done);
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm, kWaitSliceMs);
        } else if (n < 0) {
            if (snd_pcm_recover(pcm, int(n), 1) < 0) return running_.load();  // give this buffer up
        } else {
            done += int(n);
        }
    }
    return true;
}

void AudioOutput::Run() {
    int next = 0;
    while (running_.load()) {
        Buffer& b = buffers_[next];
        if (!Play(b)) break;
        queued_.fetch_sub(1);
        // Refill the played buffer and queue it again.
        const int capacity = int(b.data.size());
        const int n = fill_(b.data.data(), capacity);
        b.bytes = n < 0 ? 0 : (n > capacity ? capacity : n);
        if (b.bytes == 0) {
            // Nothing to play: a buffer of silence keeps the output running at the real rate.
            std::memset(b.data.data(), 0, size_t(capacity));
            b.bytes = capacity;
        }
        queued_.fetch_add(1);
        next = (next + 1) % kBufferCount;
    }
}
