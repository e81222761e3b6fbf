#pragma once
// Software decoder of one live-view cell's H.264 or H.265 stream (libavcodec). Access units are
// queued by the RTSP pull thread and decoded on a thread of the decoder's own; every picture is
// converted to NV12 and handed to the delegate with the cell index. The decoder delivers at most
// one picture ahead of its consumer: after each picture it waits (bounded) until PictureTaken()
// is called, the decoder is paused or it is closed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "player/frame_decoder.h"
#include "player/nv12_picture.h"

enum class VideoCodec;  // media/video_codec.h
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

class VideoDecoder : public IVideoFrameDecoder {
  public:
    // Frames waiting beyond this many are thrown away at once.
    static constexpr size_t kMaxQueuedFrames = 40;
    // So are the waiting frames when the next one would take their bytes past this: the later
    // slices of a picture join its packet, so the frame count alone does not bound the memory.
    static constexpr size_t kMaxQueuedBytes = size_t(64) << 20;
    // Longest wait for the consumer to take the previous picture.
    static constexpr int kPictureWaitMs = 200;
    // How long the newest frame of a stream with multi-slice pictures (and each of a stream's
    // first two) waits for the later slices of its picture before it is decoded.
    static constexpr int kSliceWaitMs = 20;

    VideoDecoder();
    ~VideoDecoder() override;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    void SetWndIndex(int index) { wndIndex_.store(index); }
    int GetWndIndex() const { return wndIndex_.load(); }
    // The delegate must outlive the decoder's open period (CloseDecoder waits for the thread).
    void setDelegate(IVideoPictureDelegate* delegate) { delegate_.store(delegate); }
    IVideoPictureDelegate* delegate() const { return delegate_.load(); }
    bool isPause() const { return isPause_.load(); }
    void setIsPause(bool pause);
    // -1 none, 0 H.264, 1 H.265.
    int nCodec() const;
    // Number of compressed frames waiting for the decoder thread.
    size_t queuedFrames() const;
    // Bytes of those frames (without FFmpeg's padding).
    size_t queuedBytes() const;

    // 0 for an accepted codec name ("H264", "hevc", ...), -1 otherwise (nothing changes).
    int SetupDecoder(const char* codecName) override;
    // 0 queued, -1 dropped (paused, not set up, opening failed, or waiting for a key frame).
    int DecodeFrame(const uint8_t* data, long size, int isKey) override;
    // Stops and joins the decoder thread and empties the queue. 0.
    int CloseDecoder() override;
    // The consumer has taken the last picture; the decoder may deliver the next one.
    void PictureTaken();

    // -1, 0 (H.264) or 1 (H.265) for a codec name, by the exact-spelling table.
    static int CodecFromName(const char* name);

  private:
    struct Packet {
        std::vector<uint8_t> bytes;  // the frame and FFmpeg's zeroed input padding
        int size = 0;
        std::chrono::steady_clock::time_point arrival;
    };
    int InitDecoderLocked();  // 0, -1 (no codec), -2 (no context), -3 (open), -4 (no frame)
    void FreeDecoderLocked();
    void ClearQueueLocked();
    void Thread();
    // NV12 copy of a decoded frame in nv12_; false when the frame gives no picture.
    bool ConvertToNv12(const AVFrame* frame, Nv12Picture* out);
    void Deliver(const Nv12Picture& picture, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mu_;  // guards the queue, the flags below and the opening
    std::condition_variable cv_;
    std::deque<Packet> queue_;
    size_t queuedBytes_ = 0;  // sum of the queued packets' sizes
    bool isNeedFindKey_ = false;
    bool paramChange_ = false;
    bool threadRunning_ = false;
    bool pictureTaken_ = true;
    // The stream has pictures of several slices (the first pictures wait in any case, until that
    // is known).
    bool multiSlice_ = false;
    uint64_t picturesQueued_ = 0;
    std::thread decoderThread_;
    AVCodecContext* ctx_ = nullptr;  // used by the decoder thread once opened
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;  // decoder thread only
    std::vector<uint8_t> nv12_;  // decoder thread only
    std::atomic<int> wndIndex_{0};
    std::atomic<VideoCodec> codec_{VideoCodec{}};  // None (media/video_codec.h)
    std::atomic<bool> isPause_{false};
    std::atomic<IVideoPictureDelegate*> delegate_{nullptr};
};
