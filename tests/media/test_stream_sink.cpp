// Access-unit assembly and key rules of the stream sinks, as tables of NAL sequences, and the
// per-subsession records of the pull (buffer sizes, audio and video parameters).
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/rtsp_pull.h"
#include "media/stream_sink.h"
#include "nal_test_bytes.h"

namespace {

using nal_test::Bytes;
using nal_test::Cat;
using nal_test::kSC;

// One delivery as Record saw it. The bytes are copied out, because the tests compare them after
// the sink that delivered them has been closed.
struct Got {
    long type;
    Bytes data;
    int key;
    double ts;
};

// Guards g_got. The record has to be global because the callback is a plain function and the
// fixture starts the pull with a null user pointer, so Record has no object to write into.
std::mutex g_mu;
std::vector<Got> g_got;

// Takes g_mu itself, so a test that still holds the lock must not feed a sink: std::mutex is not
// recursive and the delivery comes on the feeding thread.
long Record(CRtspPullClass*, long type, void* data, long length, FRAME_INFO* info) {
    std::lock_guard<std::mutex> l(g_mu);
    const auto* p = static_cast<const uint8_t*>(data);
    g_got.push_back(Got{type, Bytes(p, p + length), info->bKeyFrame, info->timestamp});
    return 0;
}

// A pull whose thread has already ended: its callback stays set, so sinks deliver into Record.
// Only the thread is stopped (CThreadClass::Stop): a pull stopped with StopStream is silenced.
class SinkFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The null manager means no watchdog scans this pull, so the activity time changes only
        // through the test and the sinks it feeds.
        pull_ = std::make_unique<CRtspPullClass>(nullptr, "rtsp://127.0.0.1:1/none", "", "", 1);
        pull_->StartStream(Record, nullptr);
        // Comes after StartStream, which sets the callback, and before g_got is cleared below, so
        // nothing from the pull's own thread can mix with what a test feeds.
        pull_->Stop(-1);
        // The environment keeps a reference to the scheduler, so the scheduler is created first
        // and, in TearDown, deleted last.
        scheduler_ = BasicTaskScheduler::createNew();
        env_ = BasicUsageEnvironment::createNew(*scheduler_);
        // g_got outlives each test, so leftovers of the previous one are cleared here.
        std::lock_guard<std::mutex> l(g_mu);
        g_got.clear();
    }
    void TearDown() override {
        // live555 frees the environment here only if no medium is left registered in it, so each
        // test closes its sinks before it ends.
        env_->reclaim();
        delete scheduler_;
    }
    // Feeds the NAL units to a sink that has the SDP's parameter sets.
    std::vector<Got> Feed(int codecFlag, const std::vector<Bytes>& nals,
                          const std::vector<Bytes>& sdpSets = {}) {
        // A new sink for each call: an open unit or the SDP sets of one table entry can't reach
        // the next.
        CVideoStreamSink* sink = CVideoStreamSink::createNew(*env_, codecFlag, pull_.get(), 409600);
        // The sets must be in place before the first frame, since an IDR fed first already needs
        // them in front of it.
        sink->SetParameterSets(sdpSets);
        for (const Bytes& n : nals) sink->HandleFrame(n.data(), unsigned(n.size()), 1, 0);
        // Closed before the result is read, so a unit delivered during closing would be counted
        // too. An entry such as SPS, PPS, P_I therefore also shows that the open unit is never
        // sent.
        Medium::close(sink);
        std::lock_guard<std::mutex> l(g_mu);
        // Takes the deliveries and leaves g_got empty, so the next call counts from zero.
        return std::exchange(g_got, {});
    }
    std::unique_ptr<CRtspPullClass> pull_;
    // Both pointers are owned by hand and released in TearDown; pull_ goes later, with the
    // fixture, so it outlives the sinks that point to it.
    BasicTaskScheduler* scheduler_ = nullptr;
    UsageEnvironment* env_ = nullptr;
};

