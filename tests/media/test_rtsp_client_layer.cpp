// The RTSP/RTP client layer on its own: scheduler, MD5 and authentication (OpenSSL as the MD5
// oracle), URLs, SDP, payload formats, reordering and RTCP.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_rtsp_server.h"
#include "media/rtsp/md5.h"
#include "media/rtsp/media_session.h"
#include "media/rtsp/rtp_source.h"
#include "media/rtsp/rtsp_client.h"
#include "media/rtsp/usage_environment.h"
#include "tests/support/capture_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// EVP_Digest reports the digest length in n, 16 bytes for MD5, and each byte becomes two
// lower-case hex digits. The leading zero of %02x matters, because without it a byte such as 0x0a
// would shorten the string and no comparison could match.
std::string OpenSslMd5(const std::string& s) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        hex += b;
    }
    return hex;
}

// gtest builds a new fixture object for each test, so no scheduler, pending task or environment
// carries over from one TEST_F to the next.
class Env : public ::testing::Test {
  protected:
    void SetUp() override {
        sched_ = BasicTaskScheduler::createNew(10000);
        env_ = BasicUsageEnvironment::createNew(*sched_);
    }
    // The environment was created on *sched_, so it is given up while the scheduler still exists.
    // Tests close their own sinks and sessions before they return, since both were created on
    // env_.
    void TearDown() override {
        env_->reclaim();
        delete sched_;
    }
    // Runs the loop for about ms milliseconds.
    void Spin(int ms) {
        // The milliseconds are widened before the multiplication and compared in microseconds:
        // Spin(60) runs until 60000 us have passed. The clock is read between steps, so the last
        // step can overrun the end a little.
        const int64_t end = MonotonicUs() + int64_t(ms) * 1000;
        while (MonotonicUs() < end) sched_->singleStep(5000);
    }
    BasicTaskScheduler* sched_ = nullptr;
    UsageEnvironment* env_ = nullptr;
};

TEST_F(Env, DelayedTasksAndTheWatchedByte) {
    std::atomic<char> watch{0};
    int runs = 0;
    // Neither lambda captures anything, so both convert to plain function pointers; their state
    // travels through the void* argument instead.
    auto set = [](void* p) { static_cast<std::atomic<char>*>(p)->store(1); };
    auto count = [](void* p) { ++*static_cast<int*>(p); };
    TaskToken never = sched_->scheduleDelayedTask(20000, count, &runs);
    // The token is taken back before the loop has run, and the call also clears the caller's
    // variable. If the task stayed queued it would fire at 20 ms, well before the byte is set at
    // 50 ms, and runs would end at 2.
    sched_->unscheduleDelayedTask(never);
    EXPECT_EQ(never, nullptr);
    TaskToken once = sched_->scheduleDelayedTask(10000, count, &runs);
    sched_->scheduleDelayedTask(50000, set, &watch);
    const int64_t t0 = MonotonicUs();
    sched_->doEventLoop(&watch);
    const int64_t took = MonotonicUs() - t0;
    EXPECT_GE(took, 50000);
    EXPECT_LT(took, 500000) << "the loop ends soon after the watched byte is set";
    EXPECT_EQ(runs, 1);
    // The variable still holds the old token, since running the task cannot clear the caller's
    // copy. The call therefore has to cope with a token whose task is gone.
    sched_->unscheduleDelayedTask(once);  // after it ran: harmless
    EXPECT_EQ(runs, 1);
    // A continue function that says stop ends the loop at once.
    watch = 0;
    // Both remaining tasks have run by now, so nothing is left to set the byte. If the continue
    // function were ignored, this call would hang instead of failing an expectation.
    sched_->doEventLoop(
        &watch, [](void*) { return false; }, nullptr);
}

TEST(Md5, MatchesOpenSsl) {
    // The lengths sit around MD5's padding, which adds one byte and an 8-byte length to fill
    // 64-byte blocks. 55 + 1 + 8 = 64 still fits one block, while 56 needs a second; 63, 64 and 65
    // straddle the block edge, and 1000 spans many blocks.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 1000}) {
        std::string s;
        for (size_t i = 0; i < len; ++i) s += char('a' + i % 26);
        EXPECT_EQ(Md5::hex(s), OpenSslMd5(s)) << len;
    }
}

