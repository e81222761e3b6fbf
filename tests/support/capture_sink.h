// A sink that records every frame an RTP source hands out (payload bytes and presentation time),
// for the RTP client layer's tests and the depacketiser fuzz target.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <vector>

#include "media/rtsp/framed_source.h"

class CaptureSink : public MediaSink {
  public:
    explicit CaptureSink(UsageEnvironment& env) : MediaSink(env) {}
    ~CaptureSink() override = default;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<timeval> times;

  protected:
    bool continuePlaying() override {
        if (fSource == nullptr) return false;
        fSource->getNextFrame(buf_, sizeof buf_, After, this, onSourceClosure, this);
        return true;
    }

  private:
    static void After(void* self, unsigned size, unsigned, timeval pt, unsigned) {
        auto* s = static_cast<CaptureSink*>(self);
        s->frames.emplace_back(s->buf_, s->buf_ + size);
        s->times.push_back(pt);
        s->continuePlaying();
    }
    uint8_t buf_[65536];
};