// H.264 NAL units (header byte, then slice or parameter bytes).
const Bytes SPS = {0x67, 0x42, 0xc0, 0x1e, 0xd9};
const Bytes PPS = {0x68, 0xce, 0x3c, 0x80};
const Bytes SEI = {0x06, 0x05, 0x01, 0xaa};
const Bytes IDR = {0x65, 0x88, 0x84, 0x00, 0x33};  // first slice of its picture (first_mb_in_slice 0)
// The first slice bits are 010, the Exp-Golomb code for 1, where IDR starts with a single 1 bit,
// the code for 0. That bit is what separates a later slice from a new picture.
const Bytes IDR2 = {0x65, 0x45, 0x84, 0x00};       // a later slice (first_mb_in_slice 1)
const Bytes P_I = {0x41, 0x88, 0x11, 0x22};        // non-IDR slice whose header byte is an I pattern
const Bytes P_P = {0x41, 0x9a, 0x11, 0x22};        // a P slice
// The type is the low five bits: 0x75 & 0x1f = 21. The low four bits alone would give 5, the type
// of an IDR, so this unit catches a mask that is too narrow.
const Bytes T21 = {0x75, 0x88, 0x11, 0x22};        // type 21: not an IDR
const Bytes AUD = {0x09, 0xf0};
// H.265 (two header bytes).
const Bytes VPS = {0x40, 0x01, 0x0c, 0x01};
const Bytes HSPS = {0x42, 0x01, 0x01, 0x01};
const Bytes HPPS = {0x44, 0x01, 0xc1, 0x72};
const Bytes HSEI = {0x4e, 0x01, 0x05, 0x10};
// Slices: the top bit of the third byte is first_slice_segment_in_pic_flag.
const Bytes IDRW = {0x26, 0x01, 0xaf, 0x00};   // IDR_W_RADL (19)
// An H.265 type is the first byte shifted right by one, six bits wide: 0x28 >> 1 = 20.
const Bytes IDRN = {0x28, 0x01, 0xaf, 0x00};   // IDR_N_LP (20)
const Bytes CRA = {0x2a, 0x01, 0xaf, 0x00};    // CRA (21)
// Same header as CRA, but 0x2f has its top bit clear where 0xaf has it set, so only the third byte
// tells the two apart.
const Bytes CRA2 = {0x2a, 0x01, 0x2f, 0x00};   // CRA, a later slice segment
const Bytes BLAW = {0x20, 0x01, 0xaf, 0x00};   // BLA_W_LP (16)
const Bytes BLAR = {0x22, 0x01, 0xaf, 0x00};   // BLA_W_RADL (17)
const Bytes BLAN = {0x24, 0x01, 0xaf, 0x00};   // BLA_N_LP (18)
const Bytes RSV22 = {0x2c, 0x01, 0xaf, 0x00};  // reserved IRAP type 22: not a key picture
const Bytes TRAIL = {0x02, 0x01, 0xd0, 0x00};

// One unit the sink should deliver: its exact bytes, start codes included, and its key flag.
struct Expected {
    Bytes data;
    int key;
};
// codecFlag is 1 for H.264 and 0 for H.265. An empty out means that nothing may be delivered, and
// sdpSets left out means the sink has no sets to fall back on.
struct AssemblyCase {
    const char* name;
    int codecFlag;
    std::vector<Bytes> in;
    std::vector<Expected> out;
    std::vector<Bytes> sdpSets = {};  // parameter sets of the SDP
};

