// The audio decoder: G.711 frames to PCM packets and output buffers, the length limits, long
// packets, the bounded packet list, silence on underrun, set-up failures; AAC frames decoded to the
// same samples as FFmpeg's decode of the same frames; the null output plays at the real rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "decode_test_support.h"
#include "media/g711.h"
#include "player/audio_decoder.h"
#include "tests/support/wait_until.h"

using namespace decode_test;

namespace {

std::vector<uint8_t> Codes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
    return v;
}

// Drains what the output would play, buffer by buffer (capacity bytes each).
std::vector<int> DrainBuffers(AudioDecoder& d, int capacity, std::vector<int16_t>* samples) {
    std::vector<int> sizes;
    std::vector<uint8_t> buf(static_cast<size_t>(capacity));
    while (d.queuedPackets() > 0) {
        const int n = d.OnAudioQueueOutput(buf.data(), capacity);
        sizes.push_back(n);
        for (int i = 0; i + 1 < n; i += 2)
            samples->push_back(int16_t(buf[size_t(i)] | (buf[size_t(i) + 1] << 8)));
    }
    return sizes;
}

struct G711Case {
    const char* codec;
    size_t frame;
    std::vector<int> buffers;  // bytes of each output buffer
};

TEST(AudioDecoderG711, FramesBecomePacketsAndBuffers) {
    const G711Case cases[] = {
        {"PCMA", 160, {320}},
        {"PCMU", 160, {320}},
        {"PCMA", 512, {1024}},
        // Longer than one buffer: played whole over two.
        {"PCMU", 1000, {1024, 976}},
        {"PCMA", 1023, {1024, 1022}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.frame));
        AudioDecoder d;
        ASSERT_EQ(d.SetupDecoder(c.codec, 8000, 16, 1, AudioOutput::kManualOutput), 0);
        EXPECT_EQ(d.nSizePerFrame(), 1024);
        const auto codes = Codes(c.frame);
        ASSERT_EQ(d.DecodeFrame(codes.data(), long(codes.size())), 0);
        EXPECT_EQ(d.queuedPackets(), 1u);
        std::vector<int16_t> pcm;
        EXPECT_EQ(DrainBuffers(d, d.nSizePerFrame(), &pcm), c.buffers);
        ASSERT_EQ(pcm.size(), codes.size());
        const bool mu = std::string(c.codec) == "PCMU";
        for (size_t i = 0; i < codes.size(); ++i)
            ASSERT_EQ(pcm[i], mu ? ulaw2linear(codes[i]) : alaw2linear(codes[i])) << i;
    }
}

TEST(AudioDecoderG711, LengthLimitsAndRefusals) {
    struct Case {
        const char* codec;
        long length;
        int result;
    };
    const Case cases[] = {
        {"PCMA", 0, -1},          {"PCMA", 1, 0},     {"PCMA", 1023, 0},
        {"PCMA", 1024, -1},       {"PCMU", 4096, -1}, {"MPEG4-GENERIC", 2048, -1},
        {"MPEG4-GENERIC", 0, -1},
    };
    const auto codes = Codes(4096);
    for (const auto& c : cases) {
        AudioDecoder d;
        ASSERT_EQ(d.SetupDecoder(c.codec, 8000, 16, 1, AudioOutput::kManualOutput), 0) << c.codec;
        EXPECT_EQ(d.DecodeFrame(codes.data(), c.length), c.result) << c.codec << " " << c.length;
    }
    AudioDecoder d;
    EXPECT_EQ(d.DecodeFrame(codes.data(), 160), -1);  // not set up
    ASSERT_EQ(d.SetupDecoder("PCMA", 8000, 16, 1, AudioOutput::kManualOutput), 0);
    EXPECT_EQ(d.DecodeFrame(nullptr, 160), -1);
    // Bad set-up arguments: refused, the running set-up stays.
    for (const auto& [codec, rate, bits, ch] :
         {std::tuple{"PCMU", 8000, 16, 0}, std::tuple{"PCMU", 0, 16, 1}, std::tuple{"PCMU", 8000, 0, 1},
          std::tuple{"", 8000, 16, 1}}) {
        EXPECT_EQ(d.SetupDecoder(codec, rate, bits, ch, AudioOutput::kManualOutput), -1);
        EXPECT_TRUE(d.bSetup());
        EXPECT_EQ(d.audioCodec(), "PCMA");
    }
    EXPECT_EQ(d.SetupDecoder(nullptr, 8000, 16, 1), -1);
    EXPECT_EQ(d.DecodeFrame(codes.data(), 160), 0);
    EXPECT_EQ(d.CloseDecoder(), 0);
    EXPECT_FALSE(d.bSetup());
    EXPECT_EQ(d.queuedPackets(), 0u);
    EXPECT_EQ(d.DecodeFrame(codes.data(), 160), -1);
}

