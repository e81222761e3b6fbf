// Talk audio of a device session: the talk stage's conversions, the senders' trimming, and
// talk start, refusal, keep-alive and stop against the device emulator (which checks every
// talk frame and datagram it receives).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/audio_thread_session.h"
#include "link/device_session.h"
#include "link/udp_audio_send_thread.h"
#include "media/g711.h"
#include "media/talk_packet.h"
#include "tests/link/link_test_support.h"
#include "tests/support/device_emulator.h"

namespace {

using netsdk::test::DeviceEmulator;
using netsdk::test::Json;

// The shared recording sink, read by event code.
class RecordingSink : public linktest::RecordingSink {
  public:
    // Called on the link thread after each event is recorded (a test's reaction to an event).
    void SetAfter(std::function<void(unsigned long)> after) {
        // The reaction is replaced from the test's thread while the link thread may be reading it,
        // hence the lock.
        std::lock_guard<std::mutex> lock(afterMutex_);
        after_ = std::move(after);
    }
    // The event is recorded first and the reaction runs after it, so a test woken by Wait may go
    // on before the reaction has finished. The function is copied under the lock but called
    // outside it: a reaction may then take its time, or call SetAfter, without blocking on the
    // mutex.
    int OnMessage(CPTZControlClass* session, unsigned long code, const char* text) override {
        linktest::RecordingSink::OnMessage(session, code, text);
        std::function<void(unsigned long)> after;
        {
            std::lock_guard<std::mutex> lock(afterMutex_);
            after = after_;
        }
        if (after) after(code);
        return 0;
    }
    // Waits until `count` events of `code` have come; the text of the last one in *text.
    bool Wait(unsigned long code, int timeoutMs, size_t count = 1, std::string* text = nullptr) const {
        // On a timeout *text is left as it was. On success it holds the newest event of the code,
        // which can be a later one than the event that completed the count.
        if (!WaitEvent(static_cast<long>(code), timeoutMs, count)) return false;
        if (text != nullptr) *text = Messages(static_cast<long>(code)).back().text;
        return true;
    }
    size_t Count(unsigned long code) const { return Messages(static_cast<long>(code)).size(); }
    // Codes of the events from index `from` on.
    std::vector<unsigned long> CodesFrom(size_t from) const {
        // Works on a snapshot of the event list. Taking Size() before an action and passing it
        // here afterwards gives just the events since then; an index past the end gives an empty
        // list.
        const std::vector<long> codes = Events();
        std::vector<unsigned long> out;
        for (size_t i = from; i < codes.size(); ++i) out.push_back(static_cast<unsigned long>(codes[i]));
        return out;
    }
    size_t Size() const { return Events().size(); }

