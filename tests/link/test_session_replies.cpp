// Reply dispatch of a session without a device: heartbeat, PTZ, feature, control, user data and
// alarm replies, replay parameters and replay packet assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/codec.h"
#include "session_unit_support.h"

using linktest::Contains;
using sessiontest::Envelope;
using sessiontest::Feed;
using sessiontest::Session;

namespace {

// The buffer is larger than Base64 needs, which is four characters for every three bytes, and is
// then cut to the length the encoder returned. A result of 0 or less gives an empty string.
std::string Base64(const void* data, int length) {
    std::string out(static_cast<size_t>(length) * 2 + 8, '\0');
    int n = Base64Encode(static_cast<const uint8_t*>(data), out.data(), length, static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Builds a packet with a 20-byte header in little-endian order: time at 0, sequence at 8, payload
// length at 10, kind, key and media at 12 to 14, frame id at 16. A time of 1000 = 0x3E8 starts
// with E8 03. The last parameter declares a length that differs from the real one; -1 uses the
// payload's size.
std::vector<unsigned char> ReplayPacket(uint32_t ts, uint16_t seq, uint8_t kind, uint8_t key, uint8_t media,
                                        uint32_t frameId, const std::vector<unsigned char>& payload,
                                        int payloadLengthField = -1) {
    std::vector<unsigned char> p(20 + payload.size(), 0);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty()) std::memcpy(p.data() + 20, payload.data(), payload.size());
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(0, ts);
    p[8] = static_cast<unsigned char>(seq);
    p[9] = static_cast<unsigned char>(seq >> 8);
    uint16_t len = static_cast<uint16_t>(payloadLengthField < 0 ? payload.size() : payloadLengthField);
    p[10] = static_cast<unsigned char>(len);
    p[11] = static_cast<unsigned char>(len >> 8);
    p[12] = kind;
    p[13] = key;
    p[14] = media;
    put32(16, frameId);
    return p;
}

// Reads a little-endian value. The top byte is widened to unsigned before the shift, because a
// byte of 0x80 or more would otherwise be shifted into the sign bit of an int. Nothing checks the
// range, so callers assert the size first.
uint32_t U32(const std::vector<unsigned char>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

}  // namespace

// A missing and an empty Ipcs_stat both give the default of 32 ones; any other text is passed on,
// and an overlong one is cut.
TEST_F(Session, HeartbeatReplyGivesChannelStatus) {
    // Starts above zero so that the reset to 0 by a heartbeat reply can be seen below.
    s.m_authResendCount = 3;
    Feed(s, Envelope("AUXPTZ_HEARTBEAT_MESSAGE", "CMD_HEARTBEAT", "0", ""));
    Feed(s, Envelope("AUXPTZ_HEARTBEAT_MESSAGE", "CMD_HEARTBEAT", "0", "", "Ipcs_stat=\"1010\" "));
    Feed(s, Envelope("AUXPTZ_HEARTBEAT_MESSAGE", "CMD_HEARTBEAT", "0", "", "Ipcs_stat=\"\" "));
    Feed(s, Envelope("AUXPTZ_HEARTBEAT_MESSAGE", "CMD_HEARTBEAT", "0", "",
                     "Ipcs_stat=\"" + std::string(5000, '0') + "\" "));
    auto status = sink.Messages(NETSDK_EVENT_CHANNEL_STATUS);
    ASSERT_EQ(4u, status.size());
    EXPECT_EQ(std::string(32, '1'), status[0].text);
    EXPECT_EQ("1010", status[1].text);
    EXPECT_EQ(std::string(32, '1'), status[2].text);
    EXPECT_LT(status[3].text.size(), 1024u);
    EXPECT_EQ(0, s.m_authResendCount);
    // Other replies never raise it.
    Feed(s, Envelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", ""));
    Feed(s, Envelope("SYSTEM_CONFIG_GET_MESSAGE", "503", "0", "<A/>"));
    EXPECT_EQ(4u, sink.Messages(NETSDK_EVENT_CHANNEL_STATUS).size());
}

// A good PTZ_CMD reply gives a sent event and then a second one that depends on whether it has a
// body. A failed one gives only the failure. A good reply with another code gives the sent event,
// and its body goes to the control callback. The four replies therefore make six events.
TEST_F(Session, PtzReplies) {
    Feed(s, Envelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", ""));
    Feed(s, Envelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", "<PTZ_RESULT A=\"1\"/>"));
    Feed(s, Envelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "-3", ""));
    Feed(s, Envelope("PTZ_CONTROL_MESSAGE", "7", "0", "<R/>"));
    EXPECT_EQ((std::vector<long>{NETSDK_EVENT_CMD_SENT, NETSDK_EVENT_PTZ_REPLY_EMPTY, NETSDK_EVENT_CMD_SENT,
                                 NETSDK_EVENT_PTZ_REPLY, NETSDK_EVENT_CMD_FAILED, NETSDK_EVENT_CMD_SENT}),
              sink.Events());
    EXPECT_TRUE(Contains(sink.Messages(NETSDK_EVENT_PTZ_REPLY)[0].text, "<PTZ_RESULT A=\"1\"/>"));
    // The text begins with ":0" because Login was never called on this session: the host is empty
    // and the port is 0.
    EXPECT_EQ(":0: ERR -3: send PTZ control command failed!", sink.Messages(NETSDK_EVENT_CMD_FAILED)[0].text);
    auto control = sink.Of("control", 7);
    ASSERT_EQ(1u, control.size());
    EXPECT_TRUE(Contains(control[0].text, "<R/>"));
}

// Blanks and tabs are dropped, then a plus is added at each end of the list. Replay counts as
// available only if the device itself put a plus on both sides of the name, so the comma list of
// the second case gives 0.
TEST_F(Session, FeatureReplySetsFrontReplay) {
    struct Case {
        const char* body;
        int frontReplay;
        const char* features;
    } cases[] = {
        {"+front_replay+ptz+", 1, "++front_replay+ptz++"},
        {"ptz, front_replay", 0, "+ptz,front_replay+"},
        {"  +front_replay\t+ ", 1, "++front_replay++"},
    };
    // All cases use one session, so the second also shows that a later reply takes the flag back
    // from 1 to 0.
    for (auto& c : cases) {
        Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1020", "0", c.body));
        EXPECT_EQ(c.frontReplay, s.m_frontReplay) << c.body;
        EXPECT_EQ(c.features, s.GetDeviceFeatures()) << c.body;
    }
    auto config = sink.Of("config", 1020);
    ASSERT_EQ(3u, config.size()) << "the reply also reaches the configuration callback";
}

TEST_F(Session, ControlReplies) {
    Feed(s, Envelope("SYSTEM_CONFIG_GET_MESSAGE", "503", "0", ""));
    Feed(s, Envelope("SYSTEM_CONFIG_SET_MESSAGE", "523", "-1", ""));
    Feed(s, Envelope("DECODER_CONTROL_MESSAGE", "1043", "0", "<SNAP File=\"a.jpg\"/>"));
    Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1035", "0", ""));
    // Checked between the two replies, because the next one overwrites it.
    EXPECT_EQ(1, s.m_granted);
    Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1035", "-1", ""));
    EXPECT_EQ(0, s.m_granted);
    // This text is what the error notice carries below.
    s.Transfer().SetNoticeText("<T/>");
    // The flag decides between the notices: 0 gives the one for success, the 2 of the next reply
    // the one for an error.
    Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1024", "0", ""));
    Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1024", "2", ""));
    Feed(s, Envelope("UNKNOWN_MESSAGE", "1", "0", "<X/>"));
    auto calls = sink.Calls();
    // Keeps the indexing below within the list. Six replies with known codes make seven calls
    // together with the second 1035, and the unknown type adds none.
    ASSERT_GE(calls.size(), 7u);
    EXPECT_EQ("config", calls[0].kind);
    EXPECT_EQ(503, calls[0].code);
    EXPECT_EQ("", calls[0].text);
    EXPECT_EQ(523, calls[1].code);
    EXPECT_EQ(-1, calls[1].flag);
    EXPECT_EQ(1043, calls[2].code);
    EXPECT_TRUE(Contains(calls[2].text, "a.jpg"));
    EXPECT_EQ(NETSDK_EVENT_TRANSFER_NOTICE_OK, sink.Messages(NETSDK_EVENT_TRANSFER_NOTICE_OK).at(0).code);
    EXPECT_EQ("<T/>", sink.Messages(NETSDK_EVENT_TRANSFER_NOTICE_ERROR).at(0).text);
    EXPECT_EQ(7u, sink.Calls().size()) << "unknown types are ignored";
}

TEST_F(Session, UserDevDataReplyAndWait) {
    Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1034", "0", "<RESPONSE_PARAM UserDevData=\"41424\"/>"));
    std::string data;
    EXPECT_EQ(2, s.GetUserDevDataCopy(data)) << "5 hex digits give 2 bytes";
    EXPECT_EQ("AB", data);
    // A reply that can't be parsed discards the data of the earlier one: the copy is empty
    // afterwards. It still reaches the configuration callback, hence two calls below.
    Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1034", "0", "<not xml"));
    EXPECT_EQ(0, s.GetUserDevDataCopy(data));
    EXPECT_EQ(2u, sink.Of("config", 1034).size());