// Returns the value of name=value from an Authorization header, without quotes, or an empty string
// when the name is absent. The search is a plain substring match, so a name that is the tail of
// another one (nonce in cnonce) may hit the wrong place; the names asked for below do not have
// this problem.
std::string Param(const std::string& header, const std::string& name) {
    const size_t at = header.find(name + "=");
    if (at == std::string::npos) return "";
    size_t v = at + name.size() + 1;
    if (header[v] == '"') return header.substr(v + 1, header.find('"', v + 1) - v - 1);
    // For an unquoted value at the very end, find_first_of gives npos; the count is then huge and
    // substr cuts it at the end of the string.
    return header.substr(v, header.find_first_of(", ", v) - v);
}

TEST(Authenticator, AnswersChallenges) {
    // The password contains a colon, the character that also separates the fields of the hashed
    // text, so it has to go into the hash unchanged.
    Authenticator a("viewer", "pa:ss");
    EXPECT_EQ(a.authorizationFor("DESCRIBE", "rtsp://h/x"), "") << "nothing is sent before the server asks";

    // Both offered: Digest is taken.
    ASSERT_TRUE(a.takeChallenge({"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"abc123\""}));
    EXPECT_TRUE(a.isDigest());
    std::string h = a.authorizationFor("DESCRIBE", "rtsp://h/x");
    // ha1 covers user, realm and password, and is reused below because the second challenge names
    // the same realm. ha2 covers method and URL, so it must be computed again for PLAY.
    const std::string ha1 = OpenSslMd5("viewer:cam:pa:ss"), ha2 = OpenSslMd5("DESCRIBE:rtsp://h/x");
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(h.rfind("Digest ", 0), 0u);
    // Without qop the response is MD5(ha1:nonce:ha2), with no counter and no client nonce.
    EXPECT_EQ(Param(h, "response"), OpenSslMd5(ha1 + ":abc123:" + ha2));
    EXPECT_EQ(Param(h, "uri"), "rtsp://h/x");
    EXPECT_EQ(Param(h, "username"), "viewer");

    // qop=auth: nonce count and client nonce go into the response.
    ASSERT_TRUE(
        a.takeChallenge({"Digest realm=\"cam\", nonce=\"n2\", qop=\"auth,auth-int\", opaque=\"op\""}));
    h = a.authorizationFor("PLAY", "rtsp://h/x/");
    // The client nonce is chosen by the authenticator, so the expected response can be computed
    // only after reading it back from the header.
    const std::string cnonce = Param(h, "cnonce");
    EXPECT_FALSE(cnonce.empty());
    // This is the first answer given under nonce n2, hence a count of 1, written as eight hex
    // digits.
    EXPECT_EQ(Param(h, "nc"), "00000001");
    EXPECT_EQ(Param(h, "opaque"), "op");
    // With qop the hashed text is ha1:nonce:nc:cnonce:auth:ha2. The server offered
    // "auth,auth-int", and plain auth has to be the one picked.
    EXPECT_EQ(Param(h, "response"),
              OpenSslMd5(ha1 + ":n2:00000001:" + cnonce + ":auth:" + OpenSslMd5("PLAY:rtsp://h/x/")));

    // Basic alone.
    Authenticator b("user", "pass");
    ASSERT_TRUE(b.takeChallenge({"Basic realm=\"x\""}));
    // Basic is the Base64 form of user, colon and password, so unlike Digest it depends on neither
    // the method nor the URL.
    EXPECT_EQ(b.authorizationFor("DESCRIBE", "rtsp://h/x"), "Basic dXNlcjpwYXNz");
    // An algorithm other than MD5 cannot be answered.
    Authenticator c("user", "pass");
    EXPECT_FALSE(c.takeChallenge({"Digest realm=\"x\", nonce=\"n\", algorithm=SHA-256"}));
}

