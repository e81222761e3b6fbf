// The pull and the manager against a scripted RTSP server on 127.0.0.1: URL forms, answers
// matched by CSeq, pauses between attempts, an SDP that makes no session reported as a refused
// DESCRIBE is, one sink per medium, descriptors of an SDP with many media lines, the watchdog on
// a silent stream, the record ahead of early media, and stopping during a response wait.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <netsdk/event_codes.h>
#include <netsdk/result_codes.h>

#include "fake_rtsp_server.h"
#include "media/rtsp/media_session.h"
#include "media/rtsp_manager.h"
#include "rtsp_test_support.h"

using namespace rtsp_test;
using Req = FakeRtspServer::Request;
using Rep = FakeRtspServer::Reply;

namespace {

std::string Sdp(const std::string& media) {
    return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=fake\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n" +
           media;
}
const std::string kVideo = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
const std::string kAudio = "m=audio 0 RTP/AVP 8\r\na=control:track2\r\n";

std::string SetupOk(const Req& r, int channel) {
    return FakeRtspServer::Answer(
        r.cseq, 200,
        "Session: 12345678;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" +
            std::to_string(channel) + "-" + std::to_string(channel + 1) + "\r\n");
}

// True once the server received a request of the method.
std::function<bool(const std::vector<Req>&)> HasRequest(const std::string& method) {
    return [method](const std::vector<Req>& v) {
        for (const auto& r : v)
            if (r.method == method) return true;
        return false;
    };
}

TEST(RtspManager, UrlFormsReachTheServer) {
    FakeRtspServer srv(
        [](const Req& r) { return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 404)); });
    CRtspObjectList manager;
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(srv.port());
    struct Case {
        const char* name;
        std::function<REALPLAY_HANDLE()> open;
        std::string url;
    } cases[] = {
        {"main stream",
         [&] { return manager.OpenStream(0, "127.0.0.1", "", "", 1, srv.port(), nullptr, nullptr); },
         base + "/mpeg4"},
        {"sub stream",
         [&] { return manager.OpenStream(1, "127.0.0.1", "", "", 0, srv.port(), nullptr, nullptr); },
         base + "/mpeg4cif"},
        {"main multicast",
         [&] { return manager.OpenStream(0, "127.0.0.1", "", "", 2, srv.port(), nullptr, nullptr); },
         base + "/mcast1"},
        {"sub multicast",
         [&] { return manager.OpenStream(1, "127.0.0.1", "", "", 2, srv.port(), nullptr, nullptr); },
         base + "/mcast2"},
        {"ex video1",
         [&] { return manager.OpenStreamEx("127.0.0.1", "", "", nullptr, 0, srv.port(), 2, nullptr); },
         base + "/video1"},
        {"ex video2",
         [&] { return manager.OpenStreamEx("127.0.0.1", "", "", nullptr, 1, srv.port(), 0, nullptr); },
         base + "/video2"},
        {"ex audio",
         [&] { return manager.OpenStreamEx("127.0.0.1", "", "", nullptr, 2, srv.port(), 0, nullptr); },
         base + "/audio"},
        {"ex other",
         [&] { return manager.OpenStreamEx("127.0.0.1", "", "", nullptr, 3, srv.port(), 0, nullptr); }, base},
        {"url", [&] { return manager.OpenUrl((base + "/any/path").c_str(), "", "", 1, nullptr, nullptr); },
         base + "/any/path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const REALPLAY_HANDLE h = c.open();
        ASSERT_GT(h, 0);
        ASSERT_NE(manager.FindStream(h), nullptr);
        EXPECT_EQ(manager.FindStreamByUrl(c.url.c_str()), manager.FindStream(h));
        EXPECT_TRUE(srv.WaitFor(
            [&](const std::vector<Req>& v) {
                for (const auto& r : v)
                    if (r.method == "DESCRIBE" && r.url == c.url) return true;
                return false;
            },
            2000));
        EXPECT_EQ(manager.SetStreamValueA(h, 7), 0);
        EXPECT_EQ(manager.CloseStream(h), 0);
        EXPECT_EQ(manager.CloseStream(h), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
        EXPECT_EQ(manager.SetStreamValueB(h, 7), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    }
    EXPECT_EQ(manager.OpenStream(2, "127.0.0.1", "", "", 0, srv.port(), nullptr, nullptr), -2);
    EXPECT_EQ(manager.FindStreamByUrl("rtsp://nowhere"), nullptr);
}

TEST(RtspManager, WatchdogRuleForOnePull) {
    struct Case {
        const char* name;
        uint64_t last;
        char flag;
        uint64_t now;
        uint64_t wantLast;
        char wantFlag;
    } cases[] = {
        {"never written", 0, 0, 100000, 0, 0},
        {"exactly 6000 ms", 10000, 0, 16000, 10000, 0},
        {"6001 ms: flagged once", 10000, 0, 16001, 16001, 1},
        {"6.1 s while streaming", 10000, 0, 16100, 16100, 1},
        {"already asked, thread ended: left alone", 10000, 1, 30000, 10000, 1},
        {"time newer than the reading", 20000, 0, 10000, 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRtspPullClass pull(nullptr, "rtsp://127.0.0.1:1/x", "", "", 0);
        pull.SetLastActivity(c.last);
        pull.SetStopFlag(c.flag);
        CRtspObjectList::CheckPull(pull, c.now);
        EXPECT_EQ(pull.GetLastActivity(), c.wantLast);
        EXPECT_EQ(pull.GetStopFlag(), c.wantFlag);
    }
}

TEST(RtspPull, LateSetupAnswerIsNotTakenForTheNextCommand) {
    // The first SETUP is answered 700 ms late, inside the wait of the second, which is never
    // answered: neither succeeds, so no PLAY may follow.
    FakeRtspServer srv([](const Req& r) {
        if (r.method == "DESCRIBE")
            return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200, "", Sdp(kVideo + kAudio)));
        if (r.method == "SETUP" && r.url.find("track1") != std::string::npos)
            return FakeRtspServer::Send(SetupOk(r, 0), 700);
        if (r.method == "SETUP") return FakeRtspServer::Silence();
        return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200));
    });
    CRtspObjectList manager;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
    const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 1, nullptr, nullptr);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(srv.WaitFor(
        [](const std::vector<Req>& v) {
            int d = 0;
            for (auto& r : v) d += r.method == "DESCRIBE";
            return d >= 2;
        },
        4000));
    EXPECT_EQ(manager.CloseStream(h), 0);
    EXPECT_TRUE(srv.Requests("PLAY").empty());
    const auto describes = srv.Requests("DESCRIBE");
    // 500 ms per unanswered SETUP, then the 300 ms pause before the next attempt.
    EXPECT_GE(describes[1].atMs - describes[0].atMs, 1250);
    // Both SETUPs went out on one connection, the second after the first one's wait.
    const auto setups = srv.Requests("SETUP");
    ASSERT_GE(setups.size(), 2u);
    EXPECT_EQ(setups[0].conn, setups[1].conn);
    EXPECT_GE(setups[1].atMs - setups[0].atMs, 450);
}

