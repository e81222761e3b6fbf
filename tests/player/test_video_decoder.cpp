// The video decoder with real access units: codec names, the key gate, the queue bound, pause,
// codec change and close, each as a sequence of steps with the expected results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "decode_test_support.h"
#include "player/video_decoder.h"
#include "tests/support/process_status.h"
#include "tests/support/wait_until.h"

using namespace decode_test;

namespace {

TEST(VideoDecoderNames, ExactSpellingsOnly) {
    struct Case {
        const char* name;
        int codec;
    };
    const Case cases[] = {
        {"H.264", 0}, {"H264", 0}, {"h.264", 0}, {"h264", 0},  {"H.265", 1},  {"H265", 1}, {"h.265", 1},
        {"h265", 1},  {"HEVC", 1}, {"hevc", 1},  {"Hevc", -1}, {"H 264", -1}, {"", -1},    {"avc", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoDecoder::CodecFromName(c.name), c.codec) << c.name;
        VideoDecoder d;
        EXPECT_EQ(d.SetupDecoder(c.name), c.codec < 0 ? -1 : 0) << c.name;
        EXPECT_EQ(d.nCodec(), c.codec) << c.name;
    }
    VideoDecoder d;
    EXPECT_EQ(d.SetupDecoder(nullptr), -1);
}

TEST(VideoDecoderThreads, SecondSetupWithTheSameCodecStartsNoThread) {
    // A runtime may start helper threads of its own with the process's first thread (the
    // ThreadSanitizer does); one thread started and joined first lets them exist before the
    // count, so the difference is the decoder's own.
    // A joined thread may still be counted for a moment (the kernel reaps it after the join
    // returns; longer on a busy machine), so each count is awaited, within 2 s.
    auto threadsOnceEqualTo = [](auto done) {
        long n = netsdk::test::ProcStatus("Threads");
        for (int i = 0; i < 200 && !done(n); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            n = netsdk::test::ProcStatus("Threads");
        }
        return n;
    };
    long withHelper = 0;
    std::thread([&] { withHelper = netsdk::test::ProcStatus("Threads"); }).join();
    const long before = threadsOnceEqualTo([&](long n) { return n < withHelper; });
    ASSERT_LT(before, withHelper);
    VideoDecoder d;
    ASSERT_EQ(d.SetupDecoder("H264"), 0);
    ASSERT_EQ(d.SetupDecoder("H264"), 0);
    EXPECT_EQ(threadsOnceEqualTo([&](long n) { return n == before + 1; }), before + 1);
    d.CloseDecoder();
    EXPECT_EQ(threadsOnceEqualTo([&](long n) { return n == before; }), before);  // joined
}

enum class Op {
    Setup,  // text: codec name; result expected
    Unit,   // stream, unit index, optional key override; result expected
    Pause,  // arg 1 / 0
    Close,
    Hold,       // arg 1: the delegate keeps the decoder thread inside its call; 0 releases it
    Queue,      // arg: expected queued frames
    Pictures,   // arg: wait for at least this many pictures
    UnitRange,  // units [arg, arg2] of the stream, each expected to be queued
};
struct Step {
    Op op;
    const char* text = "";
    int arg = 0;
    int arg2 = 0;
    int result = 0;
    int key = -1;  // -1: the unit's own flag
};
Step Setup(const char* name, int result = 0) { return {Op::Setup, name, 0, 0, result}; }
Step U264(int index, int result, int key = -1) { return {Op::Unit, "264", index, 0, result, key}; }
Step U265(int index, int result, int key = -1) { return {Op::Unit, "265", index, 0, result, key}; }
Step Range264(int from, int to) { return {Op::UnitRange, "264", from, to}; }
Step Do(Op op, int arg = 0) { return {op, "", arg}; }

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    int width = 0;  // every picture after the last set-up has this width (0: not checked)
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class VideoDecoderSteps : public ::testing::TestWithParam<Scenario> {};

TEST_P(VideoDecoderSteps, Run) {
    Streams& s = Streams::Get();
    ASSERT_EQ(s.h264.size(), 50u);
    ASSERT_EQ(s.h265.size(), 50u);
    ASSERT_EQ(s.h264[0].key, 1);
    ASSERT_EQ(s.h264[10].key, 1);
    ASSERT_EQ(s.h264[1].key, 0);
    VideoDecoder d;
    RecordingDelegate rec;
    d.SetWndIndex(7);
    d.setDelegate(&rec);
    rec.onPicture = [&] { d.PictureTaken(); };
    size_t picturesAtLastSetup = 0;
    int n = 0;
    for (const Step& st : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        const auto& units = std::string(st.text) == "265" ? s.h265 : s.h264;
        switch (st.op) {
            case Op::Setup:
                EXPECT_EQ(d.SetupDecoder(st.text), st.result);
                picturesAtLastSetup = rec.Got().size();
                break;
            case Op::Unit: {
                const auto& u = units[size_t(st.arg)];
                EXPECT_EQ(d.DecodeFrame(u.bytes.data(), long(u.bytes.size()), st.key < 0 ? u.key : st.key),
                          st.result)
                    << "unit " << st.arg;
                break;
            }
            case Op::UnitRange:
                for (int i = st.arg; i <= st.arg2; ++i)
                    EXPECT_EQ(d.DecodeFrame(units[size_t(i)].bytes.data(),
                                            long(units[size_t(i)].bytes.size()), units[size_t(i)].key),
                              0)
                        << "unit " << i;
                break;
            case Op::Pause:
                d.setIsPause(st.arg != 0);
                break;
            case Op::Close:
                EXPECT_EQ(d.CloseDecoder(), 0);
                EXPECT_EQ(d.nCodec(), -1);
                break;
            case Op::Hold:
                rec.Hold(st.arg != 0);
                break;
            case Op::Queue:
                // The paused thread empties the queue itself.
                EXPECT_TRUE(netsdk::test::WaitUntil([&] { return d.queuedFrames() == size_t(st.arg); }, 2000))
                    << d.queuedFrames();
                break;
            case Op::Pictures:
                EXPECT_TRUE(rec.WaitCount(size_t(st.arg), 5000)) << rec.Got().size();
                break;
        }
    }
    rec.Hold(false);
    d.CloseDecoder();
    const auto got = rec.Got();
    for (size_t i = picturesAtLastSetup; i < got.size() && GetParam().width > 0; ++i)
        EXPECT_EQ(got[i].width, GetParam().width) << "picture " << i;
    for (const auto& r : got) EXPECT_EQ(r.wndIndex, 7);
}

const Scenario kScenarios[] = {
    {"KeyGate",
     {U264(0, -1), Setup("H264"), U264(1, -1), U264(2, -1), U264(0, 0), U264(1, 0), U264(2, 0),
      Do(Op::Pictures, 2)},
     160},
    // The thread is held inside the delegate with the first picture (it comes out with the second
    // unit), so frames pile up.
    {"OverflowFlushesAndWaitsForAKeyFrame",
     {Do(Op::Hold, 1), Setup("H264"), U264(0, 0), U264(1, 0), Do(Op::Pictures, 1), Range264(2, 42),
      Do(Op::Queue, 41), U264(43, -1), Do(Op::Queue, 0), U264(44, -1), U264(10, 0), Do(Op::Queue, 1),
      U264(11, 0), Do(Op::Queue, 2), Do(Op::Hold, 0), Do(Op::Queue, 0)}},
    {"OverflowWithAKeyFrameQueuesIt",
     {Do(Op::Hold, 1), Setup("H264"), U264(0, 0), U264(1, 0), Do(Op::Pictures, 1), Range264(2, 42),
      Do(Op::Queue, 41), U264(0, 0), Do(Op::Queue, 1), U264(1, 0), Do(Op::Queue, 2)}},
    {"PauseDropsUntilResumedAtAKeyFrame",
     {Setup("H264"), U264(0, 0), U264(1, 0), Do(Op::Pictures, 1), Do(Op::Pause, 1), U264(2, -1), U264(10, -1),
      Do(Op::Queue, 0), Do(Op::Pause, 0), U264(11, -1), U264(10, 0), U264(11, 0), Do(Op::Pictures, 3)},
     160},
    {"PauseEmptiesWhatWasQueued",
     {Do(Op::Hold, 1), Setup("H264"), U264(0, 0), U264(1, 0), Do(Op::Pictures, 1), Range264(2, 6),
      Do(Op::Queue, 5), Do(Op::Pause, 1), Do(Op::Hold, 0), Do(Op::Queue, 0), U264(7, -1)}},
    {"CodecChangeRestartsAtAKeyFrameOfTheNewCodec",
     {Setup("H264"), Range264(0, 4), Do(Op::Pictures, 3), Setup("h264"), U264(5, 0), Setup("HEVC"),
      U265(1, -1), U265(0, 0), U265(1, 0), U265(2, 0), U265(3, 0), Do(Op::Pictures, 6)},
     176},
    {"CloseStopsAndASetupStartsOver",
     {Setup("H264"), U264(0, 0), U264(1, 0), Do(Op::Pictures, 1), Do(Op::Close), U264(10, -1),
      Do(Op::Queue, 0), Setup("H264"), U264(11, -1), U264(10, 0), U264(11, 0), U264(12, 0),
      Do(Op::Pictures, 2)},
     160},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoDecoderSteps, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A consumer that never takes its picture: the decoder delivers one picture, waits for it
// (bounded), and a close during that wait returns at once.
TEST(VideoDecoderPacing, OnePictureAheadAndCloseDuringTheWait) {
    Streams& s = Streams::Get();
    ASSERT_EQ(s.h264.size(), 50u);
    VideoDecoder d;
    RecordingDelegate rec;
    d.setDelegate(&rec);
    ASSERT_EQ(d.SetupDecoder("H264"), 0);
    for (int i = 0; i < 6; ++i)
        d.DecodeFrame(s.h264[i].bytes.data(), long(s.h264[i].bytes.size()), s.h264[i].key);
    ASSERT_TRUE(rec.WaitCount(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(VideoDecoder::kPictureWaitMs / 2));
    EXPECT_EQ(rec.Got().size(), 1u);
    const auto t0 = std::chrono::steady_clock::now();
    d.CloseDecoder();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, VideoDecoder::kPictureWaitMs);
    // Bounded: a consumer that never answers still gets the next picture after the wait.
    ASSERT_EQ(d.SetupDecoder("H264"), 0);
    for (int i = 0; i < 6; ++i)
        d.DecodeFrame(s.h264[i].bytes.data(), long(s.h264[i].bytes.size()), s.h264[i].key);
    EXPECT_TRUE(rec.WaitCount(3, 5000));
}

// A fast stream of pictures of several large slices while the decoder thread is held in its
// delegate call: the later slices join their picture's packet, so the frame bound never acts
// (16 pictures); the queued bytes stay under their own bound, and at that bound the queue is
// thrown away and the key gate armed again, as at the frame bound.
TEST(VideoDecoderQueueBound, LargeMultiSlicePicturesStayUnderTheByteBound) {
    Streams& s = Streams::Get();
    ASSERT_EQ(s.h264.size(), 50u);
    // H.264 non-IDR slices of 1 MiB: first_mb_in_slice 0 (first slice of a picture) or not.
    constexpr size_t kSliceBytes = size_t(1) << 20;
    auto slice = [&](bool later) {
        std::vector<uint8_t> b(kSliceBytes, 0x5A);
        b[0] = b[1] = b[2] = 0;
        b[3] = 1;
        b[4] = 0x41;
        b[5] = later ? 0x1A : 0x9A;
        return b;
    };
    const auto first = slice(false), later = slice(true);
    constexpr int kSlicesPerPicture = 4;
    constexpr int kPicturesInBound = int(VideoDecoder::kMaxQueuedBytes / (kSliceBytes * kSlicesPerPicture));
    ASSERT_LT(size_t(kPicturesInBound), VideoDecoder::kMaxQueuedFrames);

    VideoDecoder d;
    RecordingDelegate rec;
    d.setDelegate(&rec);
    rec.Hold(true);
    ASSERT_EQ(d.SetupDecoder("H264"), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(d.DecodeFrame(s.h264[i].bytes.data(), long(s.h264[i].bytes.size()), s.h264[i].key), 0);
    ASSERT_TRUE(rec.WaitCount(1, 5000));  // the thread is held with the first picture
    ASSERT_TRUE(netsdk::test::WaitUntil([&] { return d.queuedFrames() == 0; }, 2000));

    size_t most = 0;
    for (int picture = 0; picture < kPicturesInBound + 8; ++picture) {
        SCOPED_TRACE("picture " + std::to_string(picture));
        // Up to the bound every slice is queued; from the first slice past it, everything is
        // refused until a key frame comes.
        const int want = picture < kPicturesInBound ? 0 : -1;
        EXPECT_EQ(d.DecodeFrame(first.data(), long(first.size()), 0), want);
        for (int i = 1; i < kSlicesPerPicture; ++i)
            EXPECT_EQ(d.DecodeFrame(later.data(), long(later.size()), 0), want);
        most = std::max(most, d.queuedBytes());
    }
    EXPECT_LE(most, VideoDecoder::kMaxQueuedBytes);
    EXPECT_EQ(d.queuedFrames(), 0u);
    EXPECT_EQ(d.queuedBytes(), 0u);
    // A key frame opens the gate again; a later slice joins its packet.
    ASSERT_EQ(s.h264[10].key, 1);
    EXPECT_EQ(d.DecodeFrame(s.h264[10].bytes.data(), long(s.h264[10].bytes.size()), 1), 0);
    EXPECT_EQ(d.DecodeFrame(later.data(), long(later.size()), 0), 0);
    EXPECT_EQ(d.queuedFrames(), 1u);
    EXPECT_EQ(d.queuedBytes(), s.h264[10].bytes.size() + kSliceBytes);
    rec.Hold(false);
    d.CloseDecoder();
    EXPECT_EQ(d.queuedBytes(), 0u);
}

}  // namespace

namespace {

// Access units of several MiB (lossless noise): each goes to FFmpeg whole, with its padding, and
// decodes to FFmpeg's own picture.
TEST(VideoDecoderLargeUnits, KeyFramesBeyondTwoMebibytesDecodeWhole) {
    rtsp_test::TempDir dir;
    const std::string file = dir.file("big.h264");
    ASSERT_EQ(std::system(("ffmpeg -y -nostdin -loglevel error -f lavfi -i "
                           "\"nullsrc=s=1920x1080:r=25,geq=lum='random(1)*255':cb=128:cr=128\" -frames:v 3 "
                           "-c:v libx264 -qp 0 -preset ultrafast -x264-params aud=1 -f h264 '" +
                           file + "'")
                              .c_str()),
              0);
    const auto units = SplitAtDelimiters(ReadFile(file), false);
    ASSERT_EQ(units.size(), 3u);
    ASSERT_GT(units[0].bytes.size(), 2u * 1024 * 1024);
    const auto want = Nv12Hashes(file);
    ASSERT_EQ(want.size(), 3u);
    VideoDecoder d;
    RecordingDelegate rec;
    d.setDelegate(&rec);
    rec.onPicture = [&] { d.PictureTaken(); };
    ASSERT_EQ(d.SetupDecoder("H264"), 0);
    for (const auto& u : units) ASSERT_EQ(d.DecodeFrame(u.bytes.data(), long(u.bytes.size()), 1), 0);
    ASSERT_TRUE(rec.WaitCount(2, 10000));
    d.CloseDecoder();
    const auto got = rec.Got();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].md5, want[i]) << "picture " << i;
}

}  // namespace