  private:
    std::mutex afterMutex_;
    std::function<void(unsigned long)> after_;
};

using linktest::WaitUntil;

// Repeatable 16-bit test samples spread over the whole value range. With seed 1, sample 0 is 131 -
// 32768 = -32637 and sample 1 is 1108 - 32768 = -31660. With an odd byte count the last byte stays
// zero.
std::vector<unsigned char> Pcm(size_t bytes, int seed) {
    std::vector<unsigned char> pcm(bytes);
    for (size_t i = 0; i < bytes / 2; ++i) {
        const auto s = static_cast<int16_t>((static_cast<int>(i) * 977 + seed * 131) % 65536 - 32768);
        std::memcpy(&pcm[2 * i], &s, 2);
    }
    return pcm;
}

// Reference conversion for the expected values: two PCM bytes become one mu-law byte, so 2048
// bytes give 1024, and an odd last byte is left out. The copy into int16_t avoids reading samples
// through a byte pointer that may not be aligned.
std::vector<unsigned char> MuLaw(const unsigned char* pcm, size_t bytes) {
    std::vector<int16_t> samples(bytes / 2);
    std::memcpy(samples.data(), pcm, samples.size() * 2);
    std::vector<unsigned char> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = G711UlawEncodeSample(samples[i]);
    return out;
}

// CRC-32 (the one of zlib, which the emulator logs).
long long Crc(const std::vector<unsigned char>& data) {
    // Bitwise, low bit first. The term 0u - (crc & 1u) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is applied without a branch. Empty input gives 0. The
    // result is widened to long long so that values with the top bit set stay positive when
    // compared with the logged integers.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return static_cast<long long>(crc ^ 0xFFFFFFFFu);
}

// The sender pointer is set by the link thread.
CUdpAudioSendThread* UdpSender(CPTZControlClass& session) {
    // The member is a plain pointer, so the read goes through atomic_ref to avoid a data race with
    // the link thread. The result is null as long as no UDP sender has been made, and callers have
    // to check for that.
    return std::atomic_ref<CUdpAudioSendThread*>(session.m_udpTalkSender).load();
}

// Copies the node contents while holding the list's lock, because the stage may append and a
// sender may remove nodes at the same time. The copies can be compared later without the lock.
std::vector<std::vector<unsigned char>> ListContents(CAudioThread& stage, TalkSendList& list) {
    std::vector<std::vector<unsigned char>> out;
    stage.Lock(kSendAudioListLock);
    for (TALK_SEND_NODE* n : list) out.emplace_back(n->data, n->data + n->length);
    stage.Unlock(kSendAudioListLock);
    return out;
}

// ---- The session's talk stage, without a device ------------------------------------------------

TEST(TalkStage, ConvertsFramesAsTheDeviceAccepted) {
    // One row is one device answer (codec and samePort) with one frame handed in, and the nodes
    // that must come out.
    struct Case {
        const char* name;
        int codec, frameType, samePort, frameLen;
        std::vector<int> nodeLens;  // expected node lengths
        const char* content;        // "same", "ulaw", "silence" or "" (no nodes)
    };
    // Conversion works on pieces of 2048 PCM bytes: 4096 bytes give two nodes of 1024, and 5000
    // bytes split into 2048, 2048 and 904, giving 1024, 1024 and 452. Frames whose type equals the
    // codec, or lies above 3, skip this and stay one node of full length, even where samePort is
    // 0.
    const Case cases[] = {
        {"PCM answer, PCM frames: two mu-law pieces", 0, 1, 1, 4096, {1024, 1024}, "ulaw"},
        {"mu-law waits for the accepted start", 0, 1, 0, 4096, {}, ""},
        {"frame type equal to the codec goes unchanged", 3, 3, 1, 700, {700}, "same"},
        {"equal type and codec need no accept", 0, 0, 0, 300, {300}, "same"},
        {"types above 3 go unchanged", 0, 5, 0, 333, {333}, "same"},
        {"codec 2 sends silence per piece", 2, 1, 1, 5000, {1024, 1024, 452}, "silence"},
        {"codec 3 passes PCM through", 3, 1, 1, 640, {640}, "same"},
        {"AAC: re-chunked and dropped", 1, 0, 1, 5000, {}, ""},
        {"unknown codec drops the frame", 4, 1, 1, 640, {}, ""},
    };
    for (const auto& c : cases) {
        CPTZControlClass session(nullptr, 0);
        // These fields normally follow from the device's answer and the last frame; setting them
        // before the stage starts means its thread sees one consistent state.
        session.m_talkCodec = c.codec;
        session.m_audioFrameType = c.frameType;
        session.m_talkSamePort = c.samePort;
        auto* stage = new CAudioThread(&session);
        session.m_talkThread = stage;  // the session deletes it
        ASSERT_EQ(stage->Start(), 0);
        const auto frame = Pcm(static_cast<size_t>(c.frameLen), c.frameLen);
        // The return value tells that the frame was taken into the ring, not that it will be sent:
        // the cases that drop their frame return the full length too, since conversion happens
        // later on the stage's thread.
        EXPECT_EQ(session.HandleAudioFrame(c.frameType, const_cast<unsigned char*>(frame.data()), c.frameLen),
                  c.frameLen)
            << c.name;
        // Wait for the nodes; for the cases that make none, until the ring is drained, then
        // stop the stage (it finishes the frame it holds before it ends).
        WaitUntil(
            [&] {
                // Both parts are needed. With no nodes expected the first is true at once and only
                // the drained ring says anything; with nodes expected, the ring can be empty while
                // the last piece is still being converted.
                return ListContents(*stage, *session.m_SendAudioBuffList).size() >= c.nodeLens.size() &&
                       stage->Ring()->GetCount() == 0;
            },
            2000);
        // The list is read again after the stop, so a node made late from the frame in hand is
        // counted as well and would fail the size check.
        stage->Stop(-1);
        const auto nodes = ListContents(*stage, *session.m_SendAudioBuffList);
        ASSERT_EQ(nodes.size(), c.nodeLens.size()) << c.name;
        // Position in the PCM input, not in the output: each mu-law byte stands for two input
        // bytes, so node 1 is compared with the samples from byte 2048 on. Only the mu-law branch
        // uses it.
        size_t off = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_EQ(static_cast<int>(nodes[i].size()), c.nodeLens[i]) << c.name << " node " << i;
            std::vector<unsigned char> expected;
            if (std::strcmp(c.content, "same") == 0) {
                // The whole frame is expected in one node, which fits because every "same" case
                // lists a single length.
                expected.assign(frame.begin(), frame.end());
            } else if (std::strcmp(c.content, "ulaw") == 0) {
                expected = MuLaw(frame.data() + off, nodes[i].size() * 2);
            } else {
                expected.resize(nodes[i].size());
                FillSilence(expected.data(), static_cast<int>(expected.size()));
            }
            off += nodes[i].size() * 2;
            EXPECT_EQ(nodes[i], expected) << c.name << " node " << i;
        }
        // Sequence and frame numbers count the nodes.
        stage->Lock(kSendAudioListLock);
        // Each case has a new session and stage, so both counters must begin at 0 and rise by one
        // per node, also when several nodes come from one frame.
        int i = 0;
        for (TALK_SEND_NODE* n : *session.m_SendAudioBuffList) {
            EXPECT_EQ(n->sequence, i) << c.name;
            EXPECT_EQ(n->frameNo, i) << c.name;
            ++i;
        }
        stage->Unlock(kSendAudioListLock);
    }
}

