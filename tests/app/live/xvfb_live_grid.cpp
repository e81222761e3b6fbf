// The live-view window in a real X server (run under xvfb-run): 16 cells play one stream each
// from GStreamer's RTSP server on 127.0.0.1 through the SDK, the sound of one cell goes through
// the output layer, and a screenshot of the window shows the test source's colour bars in every
// cell. The screenshot is kept under the build tree (artefacts/live/grid16.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include "app/live/play_manager.h"
#include "live_test_support.h"
#include "tests/app/support/qt_wait.h"
#include "tests/media/rtsp_test_support.h"

namespace {

TEST(LiveGridXvfb, SixteenCellsShowTheSourceAndOneCellsSoundPlays) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    rtsp_test::GstServer server;
    rtsp_test::GstServer::Options o;
    o.mounts = {{"/mpeg4", livetest::LiveBarsLaunch(640, 360)}};
    o.shared = true;
    o.lifetime = 120;
    const int port = server.Start(o);
    ASSERT_GT(port, 0);

    PlayManager pm;
    pm.resize(1280, 800);
    pm.show();
    pm.style(3);  // 4 x 4
    ASSERT_TRUE(apptest::PumpUntil([&] { return pm.isVisible(); }, 5000));
    std::vector<std::shared_ptr<DeviceBase>> devices;
    for (int i = 0; i < 16; ++i) {
        auto d = livetest::MakeDevice(("LIVE" + std::to_string(i)).c_str(), port);
        ASSERT_EQ(d->RealPlay(0, pm.GetDecoderWithIndex(i)), 0) << i;
        pm.SetPlayWndDevice(i, d);
        devices.push_back(d);
    }
    const bool playing = apptest::PumpUntil(
        [&] {
            for (int i = 0; i < 16; ++i)
                if (pm.cell(i)->picturesShown() < 25) return false;
            return true;
        },
        60000);
    for (int i = 0; i < 16; ++i)
        EXPECT_GE(pm.cell(i)->picturesShown(), 25u)
            << "cell " << i << ": " << pm.cell(i)->picturesReceived() << " pictures received";
    ASSERT_TRUE(playing);

    // Sound of cell 5 through the output layer (ALSA's default device, or the null output).
    pm.SetWndFocus(5);
    pm.OpenAudio();
    EXPECT_EQ(pm.nOpenAudioWndIdx(), 5);
    const auto audio = pm.audioDecoder();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(apptest::PumpUntil([&] { return audio->packetWaits().packets >= 20; }, 10000))
        << audio->decodedFrames() << " frames decoded";
    EXPECT_EQ(devices[5]->audioDecoder(), audio);

    apptest::PumpFor(300);
    const QImage shot = pm.screen()->grabWindow(pm.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    const QString dir = QString(NETSDK_BINARY_DIR) + "/artefacts/live";
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/grid16.png"));
    const qreal dpr = shot.devicePixelRatio();
    for (int i = 0; i < 16; ++i) {
        const PlayCell* c = pm.cell(i);
        const QRect r(c->mapTo(&pm, QPoint(0, 0)) * dpr, c->size() * dpr);
        std::string why;
        EXPECT_TRUE(livetest::ShowsSmpteBars(shot, r.adjusted(2, 2, -2, -2), &why))
            << "cell " << i << ": " << why;
    }
    pm.close();
    for (const auto& d : devices) EXPECT_EQ(d->iViewStream(), -1);
    EXPECT_FALSE(audio->bSetup());
}

}  // namespace