TEST_F(SinkFixture, AssemblesUnitsByTheTables) {
    // Input that already has its start codes, unlike the bare NAL units of the other entries, so
    // the sink must not add another.
    const Bytes annexBWithIdr = Cat({kSC, IDR});
    // The key slice stands second, so a check of the first NAL unit alone would miss it.
    const Bytes hevcAnnexB = Cat({kSC, TRAIL, kSC, IDRW});
    const Bytes hevcAnnexBCra = Cat({kSC, TRAIL, kSC, CRA});
    const Bytes hevcAnnexB22 = Cat({kSC, TRAIL, kSC, RSV22});
    // Reading an entry: with SPS, PPS, SEI, IDR the SPS opens a unit, the PPS joins it, the SEI is
    // left out and the IDR closes and sends it, giving one delivery. For H.265 the VPS opens the
    // unit. Some entries list the SDP sets out of order and with an SEI among them; the expected
    // output still has them in decoding order and without the SEI.
    const AssemblyCase cases[] = {
        {"h264 SPS PPS SEI IDR: one key unit, SEI gone",
         1,
         {SPS, PPS, SEI, IDR},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}}},
        {"h264 SPS PPS IDR IDR: the first slice of a second picture without open unit is dropped",
         1,
         {SPS, PPS, IDR, IDR},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}}},
        {"h264 multi-slice IDR picture: the later slices go out alone, key 0",
         1,
         {SPS, PPS, IDR, IDR2, IDR2, P_P},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1},
          {Cat({kSC, IDR2}), 0},
          {Cat({kSC, IDR2}), 0},
          {Cat({kSC, P_P}), 0}}},
        {"h264 a later IDR slice after another picture's slice (its first slice lost) is dropped",
         1,
         {SPS, PPS, IDR, P_P, IDR2},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}, {Cat({kSC, P_P}), 0}}},
        {"h264 SDP sets in front of an IDR without in-band sets, and of each later one",
         1,
         {IDR, IDR2, P_P, IDR},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1},
          {Cat({kSC, IDR2}), 0},
          {Cat({kSC, P_P}), 0},
          {Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}},
         {PPS, SEI, SPS}},
        {"h264 SDP sets fill in only the kind the open unit lacks",
         1,
         {SPS, IDR},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}},
         {Cat({{0x67, 0x11}}), PPS}},
        {"h264 in-band sets win over the SDP's",
         1,
         {SPS, PPS, IDR},
         {{Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}},
         {Cat({{0x67, 0x11}}), Cat({{0x68, 0x22}})}},
        {"h264 parameter sets then an I-pattern slice: it goes alone, key",
         1,
         {SPS, PPS, P_I},
         {{Cat({kSC, P_I}), 1}}},
        {"h264 P slice goes alone, not key", 1, {SPS, PPS, P_P}, {{Cat({kSC, P_P}), 0}}},
        {"h264 type 21 is no IDR", 1, {T21}, {{Cat({kSC, T21}), 0}}},
        {"h264 PPS or IDR without open unit dropped", 1, {PPS, IDR, AUD}, {}},
        {"h264 Annex-B frame passes unchanged, open unit stays",
         1,
         {SPS, annexBWithIdr, PPS, IDR},
         {{annexBWithIdr, 1}, {Cat({kSC, SPS, kSC, PPS, kSC, IDR}), 1}}},
        {"h265 VPS SPS PPS SEI IDR_W_RADL: one key unit",
         0,
         {VPS, HSPS, HPPS, HSEI, IDRW, IDRW},
         {{Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, IDRW}), 1}}},
        {"h265 every IRAP type completes the open unit as key",
         0,
         {VPS,  HSPS, HPPS, CRA,  VPS,  HSPS, HPPS, IDRN, VPS,  HSPS,
          HPPS, BLAW, VPS,  HSPS, HPPS, BLAR, VPS,  HSPS, HPPS, BLAN},
         {{Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, CRA}), 1},
          {Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, IDRN}), 1},
          {Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, BLAW}), 1},
          {Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, BLAR}), 1},
          {Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, BLAN}), 1}}},
        {"h265 CRA without open unit or SDP sets dropped; type 22 goes alone, not key",
         0,
         {CRA, RSV22},
         {{Cat({kSC, RSV22}), 0}}},
        {"h265 SDP sets in front of a CRA; its later slice segment alone, key 0; none after a trail",
         0,
         {HSEI, CRA, CRA2, TRAIL, CRA2},
         {{Cat({kSC, VPS, kSC, HSPS, kSC, HPPS, kSC, CRA}), 1},
          {Cat({kSC, CRA2}), 0},
          {Cat({kSC, TRAIL}), 0}},
         {HPPS, HSPS, VPS}},
        {"h265 SPS/PPS/IDR without open unit dropped", 0, {HSPS, HPPS, IDRW}, {}},
        {"h265 Annex-B with an IDR_W_RADL anywhere is key", 0, {hevcAnnexB}, {{hevcAnnexB, 1}}},
        {"h265 Annex-B with a CRA anywhere is key", 0, {hevcAnnexBCra}, {{hevcAnnexBCra, 1}}},
        {"h265 Annex-B with type 22 only is not key", 0, {hevcAnnexB22}, {{hevcAnnexB22, 0}}},
        {"h265 Annex-B of 6 bytes is not key",
         0,
         {Cat({kSC, {0x26, 0x01}})},
         {{Cat({kSC, {0x26, 0x01}}), 0}}},
    };
    for (const AssemblyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Got> got = Feed(c.codecFlag, c.in, c.sdpSets);
        // Guards the indexing of c.out below. A failure ends the whole test, so later entries are
        // not run.
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, STREAM_DATA_VIDEO);
            EXPECT_EQ(got[i].data, c.out[i].data) << "unit " << i;
            EXPECT_EQ(got[i].key, c.out[i].key) << "unit " << i;
        }
    }
}