TEST(TalkStage, NoRunningTalkThreadRefusesFramesButRecordsTheType) {
    // The session has no talk stage here, so there is nowhere to put the frame; the type is still
    // remembered for later.
    CPTZControlClass session(nullptr, 0);
    unsigned char frame[16] = {};
    EXPECT_EQ(session.HandleAudioFrame(7, frame, 16), -1);
    EXPECT_EQ(session.m_audioFrameType, 7);
}

TEST(TalkSenders, LinkSenderCutsABacklogToTheNewestSix) {
    CPTZControlClass session(nullptr, 0);
    // The stage is not started; it is here for the lock that guards the send list. With no thread
    // running, only the calls in this test change the list.
    auto* stage = new CAudioThread(&session);
    session.m_talkThread = stage;
    session.m_talkMode = 1;
    // The scratch buffer is supplied by hand because no link is started in this test.
    session.m_scratch.reset(new char[kLinkScratchSize]);
    unsigned char data[8] = {};
    stage->Lock(kSendAudioListLock);
    // Frame numbers 0 to 24 mark the age of the nodes. Trimming 25 nodes to six must take away the
    // oldest 19, leaving 19 to 24, so that talk resumes with current audio after a stall.
    for (int i = 0; i < 25; ++i) session.m_SendAudioBuffList->push_back(MakeTalkNode(data, 8, 0, i));
    stage->Unlock(kSendAudioListLock);
    // No link thread runs: nothing is sent, the backlog is trimmed.
    EXPECT_EQ(session.SendTalkAudioOverLink(-1), 0);
    stage->Lock(kSendAudioListLock);
    std::vector<int> left;
    for (TALK_SEND_NODE* n : *session.m_SendAudioBuffList) left.push_back(n->frameNo);
    stage->Unlock(kSendAudioListLock);
    EXPECT_EQ(left, (std::vector<int>{19, 20, 21, 22, 23, 24}));

    // Other modes leave the list to their own sender.
    session.m_talkMode = 0;
    EXPECT_EQ(session.SendTalkAudioOverLink(-1), 0);
    EXPECT_EQ(session.TalkSendLoop(), -1) << "no UDP sender thread";
    session.m_talkMode = 1;
    EXPECT_EQ(session.TalkSendLoop(), -1) << "the UDP loop runs only in UDP mode";
}

// The refused start must not leave talk marked active; if it did, StopTalk and CloseAudio would
// try to end a talk that the device never heard of.
TEST(TalkRequests, RefusedWithoutALoggedInLink) {
    CPTZControlClass session(nullptr, 0);
    EXPECT_EQ(session.StartTalk(0, "", 3, 8000, 1), NETSDK_ERR_NOT_CONNECTED);
    EXPECT_EQ(session.m_talkActive, 0);
    EXPECT_EQ(session.StopTalk(), NETSDK_ERR_TALK_NOT_STARTED);
    EXPECT_EQ(session.CloseAudio(), NETSDK_ERR_TALK_NOT_STARTED);
}

