// Stream sink target: what the stream sinks of a pull write to (the RTSP pull implements it),
// so that the sinks need nothing else of the pull.
#pragma once

#include <cstdint>

class StreamSinkTarget {
  public:
    // One frame of stream-data type STREAM_DATA_VIDEO or STREAM_DATA_AUDIO; the consumer's result.
    virtual long DeliverFrame(uint8_t* data, int length, int keyFlag, int type, double timestampMs) = 0;
    // The MonotonicMs of the latest frame (the watchdog takes a silent stream for a lost one).
    virtual void SetLastActivity(uint64_t ms) = 0;

  protected:
    ~StreamSinkTarget() = default;
};