    // The first half needs no login because replies are fed in directly. The request that
    // GetUserDevData sends does need the logged-in state.
    LoggedIn();
    std::string hex;
    for (int i = 0; i < 40; ++i) hex += "61";
    // GetUserDevData blocks until the reply is in, so a second thread plays the device. The delay
    // lets the wait begin first, so that the reply answers this request.
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Feed(s, Envelope("SYSTEM_CONTROL_MESSAGE", "1034", "0",
                         ("<RESPONSE_PARAM UserDevData=\"" + hex + "\"/>").c_str()));
    });
    char out[10];
    // On input the size of the buffer, on return the number of characters. The reply holds 40
    // bytes, but 10 leave room for 9 and the closing zero.
    int len = sizeof out;
    EXPECT_EQ(0, s.GetUserDevData(out, &len));
    device.join();
    EXPECT_EQ(9, len);
    EXPECT_EQ(std::string(9, 'a'), std::string(out));
}

TEST_F(Session, AlarmReportGivesOneCallPerItemInOrder) {
    std::string body = "<ALARM_REPORT_PARAM>";
    // The items get the codes 11 to 13, and the third one data of 500 characters, far more than
    // the callback passes on.
    for (int i = 1; i <= 3; ++i)
        body += "<ALARM_ITEM><ALARM_TIME Year=\"2026\" Hour=\"" + std::to_string(i) +
                "\"/><ALARM_INFO Alarm_code=\"" + std::to_string(10 + i) + "\" Alarm_data=\"" +
                std::string(i == 3 ? 500 : 4, 'd') + "\"/></ALARM_ITEM>";
    body += "</ALARM_REPORT_PARAM>";
    Feed(s, Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0", body.c_str()));
    // The same body under another code gives no calls, so the total stays at three and does not
    // double.
    Feed(s, Envelope("ALARM_REPORT_MESSAGE", "OTHER", "0", body.c_str()));
    auto calls = sink.Calls();
    ASSERT_EQ(3u, calls.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("alarm", calls[i].kind);
        EXPECT_EQ(11 + i, calls[i].code);
    }
    EXPECT_EQ(127u, calls[2].text.size()) << "Alarm_data is cut to its field";
}

TEST_F(Session, ReplayParametersFromNvrReply) {
    VIDEO_STREAM_PARAM video{};
    std::strcpy(video.codec, "H264");
    video.width = 1920;
    AUDIO_STREAM_PARAM audio{};
    std::strcpy(audio.codec, "PCMA");
    audio.channels = 1;
    audio.bitspersample = 16;
    const std::string v = Base64(&video, sizeof video), a = Base64(&audio, sizeof audio);
    // 12 bits per sample is the value that is refused beside video: the audio flag is then cleared
    // while the type stays 2. Audio alone keeps its flag and has type 4, and video without an
    // audio attribute has type 3.
    AUDIO_STREAM_PARAM badAudio = audio;
    badAudio.bitspersample = 12;
    const std::string bad = Base64(&badAudio, sizeof badAudio);
    struct Case {
        std::string attrs;
        long type;
        int haveVideo, haveAudio;
    } cases[] = {
        {"VideoParam=\"" + v + "\" AudioParam=\"" + a + "\"", 2, 1, 1},
        {"VideoParam=\"" + v + "\" AudioParam=\"" + bad + "\"", 2, 1, 0},
        {"VideoParam=\"" + v + "\"", 3, 1, 0},
        {"AudioParam=\"" + bad + "\"", 4, 0, 1},
        // A part longer than the record is cut to it, never written past it.
        {"VideoParam=\"" + Base64(std::string(3000, 'v').data(), 3000) + "\"", 3, 1, 0},
    };
    for (auto& c : cases) {
        sink.Clear();
        Feed(s, Envelope("NVR_REPLAY_MESSAGE", "3012", "0", ("<PARAM " + c.attrs + "/>").c_str()));
        auto stream = sink.Calls();
        ASSERT_EQ(1u, stream.size()) << c.attrs;
        EXPECT_EQ(c.type, stream[0].code);
        ASSERT_EQ(sizeof(STREAM_AV_PARAM), stream[0].data.size());
        STREAM_AV_PARAM rec;
        // Copied out instead of cast, because the bytes of a vector are not guaranteed to be
        // aligned for the record.
        std::memcpy(&rec, stream[0].data.data(), sizeof rec);
        EXPECT_EQ(c.haveVideo, rec.bHaveVideo) << c.attrs;
        EXPECT_EQ(c.haveAudio, rec.bHaveAudio) << c.attrs;
        EXPECT_EQ(0, stream[0].info.bKeyFrame);
        EXPECT_EQ(0.0, stream[0].info.timestamp);
    }
    sink.Clear();
    // With neither attribute present there is nothing to announce, so no stream call is made.
    Feed(s, Envelope("NVR_REPLAY_MESSAGE", "3012", "0", "<PARAM/>"));
    EXPECT_TRUE(sink.Calls().empty());
    // Only 3012 carries stream parameters; another code of the same message type goes to the
    // configuration callback.
    Feed(s, Envelope("NVR_REPLAY_MESSAGE", "3013", "0", ""));
    EXPECT_EQ(1u, sink.Of("config", 3013).size());
}

// The decoded length selects the layout: the size of the current record gives 1, 316 and 56 bytes
// give the older one, and other lengths give 3. The log texts tell which branch was taken.
TEST_F(Session, ReplayControlReplyLayouts) {
    VIDEO_STREAM_PARAM video{};
    std::strcpy(video.codec, "H265");
    video.height = 720;
    AUDIO_STREAM_PARAM audio{};
    audio.samplerate = 8000;
    // Older layouts: 36-character codec names, then the same fields.
    std::vector<unsigned char> oldVideo(316, 0), oldAudio(56, 0);
    std::memcpy(oldVideo.data(), "H264", 4);
    // Behind a 36-byte codec name the width is at 36 and the height at 40, low byte first. The
    // audio record has its sample rate directly behind the name, at 36.
    oldVideo[40] = 0xD0;  // height 720 = 0x2D0
    oldVideo[41] = 0x02;
    oldAudio[36] = 0x40;  // sample rate 8000 = 0x1F40
    oldAudio[37] = 0x1F;
    struct Case {
        std::string video, audio;
        const char* videoLog;
        const char* audioLog;
        const char* codec;
    } cases[] = {
        {Base64(&video, sizeof video), Base64(&audio, sizeof audio), "video 1", "audio 1", "H265"},
        {Base64(oldVideo.data(), 316), Base64(oldAudio.data(), 56), "video 2", "audio 2", "H264"},
        {Base64(&video, 100), Base64(&audio, 20), "video 3", "audio 3", "H265"},
    };
    for (auto& c : cases) {
        sink.Clear();
        std::string body =
            "<REPLAY VideoSeconds=\"77\" VideoParam=\"" + c.video + "\" AudioParam=\"" + c.audio + "\"/>";
        Feed(s, Envelope("REPLAY_CONTROL_MESSAGE", "0", "0", body.c_str()));
        auto calls = sink.Calls();
        // The order is fixed: two layout logs, the stream log, the stream record, then the replay
        // calls 12 and 0. The record thus arrives before the replay is announced.
        ASSERT_EQ(6u, calls.size()) << c.videoLog;
        EXPECT_EQ(c.videoLog, calls[0].text);
        EXPECT_EQ(c.audioLog, calls[1].text);
        EXPECT_EQ("stream ", calls[2].text);
        EXPECT_EQ("stream", calls[3].kind);
        STREAM_AV_PARAM rec;
        std::memcpy(&rec, calls[3].data.data(), sizeof rec);
        EXPECT_STREQ(c.codec, rec.videoParam.codec);
        // The shortened records of the third case end early, so only the codec name at their start
        // is compared.
        if (std::string(c.videoLog) != "video 3") {
            EXPECT_EQ(720, rec.videoParam.height);
            EXPECT_EQ(8000, rec.audioParam.samplerate);
        }
        EXPECT_EQ("replay", calls[4].kind);
        EXPECT_EQ(12, calls[4].code);
        EXPECT_EQ("replay", calls[5].kind);
        EXPECT_EQ(0, calls[5].code);
        EXPECT_EQ(77, s.m_replaySeconds);
    }
    sink.Clear();
    // A failed reply gives one call with its own code and flag and drops the body. A good reply
    // without parameters, as in the next line, gives just the final replay call.
    Feed(s, Envelope("TIMELINE_REPLAY_CONTROL_MESSAGE", "3", "-1", "<X/>"));
    Feed(s, Envelope("REPLAY_CONTROL_MESSAGE", "0", "0", "<REPLAY/>"));
    auto calls = sink.Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(3, calls[0].code);
    EXPECT_EQ(-1, calls[0].flag);
    EXPECT_EQ("", calls[0].text);
    EXPECT_EQ(0, calls[1].code);
}

TEST_F(Session, ReplayPacketsAssembleFrames) {
    // Packets are refused until a replay has been started, since the buffer for assembling frames
    // is created there. 22 is the header plus two bytes.
    EXPECT_EQ(-1, s.OnReplayPacket(ReplayPacket(1, 0, 17, 1, 0, 5, {1, 2}).data(), 22)) << "no buffer yet";
    // Replay by file needs both the feature flag and a login.
    s.m_frontReplay = 1;
    LoggedIn();
    ASSERT_EQ(0, s.ReplayByFile("f"));
    const std::vector<unsigned char> a(100, 0xAA), b(50, 0xBB), c(30, 0xCC);

    // A whole frame in one packet.
    auto whole = ReplayPacket(1000, 1, 17, 1, 0, 5, a);
    EXPECT_EQ(0, s.OnReplayPacket(whole.data(), static_cast<int>(whole.size())));
    // A frame in three packets; a foreign frame id and a skipped sequence are ignored.
    for (auto& p : {ReplayPacket(2000, 10, 1, 0, 0, 6, a), ReplayPacket(2000, 11, 0, 0, 0, 99, c),
                    ReplayPacket(2000, 12, 0, 0, 0, 6, c), ReplayPacket(2000, 11, 0, 0, 0, 6, b),
                    ReplayPacket(2040, 12, 16, 0, 0, 6, c)})
        EXPECT_EQ(0, s.OnReplayPacket(p.data(), static_cast<int>(p.size())));
    // Lengths that do not fit the packet are dropped.
    auto lying = ReplayPacket(3000, 1, 17, 1, 0, 7, a, 60000);
    // The header declares 60000 bytes while 100 follow. Trusting it would read far past the
    // packet.
    EXPECT_EQ(-1, s.OnReplayPacket(lying.data(), static_cast<int>(lying.size())));
    // One byte less than the header.
    EXPECT_EQ(-1, s.OnReplayPacket(whole.data(), 19));
    auto audio = ReplayPacket(4000, 1, 17, 1, 1, 8, c);
    EXPECT_EQ(0, s.OnReplayPacket(audio.data(), static_cast<int>(audio.size())));

    auto frames = sink.Calls();
    // Three frames: the whole one, the assembled one and the audio one. Refused and ignored
    // packets leave no call behind.
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(0, frames[0].code);
    // A frame is delivered with its 20-byte header, the payload and a trailer of 16 bytes. The
    // trailer starts at 120 here: a fixed marker first, the frame id 8 bytes in, the key frame id
    // 12 bytes in.
    ASSERT_EQ(20u + 100 + 16, frames[0].data.size());
    EXPECT_EQ(0x1a2b3c4du, U32(frames[0].data, 120));
    EXPECT_EQ(5u, U32(frames[0].data, 128));
    EXPECT_EQ(5u, U32(frames[0].data, 132)) << "the last video key frame";
    EXPECT_EQ(1, frames[0].info.bKeyFrame);
    EXPECT_EQ(1000.0, frames[0].info.timestamp);

    // Packet 10 opens frame 6 with 100 bytes. Frame id 99 is skipped, and sequence 12 is skipped
    // as long as 11 is expected. Then 11 adds 50 bytes and 12 adds 30 and closes the frame.
    // Skipped packets still return 0 and do not spoil the frame being built.
    ASSERT_EQ(20u + 100 + 50 + 30 + 16, frames[1].data.size());
    EXPECT_EQ(17, frames[1].data[12]) << "the buffered kind becomes 17";
    // The payloads lie end to end after the header: 100 bytes from 20, 50 from 120, 30 from 170,
    // and the trailer from 200.
    EXPECT_EQ(0xAA, frames[1].data[20]);
    EXPECT_EQ(0xBB, frames[1].data[120]);
    EXPECT_EQ(0xCC, frames[1].data[170]);
    EXPECT_EQ(5u, U32(frames[1].data, 200 + 12)) << "not a key frame: the key frame id stays";
    // The time is that of the packet that closed the frame; the one that opened it had 2000.
    EXPECT_EQ(2040.0, frames[1].info.timestamp);

    EXPECT_EQ(1, frames[2].code) << "media type of the packet";
    EXPECT_EQ(8u, U32(frames[2].data, 20 + 30 + 12)) << "other media carry their own frame id";
}