// The device reads these requests as fixed texts: every line break, blank and attribute order
// counts, so the whole queued message is compared.
TEST(TalkRequests, StartStopAndReRequestTextsByteForByte) {
    // Builds the envelope shared by start and stop around a body. The session id S1 is fixed in
    // it, so the sessions below have to carry the same id.
    const auto wrap = [](const std::string& code, const std::string& body) {
        return "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER "
               "Msg_type=\"REVERSE_AUDIO_MESSAGE\" Msg_code=\"" +
               code + "\" Msg_flag=\"0\" Sessionid=\"S1\"  />\n<MESSAGE_BODY>\n" + body +
               "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
    };
    // The stop text depends on neither mode nor codec, so one string serves all the cases.
    const std::string stop = wrap("CMD_RA_STOP", "<RA_STOP_PARAM\nSessionid=\"S1\"\n/>");
    struct Case {
        int mode;
        int codec;
        const char* body;
    };
    // Requested codecs from 3 up give the PCM form with the caller's channels and rate. Lower ones
    // give the G711 form, which stays at 1 channel, 8000 and 64000 although 16000 and 2 are passed
    // in. Link mode adds ConnectType, multicast also the address and port 12306, UDP neither.
    // AudioForamt is the spelling on the wire and must be kept letter for letter.
    const Case cases[] = {
        {0, 3,
         "<RA_START_PARAM\nAudioForamt=\"PCM\"\nChannels=\"2\"\nSampleRate=\"16000\"\nBitrate=\"16000\"\n"
         "RTPSendPort=\"0\"\nSessionid=\"S1\"\n/>"},
        {0, 2,
         "<RA_START_PARAM\nAudioForamt=\"G711\"\nChannels=\"1\"\nSampleRate=\"8000\"\nBitrate=\"64000\"\n"
         "RTPSendPort=\"0\"\nSessionid=\"S1\"\n/>"},
        {1, 3,
         "<RA_START_PARAM\nAudioForamt=\"PCM\"\nChannels=\"2\"\nSampleRate=\"16000\"\nBitrate=\"16000\"\n"
         "RTPSendPort=\"0\"  ConnectType=\"1\"\nSessionid=\"S1\"\n/>"},
        {1, 0,
         "<RA_START_PARAM\nAudioForamt=\"G711\"\nChannels=\"1\"\nSampleRate=\"8000\"\nBitrate=\"64000\"\n"
         "RTPSendPort=\"0\"  ConnectType=\"1\"\nSessionid=\"S1\"\n/>"},
        {2, 4,
         "<RA_START_PARAM\nAudioForamt=\"PCM\"\nChannels=\"2\"\nSampleRate=\"16000\"\nBitrate=\"16000\"\n"
         " MULTICASTIP=\"239.1.2.3\"\nRTPSendPort=\"12306\"  ConnectType=\"1\"\nSessionid=\"S1\"\n/>"},
        {2, 1,
         "<RA_START_PARAM\nAudioForamt=\"G711\"\nChannels=\"1\"\nSampleRate=\"8000\"\nBitrate=\"64000\"\n"
         " MULTICASTIP=\"239.1.2.3\"\nRTPSendPort=\"12306\"  ConnectType=\"1\"\nSessionid=\"S1\"\n/>"},
    };
    for (const auto& c : cases) {
        CPTZControlClass session(nullptr, 0);
        session.m_sessionId = "S1";
        // State 2 lets the requests through although no link thread runs. Nothing empties the
        // queue, so the start is found at size 1 and the stop behind it at size 2.
        session.m_linkState = 2;
        ASSERT_EQ(session.StartTalk(c.mode, "239.1.2.3", c.codec, 16000, 2), 0) << c.body;
        ASSERT_EQ(session.m_ipcActionList.size(), 1u);
        EXPECT_EQ(session.m_ipcActionList.back(), wrap("CMD_RA_START", c.body)) << c.mode << "/" << c.codec;
        ASSERT_EQ(session.StopTalk(), 0);
        ASSERT_EQ(session.m_ipcActionList.size(), 2u);
        EXPECT_EQ(session.m_ipcActionList.back(), stop);
    }

    // The keep-alive asks again in link mode with the device's answer: the PCM form for codec 3
    // and above, else the G711 form.
    for (const auto& c : cases) {
        // The link-mode rows are used again: the text expected of a re-request is the one a fresh
        // start with that codec gives.
        if (c.mode != 1) continue;
        CPTZControlClass session(nullptr, 0);
        session.m_sessionId = "S1";
        session.m_talkActive = 1;
        session.m_talkMode = 1;
        session.m_talkCodec = c.codec;
        session.m_talkChannels = 2;
        session.m_talkSampleRate = 16000;
        // The caller keeps the time of the last request. With 0 the first call asks at once and
        // updates it, so the second call finds the period not yet over and queues nothing.
        uint64_t retry = 0;
        EXPECT_TRUE(session.TalkKeepAlive(retry));
        ASSERT_EQ(session.m_ipcActionList.size(), 1u);
        EXPECT_EQ(session.m_ipcActionList.back(), wrap("CMD_RA_START", c.body)) << c.codec;
        EXPECT_FALSE(session.TalkKeepAlive(retry)) << "not again before the retry period";
    }
}

// ---- Against the emulator ----------------------------------------------------------------------

class TalkLink : public ::testing::Test {
  protected:
    void StartDevice(const std::string& scenario, LinkTimings timings = FastTimings()) {
        DeviceEmulator::Options options;
        options.scenarioJson = scenario;
        options.lifetimeSec = 60;
        ASSERT_TRUE(emu_.Start(options)) << "device emulator did not start";
        // The session gets the sink at construction and the timings before Login, so the link runs
        // with the short waits from its first cycle. Returning only after the login event lets
        // tests call StartTalk straight away.
        session_ = std::make_unique<CPTZControlClass>(&sink_, 0);
        session_->m_timings = timings;
        ASSERT_EQ(session_->Login("127.0.0.1", emu_.Port(), "admin", "admin"), 0);
        ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_LOGIN_OK, 5000)) << "no login";
    }
    void TearDown() override {
        // The session closes while the device is still there, and its threads are done before the
        // sink goes. The check covers a test whose device did not start and which therefore has no
        // session.
        if (session_) session_->Close(-1);
        session_.reset();
        emu_.Stop();
    }
    static LinkTimings FastTimings() {
        // Short waits keep the tests quick; the fields not set here keep their defaults, and a
        // test can change more of them before passing the result to StartDevice.
        LinkTimings t;
        t.cycleWaitMs = 20;
        t.idleSleepMs = 5;
        return t;
    }
    // Talk log entries of one kind ("start", "stop", "link_frame", "udp").
    std::vector<Json> Talk(const std::string& what) const {
        // The emulator's log covers the whole test, so the result holds the entries since the
        // device started, in order, and index 0 is the first one ever logged.
        std::vector<Json> out;
        for (auto& e : emu_.Events("talk"))
            if (e["what"].text() == what) out.push_back(e);
        return out;
    }
    // The count is a running total since the device started, not the number of new entries; a test
    // with several talks has to add up the earlier ones.
    bool WaitTalk(const std::string& what, size_t count, int timeoutMs) const {
        return WaitUntil([&] { return Talk(what).size() >= count; }, timeoutMs);
    }
    // Hands a frame in until the talk thread takes it (it starts right after the accept).
    int Feed(int type, const std::vector<unsigned char>& frame) {
        // A refused call returns -1 and is tried again for up to 3 seconds. The first accepted one
        // ends the loop, so the frame is handed in once. The last result is returned, also after a
        // timeout.
        int r = -1;
        WaitUntil(
            [&] {
                return (r = session_->HandleAudioFrame(type, const_cast<unsigned char*>(frame.data()),
                                                       static_cast<int>(frame.size()))) >= 0;
            },
            3000);
        return r;
    }

    // Members are destroyed in reverse order, so the session goes before the sink it reports to
    // and before the emulator.
    DeviceEmulator emu_;
    RecordingSink sink_;
    std::unique_ptr<CPTZControlClass> session_;
};

