#include "player/video_decoder.h"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/video_codec.h"
#include "player/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kReopenWaitMs = 50;

// True when a unit's first slice is a later slice of its picture (H.264 first_mb_in_slice not
// 0, H.265 first_slice_segment_in_pic_flag clear): the stream sink delivers the later slices of a
// picture as units of their own (a key picture's, with its parameter sets in front).
bool IsLaterSlice(const uint8_t* d, long n, VideoCodec codec) {
    for (long i = 0; i + 4 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        const uint8_t* nal = d + i + 3;
        if (IsSliceNalType(codec, NalType(codec, nal[0])))
            return FirstSliceFlag(codec, nal, unsigned(n - i - 3)) == 0;
        i += 2;
    }
    return false;
}

// The decoder's codec number (nCodec): -1 none, 0 H.264, 1 H.265.
int CodecNumber(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return 0;
        case VideoCodec::H265:
            return 1;
        case VideoCodec::None:
            break;
    }
    return -1;
}

}  // namespace

int VideoDecoder::CodecFromName(const char* name) { return CodecNumber(VideoCodecFromSpelling(name)); }

int VideoDecoder::nCodec() const { return CodecNumber(codec_.load()); }

VideoDecoder::VideoDecoder() { ffmpeglog::Install(); }

VideoDecoder::~VideoDecoder() {
    CloseDecoder();
    sws_freeContext(sws_);
}

void VideoDecoder::setIsPause(bool pause) {
    {
        std::lock_guard<std::mutex> g(mu_);
        // Frames are dropped while paused: decoding resumes at a key frame.
        if (pause && !isPause_.load() && codec_.load() != VideoCodec::None) isNeedFindKey_ = true;
        isPause_.store(pause);
    }
    cv_.notify_all();
}

size_t VideoDecoder::queuedFrames() const {
    std::lock_guard<std::mutex> g(mu_);
    return queue_.size();
}

size_t VideoDecoder::queuedBytes() const {
    std::lock_guard<std::mutex> g(mu_);
    return queuedBytes_;
}

void VideoDecoder::ClearQueueLocked() {
    queue_.clear();
    queuedBytes_ = 0;
}

int VideoDecoder::SetupDecoder(const char* codecName) {
    const VideoCodec codec = VideoCodecFromSpelling(codecName);
    if (codec == VideoCodec::None) return -1;
    if (codec == codec_.load()) return 0;
    // A codec change: the old thread is joined first, so the new one never shares its context.
    CloseDecoder();
    std::lock_guard<std::mutex> g(mu_);
    codec_.store(codec);
    isNeedFindKey_ = true;
    multiSlice_ = false;
    picturesQueued_ = 0;
    if (!threadRunning_) {
        paramChange_ = true;
        threadRunning_ = true;
        pictureTaken_ = true;
        decoderThread_ = std::thread(&VideoDecoder::Thread, this);
    }
    return 0;
}