TEST(RtspPull, NoUsableSubsessionPausesBetweenAttempts) {
    FakeRtspServer srv([](const Req& r) {
        const std::string media = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h.264/90000\r\na=control:track1\r\n";
        return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200, "", Sdp(media)));
    });
    CRtspObjectList manager;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
    const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 0, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(manager.CloseStream(h), 0);
    const auto describes = srv.Requests("DESCRIBE");
    EXPECT_GE(describes.size(), 2u);
    EXPECT_LE(describes.size(), 5u);
    EXPECT_TRUE(srv.Requests("SETUP").empty()) << "an unsupported codec name is skipped";
}

// An SDP that makes no session to play is treated as a refused DESCRIBE is: one notice 10001 per
// DESCRIBE, the same pause before the next one, and nothing set up or delivered.
TEST(RtspPull, SdpThatMakesNoSessionIsReportedAsAFailedDescribe) {
    std::string oversized = Sdp(kVideo + kAudio);
    oversized +=
        "a=x-pad:" + std::string(MediaSession::kMaxSdpBytes + 1 - oversized.size() - 10, 'p') + "\r\n";
    ASSERT_EQ(oversized.size(), MediaSession::kMaxSdpBytes + 1);
    std::string pastCap;
    for (size_t i = 0; i < MediaSession::kMaxMediaLines; ++i) pastCap += "m=application 0 RTP/AVP 107\r\n";
    struct Case {
        const char* name;
        int status;
        std::string sdp;
    } cases[] = {
        {"DESCRIBE refused", 404, ""},
        {"one byte past the size cap", 200, oversized},
        {"usable media only past the media-line cap", 200, Sdp(pastCap + kVideo + kAudio)},
        {"video in a codec the pull does not take", 200,
         Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\na=control:track1\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRtspServer srv([&](const Req& r) {
            if (r.method == "DESCRIBE")
                return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, c.status, "", c.sdp));
            return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200));
        });
        Collector col;
        Notices notices;
        CRtspObjectList manager;
        manager.SetNotifyCallback(&Notices::Callback, &notices);
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
        const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 1, &Collector::Callback, &col);
        const auto t0 = std::chrono::steady_clock::now();
        while (notices.Count() < 3 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(manager.CloseStream(h), 0);
        const auto describes = srv.Requests("DESCRIBE");
        std::lock_guard<std::mutex> l(notices.mu);
        EXPECT_GE(notices.got.size(), 3u);
        for (const auto& n : notices.got) EXPECT_EQ(n.first, NETSDK_EVENT_STREAM_FAILED);
        // Every DESCRIBE but one the close cut short was answered by its notice.
        EXPECT_LE(describes.size(), notices.got.size() + 1);
        for (size_t i = 1; i < describes.size(); ++i)
            EXPECT_GE(describes[i].atMs - describes[i - 1].atMs, 290) << "DESCRIBE " << i;
        EXPECT_TRUE(srv.Requests("SETUP").empty());
        EXPECT_TRUE(col.Items().empty());
    }
}