// Feeds an audio and a video sink that share one pull, and checks the time each delivery carries
// and that deliveries refresh the pull's last activity.
TEST_F(SinkFixture, TimestampsAndLastActivity) {
    CVideoStreamSink* v = CVideoStreamSink::createNew(*env_, 1, pull_.get(), 409600);
    CAudioStreamSink* a = CAudioStreamSink::createNew(*env_, pull_.get(), 65536);
    (void)MonotonicMs();
    // A refresh is recognised below by a time above 0, so the clock read just before gets a few
    // milliseconds to move on.
    usleep(3000);
    const Bytes frame = {0xde, 0xad, 0xbe, 0xef, 0x01};
    pull_->SetLastActivity(0);
    a->HandleFrame(frame.data(), unsigned(frame.size()), 12, 345678);
    EXPECT_GT(pull_->GetLastActivity(), 0u);
    for (const Bytes& n : {SPS, PPS, IDR}) {
        // Reset before each NAL unit, so a refresh made by the SPS or PPS is wiped and only one
        // made by the IDR can be seen after the loop.
        pull_->SetLastActivity(0);
        v->HandleFrame(n.data(), unsigned(n.size()), 12, 345678);
    }
    EXPECT_GT(pull_->GetLastActivity(), 0u) << "the IDR-completed unit refreshes the time";
    Medium::close(v);
    Medium::close(a);
    std::lock_guard<std::mutex> l(g_mu);
    // One audio frame and one assembled unit: the SPS and PPS make no delivery of their own. Audio
    // comes first because it was fed first.
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[0].type, STREAM_DATA_AUDIO);
    EXPECT_EQ(g_got[0].data, frame);
    EXPECT_EQ(g_got[0].key, 1);
    // Seconds and microseconds become milliseconds: 12 * 1000 + 345678 / 1000 = 12345.678.
    EXPECT_DOUBLE_EQ(g_got[0].ts, 12345.678);
    EXPECT_DOUBLE_EQ(g_got[1].ts, 12345.678);
}

TEST_F(SinkFixture, UnitGrowsInStepsAndIsCapped) {
    CVideoStreamSink* v = CVideoStreamSink::createNew(*env_, 1, pull_.get(), 409600);
    // A unit starts with 2 MiB of room, although the sink was created with a size of 409600.
    EXPECT_EQ(v->UnitCapacity(), 2097152u);
    // Open unit of 2 MiB - 2 bytes (start code + SPS), then 10 more bytes (start code + PPS).
    Bytes bigSps(2097152 - 6, 0x11);
    // The header byte makes the filler an SPS, which opens the unit.
    bigSps[0] = 0x67;
    v->HandleFrame(bigSps.data(), unsigned(bigSps.size()), 0, 0);
    EXPECT_EQ(v->UnitLength(), 2097152 - 2);
    const Bytes pps6 = {0x68, 1, 2, 3, 4, 5};
    v->HandleFrame(pps6.data(), unsigned(pps6.size()), 0, 0);
    // 2097150 bytes were held; a 4-byte start code and 6 bytes of PPS make 2097160.
    EXPECT_EQ(v->UnitLength(), 2097152 + 8);
    // Capacity grows to the next multiple of 10240 that holds the unit: 2097160 / 10240 is just
    // over 204.8, so 205 steps, 2099200 bytes.
    EXPECT_EQ(v->UnitCapacity(), 205u * 10240u);

    // Past the cap the open unit is dropped, so the IDR that would close it finds none.
    Bytes bigPps(1024 * 1024, 0x22);
    bigPps[0] = 0x68;
    // Each round would add 1 MiB and a start code. Once the unit has been dropped, the remaining
    // PPS units find none open and are dropped as well.
    for (int i = 0; i < 16; ++i) v->HandleFrame(bigPps.data(), unsigned(bigPps.size()), 0, 0);
    EXPECT_LE(unsigned(v->UnitLength()), CVideoStreamSink::kMaxUnitSize);
    // SetParameterSets was never called on this sink, so there are no SDP sets that could stand in
    // for the lost unit.
    v->HandleFrame(IDR.data(), unsigned(IDR.size()), 0, 0);
    {
        // The block releases the lock before the next frames are fed; Record would otherwise block
        // on it.
        std::lock_guard<std::mutex> l(g_mu);
        EXPECT_TRUE(g_got.empty());
    }
    // The next complete unit goes out normally.
    for (const Bytes& n : {SPS, PPS, IDR}) v->HandleFrame(n.data(), unsigned(n.size()), 0, 0);
    Medium::close(v);
    std::lock_guard<std::mutex> l(g_mu);
    ASSERT_EQ(g_got.size(), 1u);
    // The exact bytes also show that nothing of the oversized unit is left in the buffer.
    EXPECT_EQ(g_got[0].data, Cat({kSC, SPS, kSC, PPS, kSC, IDR}));
}