int VideoDecoder::InitDecoderLocked() {
    FreeDecoderLocked();
    const VideoCodec codec = codec_.load();
    if (codec == VideoCodec::None) return -1;
    const AVCodec* dec =
        avcodec_find_decoder(codec == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (dec == nullptr) return -1;
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    if (ctx == nullptr) return -2;
    ctx->error_concealment = FF_EC_DEBLOCK;
    ctx->has_b_frames = 1;
    ctx->max_b_frames = 4;
    ctx->delay = 4;
    ctx->thread_count = 1;  // one decoding thread per cell
    if (avcodec_open2(ctx, dec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return -3;
    }
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        avcodec_free_context(&ctx);
        return -4;
    }
    ctx_ = ctx;
    frame_ = frame;
    return 0;
}

void VideoDecoder::FreeDecoderLocked() {
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

int VideoDecoder::DecodeFrame(const uint8_t* data, long size, int isKey) {
    if (data == nullptr || size < 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return -1;
    std::unique_lock<std::mutex> l(mu_);
    if (isPause_.load() || !threadRunning_) return -1;
    if (paramChange_) {
        if (InitDecoderLocked() != 0) {
            std::fprintf(stderr, "InitDecoder Failed\n");
            return -1;
        }
        paramChange_ = false;
    }
    const VideoCodec codec = codec_.load();
    if (codec == VideoCodec::None) return -1;
    const bool laterSlice = IsLaterSlice(data, size, codec);
    if (isNeedFindKey_) {
        if (isKey == 0) return -1;
        isNeedFindKey_ = false;
    }
    if (laterSlice) multiSlice_ = true;
    // One packet per picture: a later slice joins its picture's packet.
    const bool joins = laterSlice && !queue_.empty();
    const bool tooManyBytes = queuedBytes_ + size_t(size) > kMaxQueuedBytes;
    if (tooManyBytes || (!joins && queue_.size() > kMaxQueuedFrames)) {
        std::fprintf(stderr, "VideoDecode = %d buffer is too much\n", wndIndex_.load());
        ClearQueueLocked();
        // The frames after the flush refer to pictures that were thrown away: start again at a
        // key frame. A slice whose picture was thrown away, or a frame that alone is past the
        // byte bound, goes too.
        if (isKey == 0 || joins || size_t(size) > kMaxQueuedBytes) {
            isNeedFindKey_ = true;
            return -1;
        }
    }
    queuedBytes_ += size_t(size);
    if (joins) {
        Packet& last = queue_.back();
        last.bytes.resize(size_t(last.size));
        last.bytes.insert(last.bytes.end(), data, data + size);
        last.size += int(size);
        last.bytes.resize(size_t(last.size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        return 0;
    }
    ++picturesQueued_;
    Packet p;
    p.arrival = std::chrono::steady_clock::now();
    p.size = int(size);
    p.bytes.resize(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE);  // zeroed padding
    if (size > 0) std::memcpy(p.bytes.data(), data, size_t(size));
    queue_.push_back(std::move(p));
    l.unlock();
    cv_.notify_all();
    return 0;
}

int VideoDecoder::CloseDecoder() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(mu_);
        codec_.store(VideoCodec::None);
        threadRunning_ = false;
        ClearQueueLocked();
        t = std::move(decoderThread_);
    }
    cv_.notify_all();
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();  // closed from its own delegate call: the thread ends after it returns
        } else {
            t.join();
        }
    }
    return 0;
}

void VideoDecoder::PictureTaken() {
    {
        std::lock_guard<std::mutex> g(mu_);
        pictureTaken_ = true;
    }
    cv_.notify_all();
}

namespace {

// Interleaves n Cb and Cr bytes into n pairs.
void InterleaveChroma(const uint8_t* u, const uint8_t* v, uint8_t* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(cb, cr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(cb, cr));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = u[i];
        out[2 * i + 1] = v[i];
    }
}

}  // namespace

bool VideoDecoder::ConvertToNv12(const AVFrame* f, Nv12Picture* out) {
    if (f == nullptr || f->data[0] == nullptr || f->width <= 0 || f->height <= 0) return false;
    const int w = f->width, h = f->height;
    const int chromaRows = (h + 1) / 2;
    const int uvStride = FFALIGN((w + 1) / 2 * 2, 32);
    const auto fmt = AVPixelFormat(f->format);
    if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
        if (f->data[1] == nullptr || f->data[2] == nullptr || f->linesize[1] != f->linesize[2]) return false;
        // The luma plane is the frame's own; only the chroma is interleaved.
        nv12_.resize(size_t(uvStride) * size_t(chromaRows));
        const int cw = (w + 1) / 2;
        for (int r = 0; r < chromaRows; ++r)
            InterleaveChroma(f->data[1] + size_t(r) * f->linesize[1], f->data[2] + size_t(r) * f->linesize[2],
                             nv12_.data() + size_t(r) * uvStride, cw);
        out->y = f->data[0];
        out->yStride = f->linesize[0];
        out->uv = nv12_.data();
        out->uvStride = uvStride;
    } else {
        // Any other layout (10-bit, 4:2:2, ...) goes through libswscale.
        const int yStride = FFALIGN(w, 32);
        nv12_.resize(size_t(yStride) * size_t(h) + size_t(uvStride) * size_t(chromaRows));
        uint8_t* y = nv12_.data();
        uint8_t* uv = y + size_t(yStride) * size_t(h);
        sws_ = sws_getCachedContext(sws_, w, h, fmt, w, h, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
        if (sws_ == nullptr) return false;
        uint8_t* dst[4] = {y, uv, nullptr, nullptr};
        int dstStride[4] = {yStride, uvStride, 0, 0};
        if (sws_scale(sws_, f->data, f->linesize, 0, h, dst, dstStride) <= 0) return false;
        out->y = y;
        out->yStride = yStride;
        out->uv = uv;
        out->uvStride = uvStride;
    }
    out->width = w;
    out->height = h;
    return true;
}