// The key picture the scripted streams send after PLAY: SPS, PPS, IDR as RTP packets.
std::vector<std::vector<uint8_t>> KeyPicturePackets() {
    const std::vector<std::vector<uint8_t>> nals = {
        {0x67, 0x42, 0xc0, 0x1e}, {0x68, 0xce, 0x3c, 0x80}, {0x65, 0x88, 0x84, 0x00}};
    std::vector<std::vector<uint8_t>> packets;
    uint16_t seq = 100;
    for (const auto& n : nals) packets.push_back(FakeRtspServer::Rtp(96, seq++, 9000, n[0] == 0x65, n));
    return packets;
}

// Pulls rtsp://127.0.0.1:port/live until a parameter record and a video unit came (at most 3 s).
std::vector<Delivery> PullRecordAndVideo(int port, int mode) {
    Collector col;
    CRtspObjectList manager;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
    const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", mode, &Collector::Callback, &col);
    EXPECT_TRUE(col.WaitFor(
        [](const std::vector<Delivery>& v) {
            return Collector::Count(v, STREAM_DATA_AV_PARAM) >= 1 &&
                   Collector::Count(v, STREAM_DATA_VIDEO) >= 1;
        },
        3000));
    EXPECT_EQ(manager.CloseStream(h), 0);
    for (const Delivery& d : col.Items()) EXPECT_EQ(d.user, &col);
    return col.Items();
}

// Streams H.264 over TCP: SPS, PPS, IDR after PLAY, then nothing.
struct SilentStream {
    std::atomic<int> plays{0};
    bool secondVideo = false;
    bool audio = true;
    Rep operator()(const Req& r) {
        if (r.method == "DESCRIBE") {
            std::string media = kVideo;
            if (secondVideo)
                media += "m=video 0 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\na=control:track3\r\n";
            if (audio) media += kAudio;
            return FakeRtspServer::Send(FakeRtspServer::Answer(
                r.cseq, 200, "Content-Base: rtsp://127.0.0.1:1/base/\r\n", Sdp(media)));
        }
        if (r.method == "SETUP") {
            const int ch = r.url.find("track1") != std::string::npos   ? 0
                           : r.url.find("track2") != std::string::npos ? 2
                                                                       : 4;
            return FakeRtspServer::Send(SetupOk(r, ch));
        }
        if (r.method == "PLAY") {
            ++plays;
            Rep rep = FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200, "Session: 12345678\r\n"));
            for (const auto& pkt : KeyPicturePackets())
                rep.after.push_back(FakeRtspServer::Interleaved(0, pkt));
            if (audio)
                rep.after.push_back(FakeRtspServer::Interleaved(
                    2, FakeRtspServer::Rtp(8, 7, 160, false, std::vector<uint8_t>(160, 0xd5), 0x99)));
            return rep;
        }
        return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200));
    }
};