TEST_F(TalkLink, UdpTalkSendsMuLawDatagramsWithTheTalkHeaderAndStops) {
    StartDevice("{}");
    // An unknown mode is refused without marking talk active, so the valid start after it is not
    // taken for a second one. The repeated start then is refused as already running.
    EXPECT_EQ(session_->StartTalk(3, "", 3, 8000, 1), NETSDK_ERR_INVALID_PARAM) << "no such talk mode";
    EXPECT_EQ(session_->m_talkActive, 0);
    ASSERT_EQ(session_->StartTalk(0, "", 3, 8000, 1), 0);
    EXPECT_EQ(session_->StartTalk(0, "", 3, 8000, 1), NETSDK_ERR_TALK_RUNNING);
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000));
    ASSERT_TRUE(WaitTalk("start", 1, 2000));
    const Json attrs = Talk("start")[0]["attrs"];
    EXPECT_EQ(attrs["AudioForamt"].text(), "PCM");
    EXPECT_EQ(attrs["Channels"].text(), "1");
    EXPECT_EQ(attrs["SampleRate"].text(), "8000");
    EXPECT_EQ(attrs["RTPSendPort"].text(), "0");
    EXPECT_EQ(attrs["Sessionid"].text(), session_->GetSessionId());
    // UDP mode leaves this attribute out altogether; link and multicast mode send it as 1.
    EXPECT_FALSE(attrs.has("ConnectType"));

    // The device answered PCM (codec 0): 16-bit frames become mu-law pieces of 2048 bytes.
    const auto frame = Pcm(4096, 1);
    // Type 1 differs from the accepted codec 0, so the frame is converted: 4096 bytes make two
    // datagrams of 1024 mu-law bytes. The wait below is for at least two, and the size check after
    // it rules out more.
    ASSERT_EQ(Feed(1, frame), 4096);
    ASSERT_TRUE(WaitTalk("udp", 2, 5000));
    const auto udp = Talk("udp");
    ASSERT_EQ(udp.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(udp[i]["ok"].b) << udp[i]["error"].text();
        // The frame went in as type 1, but the header must name what the datagram really holds,
        // which is the codec agreed with the device.
        EXPECT_EQ(udp[i]["type"].integer(), 0) << "the accepted codec for frame types up to 3";
        EXPECT_EQ(udp[i]["rate"].integer(), 8000);
        EXPECT_EQ(udp[i]["channels"].integer(), 1);
        EXPECT_EQ(udp[i]["len"].integer(), 1024);
        EXPECT_EQ(udp[i]["crc"].integer(), Crc(MuLaw(frame.data() + 2048 * i, 2048))) << "piece " << i;
    }
    EXPECT_GT(session_->m_lastTalkSendMs.load(), 0);

    // By the time StopTalk returns, the talk thread and the UDP sender have ended. The sender
    // object itself stays, merely not running, and mode, codec and frame type are back at their
    // idle values -1, 3 and 3.
    ASSERT_EQ(session_->StopTalk(), 0);
    EXPECT_EQ(session_->StopTalk(), NETSDK_ERR_TALK_NOT_STARTED);
    EXPECT_FALSE(session_->IsTalkThreadRunning());
    ASSERT_NE(UdpSender(*session_), nullptr);
    EXPECT_FALSE(UdpSender(*session_)->IsRunning());
    EXPECT_EQ(session_->m_talkMode, -1);
    EXPECT_EQ(session_->m_talkCodec, 3);
    EXPECT_EQ(session_->m_audioFrameType, 3);
    ASSERT_TRUE(WaitTalk("stop", 1, 3000));
    EXPECT_EQ(Talk("stop")[0]["attrs"]["Sessionid"].text(), session_->GetSessionId());
    std::string text;
    // The event comes with the device's answer to the stop, later than the return of StopTalk, so
    // it has to be waited for.
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STOPPED, 3000, 1, &text));
    EXPECT_EQ(text, session_->AddressText() + " Stop audio OK!");
    EXPECT_EQ(session_->m_talkSamePort, 0);
}