void VideoDecoder::Deliver(const Nv12Picture& picture, std::unique_lock<std::mutex>& lock) {
    // At most one picture ahead of the consumer: wait until it took the previous one.
    cv_.wait_for(lock, std::chrono::milliseconds(kPictureWaitMs),
                 [&] { return pictureTaken_ || !threadRunning_ || isPause_.load(); });
    if (!threadRunning_ || isPause_.load()) return;
    IVideoPictureDelegate* d = delegate_.load();
    if (d == nullptr) return;
    pictureTaken_ = false;
    lock.unlock();
    d->ReceivePicture(wndIndex_.load(), picture);
    lock.lock();
}

void VideoDecoder::Thread() {
    std::unique_lock<std::mutex> l(mu_);
    while (threadRunning_) {
        if (paramChange_) {
            if (InitDecoderLocked() != 0) {
                std::fprintf(stderr, "InitDecoder Failed\n");
                cv_.wait_for(l, std::chrono::milliseconds(kReopenWaitMs), [&] { return !threadRunning_; });
                continue;
            }
            paramChange_ = false;
        }
        cv_.wait(l, [&] { return !threadRunning_ || isPause_.load() || !queue_.empty(); });
        if (!threadRunning_) break;
        if ((multiSlice_ || picturesQueued_ <= 2) && !isPause_.load() && queue_.size() == 1) {
            // Later slices of the newest picture may still be on their way: give them a moment.
            const auto due = queue_.front().arrival + std::chrono::milliseconds(kSliceWaitMs);
            if (cv_.wait_until(l, due,
                               [&] { return !threadRunning_ || isPause_.load() || queue_.size() != 1; }))
                continue;
        }
        if (isPause_.load()) {
            ClearQueueLocked();
            cv_.wait(l, [&] { return !threadRunning_ || !isPause_.load(); });
            continue;
        }
        Packet p = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= size_t(p.size);
        if (p.size <= 0 || ctx_ == nullptr) continue;
        AVCodecContext* ctx = ctx_;  // only this thread uses it once opened
        AVFrame* frame = frame_;
        l.unlock();
        AVPacket* pkt = av_packet_alloc();
        if (pkt != nullptr) {
            pkt->data = p.bytes.data();
            pkt->size = p.size;
            if (avcodec_send_packet(ctx, pkt) >= 0) {
                while (avcodec_receive_frame(ctx, frame) == 0) {
                    Nv12Picture pic;
                    if (!ConvertToNv12(frame, &pic)) {
                        av_frame_unref(frame);
                        continue;
                    }
                    l.lock();
                    Deliver(pic, l);  // the picture may point into the frame: unreferenced after
                    const bool stop = !threadRunning_;
                    l.unlock();
                    av_frame_unref(frame);
                    if (stop) break;
                }
            }
            av_packet_free(&pkt);
        }
        l.lock();
    }
    FreeDecoderLocked();
    paramChange_ = false;
}