TEST(RtspUrls, ParseResolveAndDisplay) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* user;
        const char* pass;
        const char* clean;
    } cases[] = {
        {"rtsp://u:p@10.0.0.1:8554/a/b", true, "10.0.0.1", 8554, "u", "p", "rtsp://10.0.0.1:8554/a/b"},
        {"rtsp://cam/live", true, "cam", 554, "", "", "rtsp://cam/live"},
        {"RTSP://cam:99", true, "cam", 99, "", "", "rtsp://cam:99"},
        {"rtsp://admin@cam/x", true, "cam", 554, "admin", "", "rtsp://cam/x"},
        {"http://cam/x", false, "", 0, "", "", ""},
        {"rtsp://cam:0/x", false, "", 0, "", "", ""},
        {"rtsp://cam:70000/x", false, "", 0, "", "", ""},
        {"rtsp:///x", false, "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        RtspUrl u;
        // The rows expect a missing port to become 554, ports 0 and 70000 and an empty host to be
        // refused, and the scheme to match in either case but come out in lower case. A default
        // port is not written into the clean URL.
        ASSERT_EQ(parseRTSPURL(c.url, u), c.ok);
        // A refused URL is checked for its result alone; the contents of u are left open.
        if (!c.ok) continue;
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.username, c.user);
        EXPECT_EQ(u.password, c.pass);
        EXPECT_EQ(u.withoutCredentials, c.clean);
        EXPECT_EQ(urlForDisplay(c.url), c.clean);
    }
    // An empty control and "*" both mean the base URL itself. A leading slash does not restart at
    // the host root as it would in ordinary URL resolution: "/track1" is still put below /base/. A
    // full rtsp URL replaces the base.
    const std::pair<std::string, std::string> controls[] = {
        {"", "rtsp://h/base/"},
        {"*", "rtsp://h/base/"},
        {"track1", "rtsp://h/base/track1"},
        {"/track1", "rtsp://h/base/track1"},
        {"rtsp://o/t", "rtsp://o/t"},
    };
    for (const auto& [control, want] : controls)
        EXPECT_EQ(resolveControlUrl("rtsp://h/base/", control), want);
    // A base without a trailing slash gets one inserted; its last segment is kept and not
    // replaced.
    EXPECT_EQ(resolveControlUrl("rtsp://h/base", "stream=0"), "rtsp://h/base/stream=0");
}

TEST_F(Env, SdpToSubsessions) {
    // Lines ahead of the first m= describe the session, later ones the media line above them. The
    // first a=control is thus the session's, and the session's c= address serves the media
    // sections that bring none of their own.
    const char* sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session streamed\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "a=control:rtsp://h/s/\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;profile-level-id=42c01e;sprop-parameter-sets=Z0LAHtkA,aM48gA==\r\n"
        "a=control:stream=0\r\na=framerate:25.000000\r\na=x-dimensions:704,576\r\n"
        "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\n"
        "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1408;SizeLength=13;IndexLength=3\r\n"
        "a=control:stream=1\r\n"
        "m=audio 5004 RTP/AVP 8\r\nc=IN IP4 239.1.2.3/16\r\na=control:stream=2\r\n"
        "m=text 0 RTP/AVP 98\r\n";
    MediaSession* s = MediaSession::createNew(*env_, sdp);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->controlPath(), "rtsp://h/s/");
    // The text section counts too, although its payload type 98 has no rtpmap.
    ASSERT_EQ(s->subsessions().size(), 4u);
    MediaSubsession& v = *s->subsessions()[0];
    EXPECT_STREQ(v.mediumName(), "video");
    EXPECT_STREQ(v.codecName(), "H264");
    EXPECT_EQ(v.rtpTimestampFrequency(), 90000u);
    EXPECT_EQ(v.videoWidth(), 704);
    EXPECT_EQ(v.videoHeight(), 576);
    EXPECT_EQ(v.videoFPS(), 25u);
    EXPECT_STREQ(v.controlPath(), "stream=0");
    // A parameter missing from the fmtp line reads as an empty string, not as null; EXPECT_STREQ
    // tells the two apart.
    EXPECT_STREQ(v.fmtp_config(), "");
    EXPECT_STREQ(v.fmtp_spropparametersets(), "Z0LAHtkA,aM48gA==");
    EXPECT_STREQ(v.fmtp_spropvps(), "");
    EXPECT_STREQ(v.connectionEndpointName(), "0.0.0.0");
    MediaSubsession& a = *s->subsessions()[1];
    EXPECT_STREQ(a.codecName(), "MPEG4-GENERIC");
    EXPECT_EQ(a.rtpTimestampFrequency(), 16000u);
    EXPECT_STREQ(a.fmtp_config(), "1408");
    // The SDP spells it SizeLength, so the lookup has to work whatever the case of the name.
    EXPECT_STREQ(a.attrVal_str("sizelength"), "13");
    MediaSubsession& g = *s->subsessions()[2];
    EXPECT_STREQ(g.codecName(), "PCMA") << "static payload type 8 needs no rtpmap";
    EXPECT_EQ(g.rtpTimestampFrequency(), 8000u);
    // The "/16" after the multicast address is not part of the endpoint name.
    EXPECT_STREQ(g.connectionEndpointName(), "239.1.2.3");
    Medium::close(s);
    // Text that is no SDP gives no session at all, while a valid header without media lines gives
    // a session that is empty. Callers have to check for both.
    EXPECT_EQ(MediaSession::createNew(*env_, "hello"), nullptr);
    MediaSession* empty = MediaSession::createNew(*env_, "v=0\r\ns=x\r\n");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->hasSubsessions());
    Medium::close(empty);
}

