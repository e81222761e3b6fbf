// Multicast pull (mode 2) inside a network-namespace lab: GStreamer's RTSP server in host 0 offers
// UDP multicast only; the pull runs in host 1, asks for multicast in its SETUP, joins the group
// of the answer and receives the stream. Nothing leaves the lab.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "media/rtsp_manager.h"
#include "rtsp_test_support.h"
#include "tools/netns/netns_lab.h"

using namespace rtsp_test;

namespace {

TEST(PullMulticast, StreamsThroughTheGroupOfTheSetupAnswer) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    Fixtures& fx = Fixtures::Get();
    ASSERT_TRUE(fx.ok());
    netns::Lab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string server = netns::Lab::HostIp(0);
    TempDir tmp;
    netns::Child srv =
        lab.Spawn(0,
                  {"/usr/bin/python3", std::string(NETSDK_SOURCE_DIR) + "/tools/rtsp_test_server.py",
                   "--address", server, "--port", "8554", "--multicast", "--lifetime", "30", "--mount",
                   "/mcast1=" + LaunchH264Pcma(fx)},
                  tmp.file("server.log"));
    ASSERT_TRUE(srv.valid());
    // Wait until the server listens.
    for (int i = 0;
         i < 200 &&
         RunCommand("grep -c PORT '" + tmp.file("server.log") + "' 2>/dev/null").rfind("1", 0) != 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    netns::ScopedNetns in(lab.Namespace(1));
    ASSERT_TRUE(in.ok() && lab.ThreadIsInside()) << in.error();
    Collector col;
    {
        CRtspObjectList manager;
        const REALPLAY_HANDLE h =
            manager.OpenStream(0, server.c_str(), "", "", 2, 8554, &Collector::Callback, &col);
        ASSERT_GT(h, 0);
        EXPECT_TRUE(col.WaitFor(
            [](const std::vector<Delivery>& v) {
                return Collector::Count(v, STREAM_DATA_VIDEO) >= 20 &&
                       Collector::Count(v, STREAM_DATA_AUDIO) >= 10;
            },
            6000))
            << RunCommand("cat '" + tmp.file("server.log") + "'");
        EXPECT_EQ(manager.CloseStream(h), 0);
    }
    const auto items = col.Items();
    ASSERT_FALSE(items.empty());
    // The connection's parameter record comes before its media (which may arrive while the PLAY
    // answer is awaited, or before, from a group that is already streaming).
    const auto rec = items.begin();
    ASSERT_EQ(rec->type, STREAM_DATA_AV_PARAM);
    ASSERT_EQ(rec->data.size(), sizeof(STREAM_AV_PARAM));
    STREAM_AV_PARAM p;
    memcpy(&p, rec->data.data(), sizeof p);
    EXPECT_EQ(p.bHaveVideo, 1);
    EXPECT_STREQ(p.videoParam.codec, "H264");
    bool sawKey = false;
    for (const auto& d : items) sawKey |= d.type == STREAM_DATA_VIDEO && d.key == 1;
    EXPECT_TRUE(sawKey);
}

}  // namespace