TEST(RtspPull, OneSinkPerMediumAndControlUrlsFromContentBase) {
    SilentStream script;
    script.secondVideo = true;
    FakeRtspServer srv([&](const Req& r) { return script(r); });
    Collector col;
    CRtspObjectList manager;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
    const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 1, &Collector::Callback, &col);
    ASSERT_TRUE(col.WaitFor(
        [](const std::vector<Delivery>& v) {
            return Collector::Count(v, STREAM_DATA_VIDEO) >= 1 && Collector::Count(v, STREAM_DATA_AUDIO) >= 1;
        },
        3000));
    EXPECT_EQ(manager.CloseStream(h), 0);
    const auto setups = srv.Requests("SETUP");
    ASSERT_EQ(setups.size(), 2u) << "the second video subsession is not set up";
    EXPECT_EQ(setups[0].url, "rtsp://127.0.0.1:1/base/track1");
    EXPECT_EQ(setups[1].url, "rtsp://127.0.0.1:1/base/track2");
    EXPECT_NE(setups[1].raw.find("Session: 12345678"), std::string::npos);
    const auto plays = srv.Requests("PLAY");
    ASSERT_FALSE(plays.empty());
    EXPECT_EQ(plays[0].url, "rtsp://127.0.0.1:1/base/");
    EXPECT_NE(plays[0].raw.find("Range: npt=0.000-"), std::string::npos);
    // The TEARDOWN goes out without waiting for an answer: the server may read it a little later.
    EXPECT_TRUE(srv.WaitFor(HasRequest("TEARDOWN"), 2000));
    const auto items = col.Items();
    const auto units =
        std::count_if(items.begin(), items.end(), [](auto& d) { return d.type == STREAM_DATA_VIDEO; });
    EXPECT_EQ(units, 1);
    for (const auto& d : items) {
        if (d.type == STREAM_DATA_VIDEO) {
            EXPECT_EQ(d.key, 1);
            EXPECT_EQ(d.data.size(), 4u * 3 + 12);
        }
        if (d.type == STREAM_DATA_AUDIO) {
            EXPECT_EQ(d.data.size(), 160u);
        }
    }
}

// Descriptors the process holds now; when not even the listing can be opened, all of them.
size_t OpenDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return std::numeric_limits<size_t>::max();
    size_t n = 0;
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

// The soft descriptor limit of the process lowered for a scope (as a small device host has it).
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(soft, saved_.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

// A usable video and audio line first, then lines of every kind: more usable video and audio,
// a video codec the pull does not take, and media it has no sink for.
std::string ManyMediaLines(int lines) {
    std::string media = kVideo + kAudio;
    const char* more[] = {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", "m=audio 0 RTP/AVP 0\r\n",
                          "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n",
                          "m=application 0 RTP/AVP 107\r\n"};
    for (int i = 2; i < lines; ++i) media += more[i % 4];
    return Sdp(media);
}

// A pull of an SDP with many media lines opens sockets only for the video and audio subsession
// it uses; with the process at 1024 descriptors, another stream still connects and delivers.
TEST(RtspPull, ManyMediaLinesCostOnlyTheSubsessionsInUse) {
    const DescriptorLimit limit(1024);
    for (const int lines : {60, 1000}) {
        SCOPED_TRACE(std::to_string(lines) + " media lines");
        SilentStream hostileScript, normalScript;
        const std::string sdp = ManyMediaLines(lines);
        FakeRtspServer hostile([&](const Req& r) {
            if (r.method == "DESCRIBE")
                return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200, "", sdp));
            return hostileScript(r);
        });
        FakeRtspServer normal([&](const Req& r) { return normalScript(r); });
        const size_t before = OpenDescriptors();
        Collector hostileCol, normalCol;
        CRtspObjectList manager;
        const std::string base = "rtsp://127.0.0.1:";
        const REALPLAY_HANDLE h1 = manager.OpenUrl((base + std::to_string(hostile.port()) + "/live").c_str(),
                                                   "", "", 1, &Collector::Callback, &hostileCol);
        EXPECT_TRUE(hostileCol.WaitFor(
            [](const std::vector<Delivery>& v) { return Collector::Count(v, STREAM_DATA_AUDIO) >= 1; },
            5000));
        // The first video and audio subsession play.
        const auto setups = hostile.Requests("SETUP");
        ASSERT_EQ(setups.size(), 2u);
        EXPECT_NE(setups[0].url.find("track1"), std::string::npos);
        EXPECT_NE(setups[1].url.find("track2"), std::string::npos);
        // The manager's watchdog, two pulls, two server connections: a few descriptors, not two
        // per media line.
        EXPECT_LE(OpenDescriptors(), before + 16);
        const REALPLAY_HANDLE h2 = manager.OpenUrl((base + std::to_string(normal.port()) + "/live").c_str(),
                                                   "", "", 1, &Collector::Callback, &normalCol);
        EXPECT_TRUE(normalCol.WaitFor(
            [](const std::vector<Delivery>& v) {
                return Collector::Count(v, STREAM_DATA_AV_PARAM) >= 1 &&
                       Collector::Count(v, STREAM_DATA_VIDEO) >= 1;
            },
            5000));
        EXPECT_EQ(manager.CloseStream(h1), 0);
        EXPECT_EQ(manager.CloseStream(h2), 0);
    }
}

