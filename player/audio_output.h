#pragma once
// Sound output in the shape of a three-buffer audio queue: three buffers of a fixed capacity go
// round between the output and a fill callback. The output plays a buffer, then asks the callback
// to refill it and queues it again. It opens ALSA's "default" PCM device; where none can be
// opened (no sound card) a null output takes the buffers at the real rate instead.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class AudioOutput {
  public:
    static constexpr int kBufferCount = 3;
    // Fills buffer (capacity bytes) and returns the bytes to play (0 to capacity).
    using FillCallback = std::function<int(uint8_t* buffer, int capacity)>;

    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts playing signed 16-bit interleaved samples; the three buffers start as silence of
    // bufferBytes each. 0, or -1 for bad arguments. device "" opens the null output; device null
    // starts no output thread at all (a test then drives the fill callback itself).
    int Start(int sampleRate, int channels, int bufferBytes, FillCallback fill,
              const char* device = "default");
    // Stops at once (what is queued is dropped) and joins the output thread.
    void Stop();
    bool running() const { return running_.load(); }
    // True when no sound device could be opened and the null output plays.
    bool isNull() const { return pcm_ == nullptr; }
    static constexpr const char* kManualOutput = nullptr;
    // Buffers handed to the output and not yet played out (for the latency figure).
    int queuedBuffers() const { return queued_.load(); }

  private:
    struct Buffer {
        std::vector<uint8_t> data;
        int bytes = 0;
    };
    void Run();
    bool Play(const Buffer& b);  // false when stopped

    void* pcm_ = nullptr;  // snd_pcm_t*
    int rate_ = 0, channels_ = 0;
    FillCallback fill_;
    Buffer buffers_[kBufferCount];
    std::atomic<bool> running_{false};
    std::atomic<int> queued_{0};
    std::chrono::steady_clock::time_point nullClock_;  // output thread: end of the last buffer
    std::thread thread_;
};
