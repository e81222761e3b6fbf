// FFmpeg's log in the decoders: errors reach the error output, warnings only the debug sink the
// application sets, each at a bounded rate, also while a real decoder chews on garbage.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "player/ffmpeg_log.h"
#include "player/video_decoder.h"
#include "tests/support/output_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mu;
std::vector<std::string> g_lines;  // guarded by g_mu

void Record(const char* line) {
    std::lock_guard<std::mutex> g(g_mu);
    g_lines.emplace_back(line);
}

std::vector<std::string> TakeLines() {
    std::lock_guard<std::mutex> g(g_mu);
    return std::move(g_lines);
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(FfmpegLog, ErrorsReachTheErrorOutputWarningsOnlyTheDebugSink) {
    ffmpeglog::SetDebugSink(Record);
    VideoDecoder decoder;  // routes FFmpeg's log
    TakeLines();

    netsdk::test::OutputCapture err(STDERR_FILENO);
    ASSERT_TRUE(err.ok());
    av_log(nullptr, AV_LOG_WARNING, "a test warning %d\n", 1);
    av_log(nullptr, AV_LOG_ERROR, "a test error %d\n", 2);
    av_log(nullptr, AV_LOG_INFO, "a test note\n");
    // A level may carry a colour in its bits above the lowest byte: the level is that byte.
    av_log(nullptr, AV_LOG_ERROR | AV_LOG_C(134), "a coloured error\n");
    av_log(nullptr, AV_LOG_WARNING | AV_LOG_C(134), "a coloured warning\n");
    av_log(nullptr, AV_LOG_INFO | AV_LOG_C(134), "a coloured note\n");
    const std::string text = err.Stop();
    EXPECT_NE(text.find("a test error 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a coloured error\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("note"), std::string::npos) << text;
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"a test warning 1", "a coloured warning"}));

    // Without a sink the warnings go nowhere.
    ffmpeglog::SetDebugSink(nullptr);
    netsdk::test::OutputCapture quiet(STDERR_FILENO);
    av_log(nullptr, AV_LOG_WARNING, "another warning\n");
    EXPECT_EQ(quiet.Stop(), "");
    EXPECT_TRUE(TakeLines().empty());
}

TEST(FfmpegLog, GarbageStreamStaysWithinTheBoundOnBothSides) {
    ffmpeglog::SetDebugSink(Record);
    VideoDecoder decoder;
    ASSERT_EQ(decoder.SetupDecoder("H264"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new second for both sides
    TakeLines();

    // Random bytes behind a start code, flagged as key frames: every one makes the H.264
    // decoder complain (warnings such as "Invalid NAL unit", errors such as "no frame!").
    std::mt19937 rng(7);
    std::vector<uint8_t> unit(1400);
    netsdk::test::OutputCapture err(STDERR_FILENO);
    ASSERT_TRUE(err.ok());
    const auto start = Clock::now();
    int fed = 0;
    while (Clock::now() - start < std::chrono::milliseconds(2300)) {
        unit[0] = unit[1] = unit[2] = 0;
        unit[3] = 1;
        for (size_t i = 4; i < unit.size(); ++i) unit[i] = uint8_t(rng());
        if (decoder.queuedFrames() < 10 && decoder.DecodeFrame(unit.data(), long(unit.size()), 1) == 0) ++fed;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    decoder.CloseDecoder();
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const std::string text = err.Stop();
    const std::vector<std::string> lines = TakeLines();
    ASSERT_GT(fed, 200);

    const size_t bound = size_t(ffmpeglog::kLinesPerSecond) * size_t(elapsedMs / 1000 + 1);
    EXPECT_GT(lines.size(), 0u);
    EXPECT_LE(lines.size(), bound);
    for (const std::string& line : lines) EXPECT_EQ(text.find(line), std::string::npos) << line;
    EXPECT_EQ(CountOf(text, "Invalid NAL unit"), 0u) << text;
    const size_t errorLines = CountOf(text, "[h264 @");
    EXPECT_GT(errorLines, 0u) << text;
    EXPECT_LE(errorLines, bound) << text;
    // The flood was far beyond the bound: the lines that went out say how many were held back.
    EXPECT_NE(text.find("held back"), std::string::npos) << text;
    bool told = false;
    for (const std::string& line : lines) told = told || line.find("held back") != std::string::npos;
    EXPECT_TRUE(told);
}

}  // namespace