TEST(RtspPull, WatchdogRestartsASilentStream) {
    SilentStream script;
    FakeRtspServer srv([&](const Req& r) { return script(r); });
    Collector col;
    CRtspObjectList manager;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
    const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 1, &Collector::Callback, &col);
    ASSERT_TRUE(col.WaitFor(
        [](const std::vector<Delivery>& v) { return Collector::Count(v, STREAM_DATA_VIDEO) >= 1; }, 3000));
    const int64_t firstPlay = srv.Requests("PLAY")[0].atMs;
    // After more than 6 s without frames the watchdog ends the streaming loop; the pull tears
    // down and connects again.
    ASSERT_TRUE(srv.WaitFor(
        [](const std::vector<Req>& v) {
            int p = 0;
            for (auto& r : v) p += r.method == "PLAY";
            return p >= 2;
        },
        9000));
    const auto plays = srv.Requests("PLAY");
    EXPECT_GE(plays[1].atMs - firstPlay, 5900);
    EXPECT_LE(plays[1].atMs - firstPlay, 7500);
    EXPECT_NE(plays[0].conn, plays[1].conn);
    // The server logs the PLAY before it answers; the record follows once the answer is in.
    EXPECT_TRUE(col.WaitFor(
        [](const std::vector<Delivery>& v) { return Collector::Count(v, STREAM_DATA_AV_PARAM) >= 2; }, 3000));
    EXPECT_EQ(Collector::Count(col.Items(), STREAM_DATA_AV_PARAM), 2u);
    EXPECT_EQ(manager.CloseStream(h), 0);
}

// RTP over UDP: the server sends the opening key picture as soon as the PLAY request comes and
// answers it 300 ms later, so the media arrives while the pull awaits the answer.
TEST(RtspPull, RecordComesBeforeMediaThatArrivesWhileThePlayAnswerIsAwaited) {
    std::atomic<int> clientPort{0};
    FakeRtspServer srv([&](const Req& r) {
        if (r.method == "DESCRIBE")
            return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200, "", Sdp(kVideo)));
        if (r.method == "SETUP") {
            const size_t at = r.raw.find("client_port=");
            if (at != std::string::npos) clientPort = atoi(r.raw.c_str() + at + 12);
            return FakeRtspServer::Send(
                FakeRtspServer::Answer(r.cseq, 200,
                                       "Session: 12345678\r\nTransport: RTP/AVP;unicast;client_port=" +
                                           std::to_string(clientPort.load()) + "-" +
                                           std::to_string(clientPort.load() + 1) + ";server_port=9-10\r\n"));
        }
        if (r.method == "PLAY") {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(uint16_t(clientPort.load()));
            for (const auto& pkt : KeyPicturePackets())
                sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            close(fd);
            return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200, "Session: 12345678\r\n"), 300);
        }
        return FakeRtspServer::Send(FakeRtspServer::Answer(r.cseq, 200));
    });
    const auto items = PullRecordAndVideo(srv.port(), 0);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].type, STREAM_DATA_AV_PARAM);
    EXPECT_EQ(items[1].type, STREAM_DATA_VIDEO);
    EXPECT_EQ(items[1].key, 1);
    EXPECT_EQ(Collector::Count(items, STREAM_DATA_AV_PARAM), 1u) << "one record per connection";
}