TEST_F(TalkLink, LinkTalkFramesCarryTheMediaHeaderAndTheTalkHeaderAboveType3) {
    // An answer that names neither PCM nor AAC gives codec 0.
    StartDevice(R"({"talk": {"codec": "G711", "samplerate": 16000, "channels": 2}})");
    // PCM is asked for with codec 3, but the device's answer decides: m_talkCodec is 0 afterwards.
    ASSERT_EQ(session_->StartTalk(1, "", 3, 16000, 2), 0);
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000));
    ASSERT_TRUE(WaitTalk("start", 1, 2000));
    EXPECT_EQ(Talk("start")[0]["attrs"]["ConnectType"].text(), "1");
    EXPECT_EQ(Talk("start")[0]["attrs"]["Channels"].text(), "2");
    EXPECT_EQ(session_->m_talkCodec, 0);

    // Frames of the accepted codec's type go unchanged, without the talk header.
    const auto plain = Pcm(700, 2);
    ASSERT_EQ(Feed(0, plain), 700);
    ASSERT_TRUE(WaitTalk("link_frame", 1, 5000));
    // A type above 3 is unknown to the codec rules, so its frame goes unchanged too, but with a
    // talk header that tells the device what it holds.
    const auto typed = Pcm(300, 3);
    ASSERT_EQ(Feed(5, typed), 300);
    ASSERT_TRUE(WaitTalk("link_frame", 2, 5000));
    const auto frames = Talk("link_frame");
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& f : frames) EXPECT_TRUE(f["ok"].b) << f["error"].text() << " " << f["text"].text();
    EXPECT_FALSE(frames[0]["header"].b);
    // The first frame has 20 bytes besides its 700 of audio, 720 in all. The second has 32 besides
    // its 300, since the talk header adds 12 more.
    EXPECT_EQ(frames[0]["data_len"].integer(), 720);
    EXPECT_EQ(frames[0]["len"].integer(), 700);
    EXPECT_EQ(frames[0]["crc"].integer(), Crc(plain));
    EXPECT_TRUE(frames[1]["header"].b);
    EXPECT_EQ(frames[1]["data_len"].integer(), 332);
    EXPECT_EQ(frames[1]["type"].integer(), 5);
    EXPECT_EQ(frames[1]["rate"].integer(), 16000);
    EXPECT_EQ(frames[1]["channels"].integer(), 2);
    EXPECT_EQ(frames[1]["crc"].integer(), Crc(typed));
    // The numbering runs on across frames with and without the talk header.
    EXPECT_EQ(frames[0]["seq"].integer(), 0);
    EXPECT_EQ(frames[1]["seq"].integer(), 1);
    EXPECT_EQ(frames[1]["frame"].integer(), 1);

    // Audio longer than the media header's 16-bit length field is not sent with a cut length:
    // the frame is dropped and the next one goes out.
    const auto huge = Pcm(70000, 4);
    // The stage takes all 70000 bytes, as Feed shows; the frame is dropped later, when its length
    // proves larger than the 65535 a 16-bit field can hold.
    ASSERT_EQ(Feed(5, huge), 70000);
    const auto after = Pcm(100, 5);
    ASSERT_EQ(Feed(5, after), 100);
    ASSERT_TRUE(WaitTalk("link_frame", 3, 5000));
    // Gives a frame that should not have been sent time to arrive, so that the count of three
    // means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto all = Talk("link_frame");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[2]["ok"].b) << all[2]["error"].text();
    EXPECT_EQ(all[2]["len"].integer(), 100);
    EXPECT_EQ(all[2]["crc"].integer(), Crc(after));
}