TEST(AudioDecoderQueue, BoundedToHalfASecondAndSilenceOnUnderrun) {
    AudioDecoder d;
    ASSERT_EQ(d.SetupDecoder("PCMA", 8000, 16, 1, AudioOutput::kManualOutput), 0);
    EXPECT_EQ(d.maxQueuedBytes(), 8000u);
    const auto codes = Codes(160);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(d.DecodeFrame(codes.data(), long(codes.size())), 0);
    EXPECT_LE(d.queuedBytes(), 8000u);
    EXPECT_GE(d.queuedBytes(), 8000u - 320u);
    std::vector<int16_t> pcm;
    DrainBuffers(d, 1024, &pcm);
    std::vector<uint8_t> buf(1024, 0xAB);
    EXPECT_EQ(d.OnAudioQueueOutput(buf.data(), 1024), 1024);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 1024);
}

// ADTS frames of a file, without their headers (as RTP delivers AAC).
std::vector<std::vector<uint8_t>> RawAacFrames(const std::vector<uint8_t>& adts) {
    std::vector<std::vector<uint8_t>> frames;
    size_t i = 0;
    while (i + 7 <= adts.size() && adts[i] == 0xFF && (adts[i + 1] & 0xF0) == 0xF0) {
        const size_t header = (adts[i + 1] & 1) ? 7 : 9;
        const size_t len = (size_t(adts[i + 3] & 3) << 11) | (size_t(adts[i + 4]) << 3) | (adts[i + 5] >> 5);
        if (len < header || i + len > adts.size()) break;
        frames.emplace_back(adts.begin() + long(i + header), adts.begin() + long(i + len));
        i += len;
    }
    return frames;
}

// Mono and stereo AAC streams, set up with 1 or 2 channels (the stream record announces 2 for
// every AAC stream): the decoder takes the channels from the decoded frames and plays the set-up
// channel count, sample for sample as FFmpeg converts the same stream.
TEST(AudioDecoderAac, SamplesEqualFfmpegDecodeOfTheSameFrames) {
    rtsp_test::TempDir dir;
    for (int streamChannels : {1, 2}) {
        const std::string file = dir.file("a" + std::to_string(streamChannels) + ".aac");
        ASSERT_EQ(std::system(
                      ("ffmpeg -y -nostdin -loglevel error -f lavfi -i sine=frequency=440:sample_rate=16000 "
                       "-t 1 -ac " +
                       std::to_string(streamChannels) + " -c:a aac '" + file + "'")
                          .c_str()),
                  0);
        const auto frames = RawAacFrames(ReadFile(file));
        ASSERT_GT(frames.size(), 10u);
        for (int channels : {2, 1}) {
            SCOPED_TRACE(std::to_string(streamChannels) + " channel stream, set up with " +
                         std::to_string(channels));
            const std::string ref =
                rtsp_test::RunCommand("ffmpeg -nostdin -loglevel error -i '" + file + "' -ac " +
                                      std::to_string(channels) + " -f s16le - 2>/dev/null");
            ASSERT_GT(ref.size(), 1000u);
            AudioDecoder d;
            ASSERT_EQ(d.SetupDecoder("MPEG4-GENERIC", 16000, 32000, channels, AudioOutput::kManualOutput), 0);
            EXPECT_EQ(d.nSizePerFrame(), 2048);
            std::vector<int16_t> pcm;
            for (const auto& f : frames) {
                ASSERT_EQ(d.DecodeFrame(f.data(), long(f.size())), 0);
                for (int s : DrainBuffers(d, 8192, &pcm)) EXPECT_LE(s, 1024 * 2 * channels);
            }
            const size_t refSamples = ref.size() / 2;
            // The decoder keeps no more than the resampler's delay back.
            ASSERT_GE(pcm.size() + 64, refSamples);
            ASSERT_LE(pcm.size(), refSamples);
            int worst = 0;
            for (size_t i = 0; i < pcm.size(); ++i) {
                const int16_t r = int16_t(uint8_t(ref[2 * i]) | (uint8_t(ref[2 * i + 1]) << 8));
                worst = std::max(worst, std::abs(int(pcm[i]) - int(r)));
            }
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(AudioDecoderOutput, NullOutputPlaysAtTheRealRate) {
    AudioDecoder d;
    ASSERT_EQ(d.SetupDecoder("PCMU", 8000, 16, 1, ""), 0);
    EXPECT_TRUE(d.outputIsNull());
    const auto codes = Codes(400);  // 50 ms each
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) ASSERT_EQ(d.DecodeFrame(codes.data(), long(codes.size())), 0);
    // 0.4 s of sound behind three buffers of silence (64 ms each) cannot be gone in 0.3 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(d.queuedPackets(), 0u);
    EXPECT_TRUE(netsdk::test::WaitUntil([&] { return d.queuedPackets() == 0; }, 5000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 400);
    EXPECT_EQ(d.queuedOutputBuffers(), AudioOutput::kBufferCount);
    d.CloseDecoder();
    EXPECT_EQ(d.queuedOutputBuffers(), 0);
}

}  // namespace
