// Sources that hand out frames one at a time, and the sink base that pulls them.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "media/rtsp/usage_environment.h"

class FramedSource : public Medium {
  public:
    using afterGettingFunc = void(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                  timeval presentationTime, unsigned durationInMicroseconds);
    using onCloseFunc = void(void* clientData);

    // Asks for the next frame: it is copied to `to` (at most maxSize bytes, the rest counted as
    // truncated) and afterGetting is called, at once when one is queued, else when it arrives.
    // onClose is called instead when the source ends.
    void getNextFrame(uint8_t* to, unsigned maxSize, afterGettingFunc* afterGetting, void* afterClientData,
                      onCloseFunc* onClose, void* onCloseClientData);
    void stopGettingFrames();
    bool isCurrentlyAwaitingData() const { return afterGetting_ != nullptr; }
    bool isClosed() const { return closed_; }

    // The source has ended: the waiting reader's close function is called.
    void handleClosure();

    // Upper bound of queued frames while no reader asks (a reader that stalls loses the oldest).
    static constexpr size_t kMaxQueuedFrames = 4096;

  protected:
    explicit FramedSource(UsageEnvironment& env) : Medium(env) {}

    // Queues one frame and hands it to a waiting reader.
    void enqueueFrame(const uint8_t* data, size_t size, timeval presentationTime);
    void enqueueFrame(std::vector<uint8_t>&& data, timeval presentationTime);

  private:
    struct Frame {
        std::vector<uint8_t> data;
        timeval pt;
    };
    void deliverQueued();

    std::deque<Frame> queue_;
    std::vector<std::vector<uint8_t>> spare_;  // reused frame buffers
    uint8_t* to_ = nullptr;
    unsigned maxSize_ = 0;
    afterGettingFunc* afterGetting_ = nullptr;
    void* afterClientData_ = nullptr;
    onCloseFunc* onClose_ = nullptr;
    void* onCloseClientData_ = nullptr;
    bool delivering_ = false;
    bool closed_ = false;
};

class MediaSink : public Medium {
  public:
    using afterPlayingFunc = void(void* clientData);

    // Starts reading from source; afterFunc(afterClientData) runs when the source ends.
    bool startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData);
    void stopPlaying();

    FramedSource* source() const { return fSource; }

    // The source's close function: the sink stops and reports the end.
    static void onSourceClosure(void* clientData);

  protected:
    explicit MediaSink(UsageEnvironment& env) : Medium(env) {}
    ~MediaSink() override { stopPlaying(); }

    // Asks the source for the next frame; false ends playing.
    virtual bool continuePlaying() = 0;

    FramedSource* fSource = nullptr;

  private:
    afterPlayingFunc* afterFunc_ = nullptr;
    void* afterClientData_ = nullptr;
};