TEST_F(TalkLink, RefusedAndUnusableAnswersReportTheirEvents) {
    struct Case {
        const char* name;
        const char* talk;  // scenario "talk" value
        int mode;
        std::vector<unsigned long> events;  // in order
        const char* text;                   // text of the last event, after the address
        bool stopSent;                      // the session releases a busy device
    };
    // Flags -1, -2 and -3 raise an event of their own before the general failure, another flag
    // raises the general one alone. The last two rows are answers without a refusal whose port is
    // outside 1 to 65535, which UDP mode cannot use, so no started event may appear.
    const Case cases[] = {
        {"busy",
         R"({"mode": "refuse", "flag": -1})",
         1,
         {NETSDK_EVENT_TALK_BUSY, NETSDK_EVENT_TALK_START_FAILED},
         " StartAudio not allowed,for device is busy!",
         true},
        {"parameters",
         R"({"mode": "refuse", "flag": -2})",
         1,
         {NETSDK_EVENT_TALK_PARAM_REJECTED, NETSDK_EVENT_TALK_START_FAILED},
         " StartAudio not allowed for audio param error!",
         false},
        {"audio disabled",
         R"({"mode": "refuse", "flag": -3})",
         0,
         {NETSDK_EVENT_TALK_AUDIO_DISABLED, NETSDK_EVENT_TALK_START_FAILED},
         " StartAudio not allow for device's audio disabled!",
         false},
        {"other flag",
         R"({"mode": "refuse", "flag": -9})",
         1,
         {NETSDK_EVENT_TALK_START_FAILED},
         nullptr,
         false},
        {"UDP port 0",
         R"({"port": 0})",
         0,
         {NETSDK_EVENT_TALK_START_FAILED},
         ": startaudio ERROR,get audio param error!",
         false},
        {"UDP port out of range",
         R"({"port": 70000})",
         0,
         {NETSDK_EVENT_TALK_START_FAILED},
         ": startaudio ERROR,get audio param error!",
         false},
    };
    StartDevice("{}");
    // Stop requests expected so far over all cases, because the emulator's log and the sink keep
    // growing through the loop.
    size_t stops = 0;
    for (const auto& c : cases) {
        // Changes the answer of the running device, so a single login serves all the cases.
        ASSERT_TRUE(emu_.Actions(std::string(R"([{"do": "set", "key": "talk", "value": )") + c.talk + "}]"))
            << c.name;
        // Marks where this case's events begin; the sink still holds those of the cases before it.
        const size_t from = sink_.Size();
        ASSERT_EQ(session_->StartTalk(c.mode, "", 3, 8000, 1), 0) << c.name;
        // One more than the number already recorded; a plain wait for one event would be satisfied
        // by the previous case's failure.
        ASSERT_TRUE(
            sink_.Wait(NETSDK_EVENT_TALK_START_FAILED, 5000, sink_.Count(NETSDK_EVENT_TALK_START_FAILED) + 1))
            << c.name;
        std::vector<unsigned long> codes;
        for (unsigned long code : sink_.CodesFrom(from)) {
            // Only the start's events: not the answers to earlier stops, not sent-notices.
            if (code == NETSDK_EVENT_TALK_STARTED || code == NETSDK_EVENT_TALK_START_FAILED ||
                code == NETSDK_EVENT_TALK_BUSY || code == NETSDK_EVENT_TALK_PARAM_REJECTED ||
                code == NETSDK_EVENT_TALK_AUDIO_DISABLED)
                codes.push_back(code);
        }
        EXPECT_EQ(codes, c.events) << c.name;
        if (c.text != nullptr) {
            std::string text;
            // A timeout of 0 is enough, as the event has already come; the call just fetches its
            // text.
            sink_.Wait(NETSDK_EVENT_TALK_START_FAILED, 0, 1, &text);
            EXPECT_EQ(text, session_->AddressText() + c.text) << c.name;
        }
        EXPECT_FALSE(session_->IsTalkThreadRunning()) << c.name;
        if (c.stopSent) {
            // For a busy device the session sends a stop by itself. StopTalk below sends another,
            // so the busy case counts two.
            ++stops;
            EXPECT_TRUE(WaitTalk("stop", stops, 3000)) << c.name << ": no CMD_RA_STOP for the busy device";
        }
        // Talk stays requested until the application stops it.
        EXPECT_EQ(session_->m_talkActive, 1) << c.name;
        ASSERT_EQ(session_->StopTalk(), 0) << c.name;
        ++stops;
        ASSERT_TRUE(WaitTalk("stop", stops, 3000)) << c.name;
        // Waiting for the answer to each stop sent so far keeps a late one from reaching into the
        // next case.
        ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STOPPED, 3000, stops)) << c.name;
    }
}

TEST_F(TalkLink, AnswersWhileTalkIsNotActiveAreIgnored) {
    StartDevice("{}");
    // One line: the control port reads one command per line.
    const std::string actions =
        R"([{"do": "send", "type": "REVERSE_AUDIO_MESSAGE", "code": "CMD_RA_START", "flag": 0, )"
        R"("body": "<RA_START_RESPONSE AudioCodec=\"PCM\" RTPRecvPort=\"5000\" />"}, )"
        R"({"do": "send", "type": "REVERSE_AUDIO_MESSAGE", "code": "CMD_RA_STOP", "flag": -4}])";
    // The accept is sent ahead of the refused stop on the same link. Once the stop's event has
    // arrived, the accept has been handled too, and finding no started event really shows that it
    // was ignored.
    ASSERT_TRUE(emu_.Actions(actions));
    std::string text;
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STOP_FAILED, 5000, 1, &text));
    EXPECT_EQ(text, session_->AddressText() + " Stop audio error,code=-4!");
    EXPECT_EQ(sink_.Count(NETSDK_EVENT_TALK_STARTED), 0u);
    EXPECT_EQ(std::atomic_ref<CAudioThread*>(session_->m_talkThread).load(), nullptr);
}