// What one description can cost is bounded: media lines past the cap are not read (nor their
// attributes), and a description past the size cap makes no session.
TEST_F(Env, SdpMediaLinesAndSizeAreCapped) {
    const auto sdpOf = [](size_t lines, size_t padTo) {
        std::string sdp = "v=0\r\ns=x\r\n";
        for (size_t i = 0; i < lines; ++i)
            sdp += "m=audio 0 RTP/AVP 0\r\na=control:t" + std::to_string(i) + "\r\n";
        // "a=x:" and the line end take 6 bytes, so the result is exactly padTo long. With one
        // media line the text is 45 bytes, leaving padTo - 51 letters. padTo must be 0 or at least
        // 6 above the unpadded size, or the subtraction wraps.
        if (sdp.size() < padTo) sdp += "a=x:" + std::string(padTo - sdp.size() - 6, 'p') + "\r\n";
        return sdp;
    };
    // The limits come from the class, so the table follows when they change, within bounds: the
    // 1000-line text is 36900 bytes and must stay under the size cap, and the line cap must not
    // exceed 1000.
    const size_t cap = MediaSession::kMaxMediaLines, bytes = MediaSession::kMaxSdpBytes;
    struct Case {
        const char* name;
        std::string sdp;
        size_t want;  // subsessions; 0: no session
    } cases[] = {
        {"at the line cap", sdpOf(cap, 0), cap},
        {"1000 media lines", sdpOf(1000, 0), cap},
        {"exactly the size cap", sdpOf(1, bytes), 1},
        {"one byte past the size cap", sdpOf(1, bytes + 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaSession* s = MediaSession::createNew(*env_, c.sdp.c_str());
        if (c.want == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->subsessions().size(), c.want);
        // The last kept line must still have its own control path. If attributes of skipped lines
        // were still read, they would land on it, and the 1000-line case would end with t999.
        EXPECT_STREQ(s->subsessions().back()->controlPath(), ("t" + std::to_string(c.want - 1)).c_str());
        Medium::close(s);
    }
}

// a=framerate out of range (it was cast to unsigned, undefined for a negative or huge value):
// clamped to the stream record's int32 field, 0 for what is no frame rate.
TEST_F(Env, SdpFrameRateIsClampedToItsField) {
    // Fractions are cut, not rounded (29.97 gives 29). 4294967296 is 2^32, which would become 0 if
    // it wrapped to 32 bits but has to clamp. Infinity counts as no frame rate and gives 0, unlike
    // the finite 1e300. Leading blanks and trailing text are tolerated.
    const std::pair<const char*, unsigned> cases[] = {
        {"25", 25},
        {"29.97", 29},
        {"-5", 0},
        {"-0.5", 0},
        {"1e300", 2147483647},
        {"4294967296", 2147483647},
        {"2147483647", 2147483647},
        {"nan", 0},
        {"inf", 0},
        {"-inf", 0},
        {"abc", 0},
        {"", 0},
        {" 12fps", 12},
    };
    for (const auto& [value, want] : cases) {
        const std::string sdp = std::string(
                                    "v=0\r\ns=x\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                    "a=framerate:") +
                                value + "\r\n";
        MediaSession* s = MediaSession::createNew(*env_, sdp.c_str());
        ASSERT_NE(s, nullptr) << value;
        ASSERT_EQ(s->subsessions().size(), 1u);
        EXPECT_EQ(s->subsessions()[0]->videoFPS(), want) << value;
        EXPECT_LE(s->subsessions()[0]->videoFPS(), unsigned(INT32_MAX)) << value;
        Medium::close(s);
    }
}

// a=x-dimensions gives the picture size that the pull copies into the stream record; when
// either value is outside 1..65535 (or no number) the whole attribute is ignored, instead of
// wrapping to 16 bits: width and height stay as they were (an earlier attribute's, or 0).
TEST_F(Env, SdpDimensionsOutsideTheirRangeAreIgnored) {
    // The bad values are picked to look valid after wrapping: 65537 would become 1 in 16 bits, and
    // -18446744073709551615 becomes 1 in unsigned 64-bit arithmetic. Rows with a line break inside
    // the value add a second attribute line, to show that a bad one leaves the earlier size alone
    // and a good one replaces it.
    struct Case {
        const char* value;
        unsigned short width, height;
    } cases[] = {
        {"1920,1080", 1920, 1080},
        {" 704, 576", 704, 576},
        {"1,65535", 1, 65535},
        {"0,0", 0, 0},
        {"65536,65537", 0, 0},
        {"99999999999,-99999999999", 0, 0},
        {"-1,-18446744073709551615", 0, 0},
        {"1280,65536", 0, 0},
        {"0,720", 0, 0},
        {"-1280,720", 0, 0},
        {"1280,tall", 0, 0},
        {"wide,720", 0, 0},
        {"640,480\r\na=x-dimensions:1280,65536", 640, 480},
        {"640,480\r\na=x-dimensions:99999,720", 640, 480},
        {"640,480\r\na=x-dimensions:1280,720", 1280, 720},
        {"wide,tall", 0, 0},
        {"1920", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string sdp = std::string(
                                    "v=0\r\ns=x\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                    "a=x-dimensions:") +
                                c.value + "\r\n";
        MediaSession* s = MediaSession::createNew(*env_, sdp.c_str());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->subsessions().size(), 1u);
        EXPECT_EQ(s->subsessions()[0]->videoWidth(), c.width);
        EXPECT_EQ(s->subsessions()[0]->videoHeight(), c.height);
        Medium::close(s);
    }
}

TEST(ConfigStr, HexDecoding) {
    const std::pair<const char*, Bytes> cases[] = {
        {"1408", {0x14, 0x08}}, {"AbCd", {0xab, 0xcd}}, {"", {}}, {"141", {}}, {"zz", {}}};
    for (const auto& [text, want] : cases) {
        // Starts at a value no case expects, so a decoder that leaves the count untouched on bad
        // input is noticed.
        unsigned n = 99;
        unsigned char* b = parseGeneralConfigStr(text, n);
        EXPECT_EQ(Bytes(b, b + n), want) << text;
        // Null comes back exactly when there are no bytes: for empty text, an odd number of digits
        // or a character that is not hex. Bad input gives no partial result.
        EXPECT_EQ(b == nullptr, want.empty());
        // The caller owns the array; delete[] accepts the null of the empty cases.
        delete[] b;
    }
}

TEST(SPropParameterSets, Base64EntriesSeparatedByCommas) {
    // Blanks around an entry are trimmed and entries without content are skipped, so they leave no
    // empty parameter set in the list.
    const std::pair<const char*, std::vector<Bytes>> cases[] = {
        {"Z0LAHtkA,aM48gA==", {{0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00}, {0x68, 0xce, 0x3c, 0x80}}},
        {" Z0LAHtkA , ,aM48gA== ", {{0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00}, {0x68, 0xce, 0x3c, 0x80}}},
        {"RAHBcrRiQA==", {{0x44, 0x01, 0xc1, 0x72, 0xb4, 0x62, 0x40}}},
        {"", {}},
        {",,", {}},
        {"====", {}},  // decodes to nothing
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parseSPropParameterSets(text), want) << text;
    EXPECT_TRUE(parseSPropParameterSets(nullptr).empty());
}

// The default SSRC makes all packets of a test come from one source unless it asks otherwise.
Bytes Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const Bytes& payload, uint32_t ssrc = 0x11223344) {
    return rtsp_test::FakeRtspServer::Rtp(pt, seq, ts, false, payload, ssrc);
}

// Payloads and frames need not pair up: an aggregation packet yields several frames, and several
// fragments yield one.
struct DepacketCase {
    const char* name;
    const char* codec;
    std::vector<Bytes> payloads;  // one RTP packet each, in sequence
    std::vector<Bytes> frames;
};

TEST_F(Env, PayloadFormats) {
    // In FU-A, 0x7c supplies the upper bits (0x60) and 0x85 is the start flag plus type 5, giving
    // the rebuilt header 0x65; 0x45 carries the end flag. In H.265, 0x93 is start plus type 19,
    // and 19 << 1 = 0x26. Aggregates hold 16-bit sizes before each unit: in the truncated one, 9
    // bytes are announced and 1 is left, so that unit is dropped.
    const DepacketCase cases[] = {
        {"h264 single", "H264", {{0x65, 1, 2}}, {{0x65, 1, 2}}},
        {"h264 STAP-A", "H264", {{0x18, 0, 2, 0x67, 9, 0, 3, 0x68, 8, 7}}, {{0x67, 9}, {0x68, 8, 7}}},
        {"h264 FU-A", "H264", {{0x7c, 0x85, 1}, {0x7c, 0x05, 2}, {0x7c, 0x45, 3}}, {{0x65, 1, 2, 3}}},
        {"h264 FU-A without start, then single",
         "H264",
         {{0x7c, 0x05, 2}, {0x7c, 0x45, 3}, {0x41, 5}},
         {{0x41, 5}}},
        {"h264 truncated STAP-A keeps the whole units", "H264", {{0x18, 0, 1, 0x09, 0, 9, 1}}, {{0x09}}},
        {"h265 AP", "H265", {{0x60, 1, 0, 2, 0x40, 1, 0, 3, 0x42, 1, 7}}, {{0x40, 1}, {0x42, 1, 7}}},
        {"h265 FU", "H265", {{0x62, 1, 0x93, 1}, {0x62, 1, 0x53, 2}}, {{0x26, 1, 1, 2}}},
        {"pcma one frame per packet", "PCMA", {{0xd5, 0xd5, 0xd5}, {0x55}}, {{0xd5, 0xd5, 0xd5}, {0x55}}},
    };
    for (const DepacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sdp =
            std::string("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 ") + c.codec + "/90000\r\n";
        MediaSession* s = MediaSession::createNew(*env_, sdp.c_str());
        MediaSubsession& sub = *s->subsessions()[0];
        ASSERT_TRUE(sub.initiate());
        CaptureSink* sink = new CaptureSink(*env_);
        sink->startPlaying(*sub.readSource(), nullptr, nullptr);
        // Consecutive numbers leave no gap, so no packet has to wait for a missing one. The event
        // loop does not run in this test, so the frames must be delivered from within
        // handlePacket.
        uint16_t seq = 500;
        for (const Bytes& p : c.payloads) {
            const Bytes pkt = Rtp(96, seq++, 1000, p);
            sub.rtpSource()->handlePacket(pkt.data(), pkt.size());
        }
        EXPECT_EQ(sink->frames, c.frames);
        // The sink is still playing from a source that belongs to the session, so it is closed
        // first. The other tests keep the same order.
        Medium::close(sink);
        Medium::close(s);
    }
}

TEST_F(Env, FragmentLostInTheMiddleDropsTheUnit) {
    MediaSession* s =
        MediaSession::createNew(*env_, "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n");
    MediaSubsession& sub = *s->subsessions()[0];
    ASSERT_TRUE(sub.initiate());
    // Must stay well below the Spin(60) further down, or the packets behind the gap would still be
    // held when the frames are checked.
    sub.rtpSource()->setPacketReorderingThresholdTime(20000);
    CaptureSink* sink = new CaptureSink(*env_);
    sink->startPlaying(*sub.readSource(), nullptr, nullptr);
    const std::pair<uint16_t, Bytes> pkts[] = {{10, {0x7c, 0x85, 1}}, {12, {0x7c, 0x45, 3}}, {13, {0x41, 7}}};
    for (const auto& [seq, payload] : pkts) {
        const Bytes p = Rtp(96, seq, 0, payload);
        sub.rtpSource()->handlePacket(p.data(), p.size());
    }
    Spin(60);  // packet 11 never comes: after the threshold 12 and 13 are released
    // Packet 10 starts a fragmented unit and 12 ends it. Joining them would give a damaged 65 01
    // 03, so the whole unit goes, and the complete unit in 13 must still come through.
    EXPECT_EQ(sink->frames, (std::vector<Bytes>{{0x41, 7}}));
    Medium::close(sink);
    Medium::close(s);
}

TEST_F(Env, AacAuHeadersAndTimes) {
    MediaSession* s = MediaSession::createNew(
        *env_,
        "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\n"
        "a=fmtp:97 mode=AAC-hbr;config=1408;sizelength=13;indexlength=3;indexdeltalength=3\r\n");
    MediaSubsession& sub = *s->subsessions()[0];
    ASSERT_TRUE(sub.initiate());
    CaptureSink* sink = new CaptureSink(*env_);
    sink->startPlaying(*sub.readSource(), nullptr, nullptr);
    // Two AU headers (32 bits): sizes 3 and 2, index 0 and delta 0.
    const Bytes payload = {0x00, 0x20, 0x00, 0x18, 0x00, 0x10, 0xa1, 0xa2, 0xa3, 0xb1, 0xb2};
    // Each 16-bit AU header holds 13 bits of size and 3 bits of index: 0x0018 >> 3 = 3 and 0x0010
    // >> 3 = 2, which splits the five data bytes into 3 and 2.
    const Bytes pkt = Rtp(97, 1, 16000, payload);
    sub.rtpSource()->handlePacket(pkt.data(), pkt.size());
    ASSERT_EQ(sink->frames, (std::vector<Bytes>{{0xa1, 0xa2, 0xa3}, {0xb1, 0xb2}}));
    const double t0 = sink->times[0].tv_sec + sink->times[0].tv_usec / 1e6;
    const double t1 = sink->times[1].tv_sec + sink->times[1].tv_usec / 1e6;
    // The packet has one RTP timestamp for both units, so the second time is derived: one AAC
    // frame is 1024 samples, or 0.064 s at 16000 Hz. The tolerance covers rounding to whole
    // microseconds.
    EXPECT_NEAR(t1 - t0, 1024.0 / 16000, 2e-6);
    // An AU header that claims more bytes than the packet holds is dropped.
    const Bytes bad = Rtp(97, 2, 17024, {0x00, 0x10, 0x01, 0x00, 0xc1});
    // The header 0x0100 >> 3 claims 32 bytes where one follows.
    sub.rtpSource()->handlePacket(bad.data(), bad.size());
    EXPECT_EQ(sink->frames.size(), 2u);
    Medium::close(sink);
    Medium::close(s);
}

TEST(Reorder, ReleasesInSequenceOrAfterTheThreshold) {
    ReorderBuffer rb;
    rb.setThresholdUs(1000);
    ReorderBuffer::Packet p;
    // Drains whatever may be released at the given time. Time is a plain number here, so the test
    // needs no sleeping and the thresholds are exact.
    auto seqs = [&](int64_t now) {
        std::vector<int> out;
        while (rb.pop(now, p)) out.push_back(p.seq);
        return out;
    };
    const uint8_t x = 0;
    rb.insert(65534, 0, &x, 1);
    rb.insert(0, 0, &x, 1);  // 65535 missing (wraps)
    rb.insert(65535, 10, &x, 1);
    // Order is judged modulo 65536, so 0 comes after 65535 and not before 65534.
    EXPECT_EQ(seqs(10), (std::vector<int>{65534, 65535, 0}));
    rb.insert(0, 20, &x, 1);  // duplicate of a released one: dropped
    rb.insert(3, 20, &x, 1);  // 1 and 2 missing
    EXPECT_TRUE(seqs(500).empty());
    // Packet 3 arrived at 20 and the threshold is 1000, so it is due at 1020. At 500 it was still
    // held back, and at exactly 1020 it goes out although 1 and 2 never came.
    EXPECT_EQ(rb.nextReleaseUs(), 1020);
    EXPECT_EQ(seqs(1020), (std::vector<int>{3}));
    rb.insert(2, 1030, &x, 1);  // older than what was released: dropped
    EXPECT_TRUE(rb.empty());
}

TEST_F(Env, RtpHeaderFieldsAndRtcp) {
    MediaSession* s = MediaSession::createNew(*env_, "v=0\r\nm=audio 0 RTP/AVP 0\r\n");
    MediaSubsession& sub = *s->subsessions()[0];
    ASSERT_TRUE(sub.initiate());
    CaptureSink* sink = new CaptureSink(*env_);
    sink->startPlaying(*sub.readSource(), nullptr, nullptr);
    // CSRC count 1, extension of one word, two bytes of padding.
    Bytes pkt = {0xb1, 0x00, 0,    1,    0, 0, 0x1f, 0x40, 0, 0, 0,    9,    0xaa, 0xaa,
                 0xaa, 0xaa, 0xbe, 0xde, 0, 1, 1,    2,    3, 4, 0x7f, 0x7e, 0,    2};
    // The payload is what remains of 28 bytes after the 12-byte header, 4 bytes of CSRC, 8 of
    // extension and 2 of padding: 7f 7e. The last byte gives the padding length and counts itself.
    sub.rtpSource()->handlePacket(pkt.data(), pkt.size());
    // Payload type 96 is not the 0 this media line announced, so the packet must produce no frame.
    const Bytes otherPt = Rtp(96, 2, 0, {1, 2});
    sub.rtpSource()->handlePacket(otherPt.data(), otherPt.size());
    ASSERT_EQ(sink->frames, (std::vector<Bytes>{{0x7f, 0x7e}}));

    // A sender report of the stream's SSRC maps RTP time 8000 to NTP 3208988800.5 (Unix 1e9 + 0.5 s).
    const Bytes sr = {0x80, 200, 0, 6, 0,    0,    0, 9, 0xbf, 0x45, 0x48, 0x80, 0x80, 0,
                      0,    0,   0, 0, 0x1f, 0x40, 0, 0, 0,    1,    0,    0,    0,    1};
    sub.rtcpInstance()->handlePacket(sr.data(), sr.size());
    EXPECT_TRUE(sub.rtpSource()->hasBeenSynchronizedUsingRTCP());
    // RTP time 16000 is 8000 ticks past the report's 8000, one second at 8000 Hz, hence
    // 1000000001.5.
    const timeval t = sub.rtpSource()->presentationTimeOf(16000);
    EXPECT_EQ(t.tv_sec, 1000000001);
    EXPECT_NEAR(t.tv_usec, 500000, 1);

    // The receiver report names the source and the highest sequence number; SDES is padded.
    const Bytes rr = sub.rtcpInstance()->buildReport();
    // A receiver report with one block takes 8 + 24 = 32 bytes, so the SDES packet starts at
    // offset 32 and its type is at 33.
    ASSERT_GE(rr.size(), 32u + 12u);
    EXPECT_EQ(rr[0], 0x81);
    EXPECT_EQ(rr[1], 201);
    EXPECT_EQ(Bytes(rr.begin() + 8, rr.begin() + 12), (Bytes{0, 0, 0, 9}));
    // The extended highest sequence number: no wraps in the upper half, and 1, from the accepted
    // packet, in the lower half.
    EXPECT_EQ(Bytes(rr.begin() + 16, rr.begin() + 20), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(rr[33], 202);
    EXPECT_EQ(rr.size() % 4, 0u);

    // BYE of the stream's SSRC reaches the handler from a task; a foreign SSRC does not.
    int byes = 0;
    sub.rtcpInstance()->setByeHandler([](void* p) { ++*static_cast<int*>(p); }, &byes, true);
    const Bytes foreign = {0x81, 203, 0, 1, 0, 0, 0, 8};
    const Bytes ours = {0x81, 203, 0, 1, 0, 0, 0, 9};
    sub.rtcpInstance()->handlePacket(foreign.data(), foreign.size());
    // Lets the loop run before the check; without it a handler wrongly queued for the foreign SSRC
    // would go unnoticed.
    Spin(20);
    EXPECT_EQ(byes, 0);
    sub.rtcpInstance()->handlePacket(ours.data(), ours.size());
    // Still 0 right after the packet: the handler is queued for the loop and does not run inside
    // handlePacket.
    EXPECT_EQ(byes, 0);
    Spin(20);
    EXPECT_EQ(byes, 1);
    Medium::close(sink);
    Medium::close(s);
}

}  // namespace