// The widths sit on both sides of each step, 352/353, 719/720 and 1079/1080, so an off-by-one
// comparison fails. Width 0 gets the smallest size.
TEST(PullRecords, VideoBufferSizeByWidth) {
    const std::pair<int, unsigned> cases[] = {{0, 409600},     {352, 409600},  {353, 819200},
                                              {719, 819200},   {720, 2097152}, {1079, 2097152},
                                              {1080, 4194304}, {1920, 4194304}};
    for (const auto& [width, size] : cases) EXPECT_EQ(CRtspPullClass::VideoBufferSize(width), size) << width;
}

// For AAC the rate comes from the four index bits after the first five bits of the config, not
// from the clock: "1210" gives index 4, 44100 Hz, and "1688" gives index 13, which has no rate,
// hence 0 despite a clock of 16000. Without a readable config the clock is used. G.711 keeps a
// bitrate of 64000 even at a clock of 16000.
TEST(PullRecords, AudioParametersByCodecAndConfig) {
    struct Case {
        const char* codec;
        unsigned clock;
        const char* config;
        int rate, channels, framerate, bitrate;
    } cases[] = {
        {"PCMA", 8000, "", 8000, 1, 8, 64000},
        {"PCMU", 16000, "", 16000, 1, 8, 64000},
        {"xPCMUx", 8000, "", 8000, 1, 8, 64000},  // contains "PCMU": G.711
        {"MPEG4-GENERIC", 16000, "1408", 16000, 2, 8, 32000},
        {"mpeg4-generic", 44100, "1210", 44100, 2, 8, 88200},
        {"MPEG4-GENERIC", 16000, "1688", 0, 2, 8, 0},         // index 13
        {"MPEG4-GENERIC", 16000, "", 16000, 2, 16, 16000},    // no config
        {"MPEG4-GENERIC", 16000, "14", 16000, 2, 16, 16000},  // one byte: no index to read
        {"MPEG4-GENERIC", 16000, "zz", 16000, 2, 16, 16000},  // not hex
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.config);
        AUDIO_STREAM_PARAM a;
        // A non-zero fill exposes any field the function leaves unwritten; with zeroed memory the
        // expected rate and bitrate of 0 would pass by chance.
        memset(&a, 0x5a, sizeof a);
        CRtspPullClass::FillAudioParam(c.codec, c.clock, c.config, a);
        // The name is stored as given, so "mpeg4-generic" is recognised but keeps its lower case.
        EXPECT_STREQ(a.codec, c.codec);
        EXPECT_EQ(a.samplerate, c.rate);
        EXPECT_EQ(a.bitspersample, 16);
        EXPECT_EQ(a.channels, c.channels);
        EXPECT_EQ(a.framerate, c.framerate);
        EXPECT_EQ(a.bitrate, c.bitrate);
    }
}

TEST(PullRecords, VideoParametersAreBounded) {
    VIDEO_STREAM_PARAM v;
    // Ten hex digits make five bytes of config.
    CRtspPullClass::FillVideoParam("H264", 1920, 1080, 25, "000001b0f5", v);
    EXPECT_STREQ(v.codec, "H264");
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.framerate, 25);
    EXPECT_EQ(v.colorbits, 0);
    EXPECT_EQ(v.bitrate, 0);
    ASSERT_EQ(v.vol_length, 5);
    // Compared with an explicit length because the config begins with zero bytes, at which a
    // string comparison would stop.
    EXPECT_EQ(memcmp(v.vol_data, "\x00\x00\x01\xb0\xf5", 5), 0);

    // A config of 257 bytes does not fit: nothing stored. A codec name of 300 characters is cut.
    const std::string longConfig(514, 'a');
    const std::string longCodec(300, 'H');
    // The same record is used again, so the length of 5 from the first call must be overwritten
    // with 0.
    CRtspPullClass::FillVideoParam(longCodec.c_str(), 0, 0, 0, longConfig.c_str(), v);
    EXPECT_EQ(v.vol_length, 0);
    // One byte stays for the terminator, so the cut name is still a valid string.
    EXPECT_EQ(strlen(v.codec), sizeof v.codec - 1);
    // 512 digits make 256 bytes, the longest config that is stored; the last byte is checked to
    // show that it was written in full.
    const std::string fits(512, 'b');
    CRtspPullClass::FillVideoParam("H265", 0, 0, 0, fits.c_str(), v);
    EXPECT_EQ(v.vol_length, 256);
    EXPECT_EQ(v.vol_data[255], 0xbb);
}

}  // namespace