// A StopTalk that crosses the device's accept (here: from the handler of the started event,
// which comes before the talk threads start) leaves no talk thread running, in UDP and in link
// mode, also when the device's answer to the stop (which stops a running stage) is a refusal.
TEST_F(TalkLink, StopCrossingTheAcceptLeavesNoTalkThreadRunning) {
    StartDevice(R"({"talk": {"stop_flag": -1}})");
    // The reaction runs on the link thread from inside the sink, which places StopTalk between the
    // accept and the start of the talk threads on every run, without relying on timing.
    sink_.SetAfter([&](unsigned long code) {
        if (code == NETSDK_EVENT_TALK_STARTED) session_->StopTalk();
    });
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Counted before each start because the sink keeps the events of the previous mode.
        const size_t started = sink_.Count(NETSDK_EVENT_TALK_STARTED);
        ASSERT_EQ(session_->StartTalk(mode, "", 3, 8000, 1), 0);
        ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000, started + 1));
        // The stops add up over both passes: one is expected after mode 0 and two after mode 1.
        ASSERT_TRUE(WaitTalk("stop", size_t(mode) + 1, 3000));
        // A thread started by mistake would come up shortly after the event, so it gets time to
        // show before the checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(session_->m_talkActive, 0);
        EXPECT_FALSE(session_->IsTalkThreadRunning());
        // The sender may not exist at all if the stop came before it was made; where it does
        // exist, it must not be running.
        if (CUdpAudioSendThread* sender = UdpSender(*session_)) {
            EXPECT_FALSE(sender->IsRunning());
        }
    }
    // Removes the reaction before the test ends, so that events raised while closing no longer
    // reach it.
    sink_.SetAfter(nullptr);
}

TEST_F(TalkLink, SilentTalkIsStoppedAndAskedForAgain) {
    LinkTimings timings = FastTimings();
    // The idle stop at 300 ms comes well before the retry at 600 ms. That leaves a gap in which
    // the polling below can see the talk thread gone before the new accept starts it again.
    timings.talkIdleStopMs = 300;
    timings.talkRetryMs = 600;
    StartDevice("{}", timings);
    ASSERT_EQ(session_->StartTalk(1, "", 3, 8000, 1), 0);
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000));
    ASSERT_TRUE(WaitUntil([&] { return session_->IsTalkThreadRunning(); }, 3000));
    // No audio: the talk thread is let go, and the session asks the device again while talk
    // stays active.
    ASSERT_TRUE(WaitUntil([&] { return !session_->IsTalkThreadRunning(); }, 3000));
    // Letting the thread go for lack of audio is not a stop by the application; the flag stays 1,
    // and that is what makes the session ask again.
    EXPECT_EQ(session_->m_talkActive, 1);
    ASSERT_TRUE(WaitTalk("start", 2, 5000));
    const Json again = Talk("start")[1]["attrs"];
    // The device answered PCM (codec 0), so the re-request takes the G711 form of link mode.
    EXPECT_EQ(again["AudioForamt"].text(), "G711");
    EXPECT_EQ(again["ConnectType"].text(), "1");
    EXPECT_EQ(again["Sessionid"].text(), session_->GetSessionId());
    // The second accept is handled like the first and brings the talk thread back without another
    // StartTalk.
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000, 2));
    EXPECT_TRUE(WaitUntil([&] { return session_->IsTalkThreadRunning(); }, 3000));
}

TEST_F(TalkLink, MulticastModeOnlyNegotiates) {
    StartDevice("{}");
    // The group address goes into the request as given, while the port is the session's own fixed
    // one.
    ASSERT_EQ(session_->StartTalk(2, "239.123.4.5", 0, 8000, 1), 0);
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000));
    ASSERT_TRUE(WaitTalk("start", 1, 2000));
    const Json attrs = Talk("start")[0]["attrs"];
    EXPECT_EQ(attrs["AudioForamt"].text(), "G711");
    EXPECT_EQ(attrs["MULTICASTIP"].text(), "239.123.4.5");
    EXPECT_EQ(attrs["RTPSendPort"].text(), "12306");
    EXPECT_EQ(attrs["ConnectType"].text(), "1");
    // The device manager's multicast sender carries the audio: no thread of the session runs.
    EXPECT_EQ(std::atomic_ref<CAudioThread*>(session_->m_talkThread).load(), nullptr);
    // With no talk thread to take it, a frame handed to the session is refused with -1, as before
    // any talk.
    EXPECT_EQ(UdpSender(*session_), nullptr);
    unsigned char frame[32] = {};
    EXPECT_EQ(session_->HandleAudioFrame(1, frame, 32), -1);
    ASSERT_EQ(session_->StopTalk(), 0);
}

TEST_F(TalkLink, CloseStopsTheUdpSenderToo) {
    StartDevice("{}");
    ASSERT_EQ(session_->StartTalk(0, "", 3, 8000, 1), 0);
    ASSERT_TRUE(sink_.Wait(NETSDK_EVENT_TALK_STARTED, 5000));
    // The started event comes before the threads are up, so the test waits until the sender really
    // runs; otherwise Close might have nothing to stop.
    ASSERT_TRUE(WaitUntil(
        [&] { return UdpSender(*session_) != nullptr && UdpSender(*session_)->IsRunning(); }, 3000));
    // Closes without a StopTalk before it. The session object lives on, so its sender can still be
    // asked, and TearDown calls Close a second time, which must do no harm.
    session_->Close(-1);
    EXPECT_FALSE(UdpSender(*session_)->IsRunning());
    EXPECT_FALSE(session_->IsTalkThreadRunning());
}

}  // namespace