TEST(RtspPull, VideoOnlyStreamHasAnAllZeroAudioRecord) {
    SilentStream script;
    script.audio = false;
    FakeRtspServer srv([&](const Req& r) { return script(r); });
    const auto items = PullRecordAndVideo(srv.port(), 1);
    EXPECT_EQ(Collector::Count(items, STREAM_DATA_AV_PARAM), 1u);
    for (const Delivery& d : items) {
        if (d.type != STREAM_DATA_AV_PARAM) continue;
        EXPECT_EQ(d.key, 0);
        EXPECT_EQ(d.timestamp, 0.0);
        ASSERT_EQ(d.data.size(), sizeof(STREAM_AV_PARAM));
        STREAM_AV_PARAM p;
        std::memcpy(&p, d.data.data(), sizeof p);
        EXPECT_EQ(p.bHaveVideo, 1);
        EXPECT_EQ(p.bHaveAudio, 0);
        EXPECT_STREQ(p.videoParam.codec, "H264");
        const AUDIO_STREAM_PARAM zeroAudio{};
        EXPECT_EQ(std::memcmp(&p.audioParam, &zeroAudio, sizeof zeroAudio), 0);
        const char zeroUrl[sizeof p.szUrlInfo] = {};
        EXPECT_EQ(std::memcmp(p.szUrlInfo, zeroUrl, sizeof zeroUrl), 0);
    }
}

// A callback that holds the pull thread inside the delivery of the parameter record, so the
// thread is known to run while the test applies the watchdog rule to the pull.
struct HoldingCallback {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, released = false;
    static long Callback(CRtspPullClass*, long type, void*, long, FRAME_INFO* info) {
        auto* self = static_cast<HoldingCallback*>(info->user);
        if (type != STREAM_DATA_AV_PARAM) return 0;
        std::unique_lock<std::mutex> l(self->mu);
        self->entered = true;
        self->cv.notify_all();
        self->cv.wait_for(l, std::chrono::seconds(5), [&] { return self->released; });
        return 0;
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(3), [&] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> l(mu);
        released = true;
        cv.notify_all();
    }
};

TEST(RtspManager, WatchdogOnlyRefreshesAPullAlreadyAskedWhileItsThreadRuns) {
    SilentStream script;
    FakeRtspServer srv([&](const Req& r) { return script(r); });
    HoldingCallback hold;
    // No manager: its own watchdog would scan this pull at the same time.
    CRtspPullClass pull(nullptr, "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live", "", "", 1);
    pull.StartStream(&HoldingCallback::Callback, &hold);
    ASSERT_TRUE(hold.WaitEntered());
    ASSERT_TRUE(pull.IsRunning());
    struct Case {
        const char* name;
        uint64_t last, now, wantLast;
    } cases[] = {
        {"6001 ms after being asked: time refreshed, flag kept", 10000, 16001, 16001},
        {"within 6000 ms: untouched", 10000, 16000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pull.SetStopFlag(1);
        pull.SetLastActivity(c.last);
        CRtspObjectList::CheckPull(pull, c.now);
        EXPECT_EQ(pull.GetLastActivity(), c.wantLast);
        EXPECT_EQ(pull.GetStopFlag(), 1);
    }
    hold.Release();
    EXPECT_EQ(pull.StopStream(), 0);
}

TEST(RtspPull, StopDuringAResponseWaitReturnsPromptly) {
    FakeRtspServer srv([](const Req&) { return FakeRtspServer::Silence(); });
    CRtspObjectList manager;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
    const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 1, nullptr, nullptr);
    ASSERT_TRUE(srv.WaitFor([](const std::vector<Req>& v) { return !v.empty(); }, 2000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.CloseStream(h), 0);
    // At most the 500 ms wait and the teardown; a missed stop check would add a pause and
    // another 500 ms wait (1300 ms or more).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST(RtspManager, DestructorStopsOpenPulls) {
    SilentStream script;
    FakeRtspServer srv([&](const Req& r) { return script(r); });
    Collector col;
    {
        CRtspObjectList manager;
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(srv.port()) + "/live";
        manager.OpenUrl(url.c_str(), "", "", 1, &Collector::Callback, &col);
        ASSERT_TRUE(col.WaitFor([](const std::vector<Delivery>& v) { return !v.empty(); }, 3000));
    }
    // The pull ended with the manager: it tore its session down and delivers nothing more.
    EXPECT_TRUE(srv.WaitFor(HasRequest("TEARDOWN"), 2000));
    const size_t n = col.Items().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(col.Items().size(), n);
}

}  // namespace
