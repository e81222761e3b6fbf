#include "player/audio_decode_handle.h"

#include <cstdio>
#include <vector>

#include "media/g711.h"
#include "player/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// Owns the FFmpeg objects of one decoder until AacDecoderClose. The out fields are fixed at
// opening, while the in fields follow the decoded frames.
struct AacDecoderState {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* swr = nullptr;
    AVChannelLayout outLayout{};
    int outRate = 0;
    // The input the resampler was set up for (from the decoded frames).
    AVChannelLayout inLayout{};
    int inFormat = -1;
    int inRate = 0;
    std::vector<uint8_t> padded;  // input copy with FFmpeg's padding
};

namespace {

// (Re)creates the resampler when the decoded frame's layout, format or rate changed.
bool EnsureResampler(AacDecoderState* s, const AVFrame* f) {
    if (s->swr != nullptr && s->inFormat == f->format && s->inRate == f->sample_rate &&
        av_channel_layout_compare(&s->inLayout, &f->ch_layout) == 0)
        return true;
    // swr_free leaves the pointer null: should a step below fail, the next frame cannot take the
    // early return and tries again, even if the in fields already match it.
    swr_free(&s->swr);
    av_channel_layout_uninit(&s->inLayout);
    if (av_channel_layout_copy(&s->inLayout, &f->ch_layout) < 0) return false;
    // Such a layout gives a count without saying which channel is which, so the default layout for
    // that count replaces it. The count is read first because av_channel_layout_uninit clears it.
    if (s->inLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int n = s->inLayout.nb_channels;
        av_channel_layout_uninit(&s->inLayout);
        av_channel_layout_default(&s->inLayout, n);
    }
    s->inFormat = f->format;
    s->inRate = f->sample_rate;
    if (swr_alloc_set_opts2(&s->swr, &s->outLayout, AV_SAMPLE_FMT_S16, s->outRate, &s->inLayout,
                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
        swr_init(s->swr) < 0) {
        swr_free(&s->swr);
        return false;
    }
    return true;
}

}  // namespace

AacDecoderState* AacDecoderOpen(uint32_t codecId, int sampleRate, int channels, int bits) {
    ffmpeglog::Install();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) {
        std::printf("find audio decoder error, code : %u\r\n", codecId);
        return nullptr;
    }
    std::printf("find audio decoder %s ok.\r\n", avcodec_get_name(AVCodecID(codecId)));
    auto* s = new AacDecoderState;
    s->ctx = avcodec_alloc_context3(codec);
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (s->ctx == nullptr || s->frame == nullptr || s->packet == nullptr) {
        AacDecoderClose(s);
        return nullptr;
    }
    // Raw AAC frames come without their configuration, and stream records announce 2 channels
    // for every AAC stream. Opened as mono, FFmpeg's decoder takes the channel count from the
    // frames' own elements (a stereo element switches it to stereo); announced as stereo, a mono
    // stream would decode to the left channel only.
    av_channel_layout_default(&s->ctx->ch_layout, 1);
    s->ctx->sample_rate = sampleRate;
    s->ctx->bit_rate = bits;
    s->ctx->bits_per_coded_sample = 2;
    if (avcodec_open2(s->ctx, codec, nullptr) < 0) {
        std::printf("open codec error\r\n");
        AacDecoderClose(s);
        return nullptr;
    }
    av_channel_layout_default(&s->outLayout, channels < 2 ? 1 : 2);
    s->outRate = sampleRate;
    return s;
}

int AacDecoderDecode(AacDecoderState* s, const uint8_t* data, int count, int16_t* out, int outCapacity,
                     int* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (s == nullptr || data == nullptr || count < 1 || out == nullptr || outLength == nullptr) return -1;
    s->padded.assign(data, data + count);
    // FFmpeg's bit readers may read past the end of the input, so zero padding follows the data;
    // the packet size leaves it out.
    s->padded.resize(size_t(count) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    s->packet->data = s->padded.data();
    s->packet->size = count;
    int r = avcodec_send_packet(s->ctx, s->packet);
    // The packet only borrows the padded buffer, which the next call may reallocate, so no pointer
    // into it is kept.
    s->packet->data = nullptr;
    s->packet->size = 0;
    if (r < 0) {
        std::printf("avcodec_send_packet:%d\r\n", r);
        return r;
    }
    const int outChannels = s->outLayout.nb_channels;
    // Counted in samples per channel: 8192 bytes of stereo hold 2048.
    const int capacitySamples = outCapacity / (2 * outChannels);
    // One packet may give no frame or several; they are all taken so that the decoder can accept
    // the next packet.
    while ((r = avcodec_receive_frame(s->ctx, s->frame)) == 0) {
        if (EnsureResampler(s, s->frame)) {
            // After 1024 stereo samples *outLength is 4096, so 2048 - 1024 leaves room for 1024.
            // With no room left, frames are still received but not converted.
            const int room = capacitySamples - *outLength / (2 * outChannels);
            auto* dst = reinterpret_cast<uint8_t*>(out) + *outLength;
            const int n = room > 0 ? swr_convert(s->swr, &dst, room,
                                                 const_cast<const uint8_t**>(s->frame->extended_data),
                                                 s->frame->nb_samples)
                                   : 0;
            if (n > 0) *outLength += n * 2 * outChannels;
        }
        av_frame_unref(s->frame);
    }
    // EAGAIN is the normal end, when the decoder wants more input, so a call can return 0 with
    // *outLength 0.
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
}

void AacDecoderClose(AacDecoderState* s) {
    if (s == nullptr) return;
    swr_free(&s->swr);
    av_frame_free(&s->frame);
    av_packet_free(&s->packet);
    avcodec_free_context(&s->ctx);
    av_channel_layout_uninit(&s->outLayout);
    av_channel_layout_uninit(&s->inLayout);
    delete s;
}

HANDLE_* AudioDecodeHandleCreate(uint32_t codecId, int sampleRate, int channels, int bits) {
    auto* h = new HANDLE_;
    h->codecId = codecId;
    if (codecId == kAudioCodecAac || codecId == kAudioCodecG726) {
        h->decoder = AacDecoderOpen(codecId, sampleRate, channels, bits);
        if (h->decoder == nullptr) {
            delete h;
            return nullptr;
        }
    }
    return h;
}

int AudioDecodeHandleDecode(HANDLE_* h, const uint8_t* data, int offset, int count, int16_t* out,
                            int outCapacity, int* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (h == nullptr || data == nullptr || out == nullptr || outLength == nullptr || offset < 0 || count < 0)
        return -1;
    const uint8_t* in = data + offset;
    switch (h->codecId) {
        case kAudioCodecPcmMulaw:
        case kAudioCodecPcmAlaw: {
            // outCapacity is in bytes and each input byte becomes two: 160 bytes give 320, but
            // with a capacity of 200 only the first 100 are converted.
            const int n = count < outCapacity / 2 ? count : outCapacity / 2;
            const bool mu = h->codecId == kAudioCodecPcmMulaw;
            for (int i = 0; i < n; ++i) out[i] = mu ? ulaw2linear(in[i]) : alaw2linear(in[i]);
            *outLength = 2 * n;
            return 0;
        }
        case kAudioCodecAac:
        case kAudioCodecG726:
            return AacDecoderDecode(h->decoder, in, count, out, outCapacity, outLength);
        default:
            // An id without a case is no error: nothing is written and *outLength stays 0.
            return 0;
    }
}

void AudioDecodeHandleFree(HANDLE_* h) {
    if (h == nullptr) return;
    AacDecoderClose(h->decoder);
    delete h;
}
