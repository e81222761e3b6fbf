// The live-view window with the offscreen platform and the recording fake SDK: the grid
// arithmetic, focus, clicks and full screen, the next free cell, stop (context menu) and the
// sound of the selected cell, pause while minimised, the close sequence, and pictures of a
// stream reaching the cell that plays it.
#include <gtest/gtest.h>

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>

#include "app/live/play_grid.h"
#include "app/live/play_manager.h"
#include "app/platform/string_table.h"
#include "live_test_support.h"
#include "tests/app/support/fake_sdk.h"
#include "tests/app/support/qt_wait.h"
#include "tests/player/decode_test_support.h"

extern "C" {
#include <libavutil/log.h>
}

using apptest::FakeSdk;
using livetest::MakeDevice;

namespace {

TEST(PlayGrid, ArithmeticTable) {
    struct Case {
        // Number of cells per side, so the grid holds n x n cells.
        int n;
        double w, h;
        int index;
        double x, y, cw, ch;  // frame in the y-up system
        // Zero marks a case whose top edge is not compared with a literal; the flip formula in the
        // loop still covers it.
        double widgetY;       // top edge in widget coordinates
    };
    const Case cases[] = {
        // The 2 x 2 grid of a 1000 x 600 area: cells of 498.25 x 298.25, row 0 at the top.
        {2, 1000, 600, 0, 0.5, 300.25, 498.25, 298.25, 1.5},
        {2, 1000, 600, 1, 500.25, 300.25, 498.25, 298.25, 1.5},
        {2, 1000, 600, 2, 0.5, 0.5, 498.25, 298.25, 301.25},
        {2, 1000, 600, 3, 500.25, 0.5, 498.25, 298.25, 301.25},
        {1, 800, 600, 0, 0.5, 0.5, 798, 598, 1.5},
        {3, 900, 600, 4, 899.5 / 3 + 0.5, 600 - (599.5 / 3 + 0.5) - (599.5 / 3 - 0.5), 899.5 / 3 - 1.5,
         599.5 / 3 - 1.5, 0},
        {8, 1600, 800, 63, 1400.0625, 0.5, 198.4375, 98.4375, 0},
    };
    // The pitch is (side - 0.5) / n and a frame is 1.5 smaller. For n = 2 and a width of 1000 the
    // pitch is 499.75, so the width is 498.25 and column 1 starts at 499.75 + 0.5 = 500.25.
    // Vertically, y is h - (row + 1) * pitch: row 0 of 600 gives 600 - 299.75 = 300.25.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "x" + std::to_string(c.n) + " cell " + std::to_string(c.index));
        const GridFrame f = GridCellFrame(c.index, c.n, c.w, c.h);
        EXPECT_DOUBLE_EQ(f.x, c.x);
        EXPECT_DOUBLE_EQ(f.y, c.y);
        EXPECT_NEAR(f.width, c.cw, 1e-9);
        EXPECT_NEAR(f.height, c.ch, 1e-9);
        // The frame's y is its bottom edge measured upwards, while Qt measures the top edge
        // downwards, so the flip subtracts both y and height: 600 - 300.25 - 298.25 = 1.5.
        const QRectF r = ToWidgetRect(f, c.h);
        EXPECT_DOUBLE_EQ(r.x(), f.x);
        EXPECT_DOUBLE_EQ(r.y(), c.h - f.y - f.height);
        if (c.widgetY > 0) {
            EXPECT_DOUBLE_EQ(r.y(), c.widgetY);
        }
    }
    // The cell size is one unit larger than the frame of the same grid: 499.25 against 498.25
    // across, 299.25 against 298.25 down.
    EXPECT_DOUBLE_EQ(GridCellWidth(2, 1000), 499.25);
    EXPECT_DOUBLE_EQ(GridCellHeight(2, 600), 299.25);
}

class PlayWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        pm = std::make_unique<PlayManager>();
        pm->resize(1000, 700);
        pm->show();
        // Lets the show and resize events run before the test body. A layout that came later could
        // undo a full-screen state the test had just set.
        apptest::PumpFor(20);
    }
    void TearDown() override { pm.reset(); }
    // A device whose live stream runs in cell index (through the fake SDK).
    std::shared_ptr<DeviceBase> Play(int index, const char* sn, bool audio = false) {
        // The stream is started on the cell's own decoder first and the device is attached to the
        // cell afterwards. Attaching also moves the selection to that cell, so tests that need
        // another selection must set it after this call.
        auto d = MakeDevice(sn);
        EXPECT_EQ(d->RealPlay(0, pm->GetDecoderWithIndex(index)), 0);
        pm->SetPlayWndDevice(index, d);
        if (audio) {
            // The parameters go straight into the device rather than through a stream callback.
            // Without them the device has announced no audio, and OpenAudio leaves its cell alone.
            STREAM_AV_PARAM p{};
            p.bHaveVideo = 1;
            p.bHaveAudio = 1;
            std::snprintf(p.audioParam.codec, sizeof p.audioParam.codec, "PCMA");
            p.audioParam.samplerate = 8000;
            p.audioParam.bitspersample = 16;
            p.audioParam.channels = 1;
            d->SetDeviceStreamParam(&p);
        }
        return d;
    }
    QPoint CenterOf(int index) const { return pm->cell(index)->geometry().center(); }
    // Walks the full set of cells, not just the current grid, so a cell left showing outside the
    // grid is caught. isHidden reports the cell's own state and does not depend on whether the
    // parent window is on screen.
    std::vector<int> Visible() const {
        std::vector<int> v;
        for (int i = 0; i < PlayManager::kCellCount; ++i)
            if (!pm->cell(i)->isHidden()) v.push_back(i);
        return v;
    }

    // Declared before pm, so the fake outlives the window that calls into it, even if TearDown did
    // not reset pm first.
    FakeSdk sdk;
    std::unique_ptr<PlayManager> pm;
};

TEST_F(PlayWindow, StartsWithThreeByThreeAndCellZeroSelected) {
    EXPECT_TRUE(pm->isShow());
    EXPECT_EQ(pm->nCurWndNum(), 9);
    EXPECT_EQ(pm->nSelWndIndex(), 0);
    EXPECT_EQ(pm->nFullScreenWndIdx(), -1);
    EXPECT_EQ(pm->nOpenAudioWndIdx(), -1);
    EXPECT_EQ(Visible(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Exactly one cell may hold the focus, and with no stream started none may show a picture.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pm->cell(i)->focused(), i == 0) << i;
        EXPECT_FALSE(pm->cell(i)->pictureVisible()) << i;
    }
    // Cells sit where the arithmetic puts them, in the area's widget coordinates.
    const QWidget* area = pm->videoArea();
    // The expected frames come from the video area's size, not the window's, and toRect rounds the
    // fractional edges to the whole pixels a widget can take.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pm->cell(i)->geometry(),
                  ToWidgetRect(GridCellFrame(i, 3, area->width(), area->height()), area->height()).toRect());
    // Index 8 is the last cell of the 3 x 3 grid; one past it and a negative index must give null
    // instead of reading out of range.
    EXPECT_NE(pm->GetDecoderWithIndex(8), nullptr);
    EXPECT_EQ(pm->GetDecoderWithIndex(9), nullptr);
    EXPECT_EQ(pm->GetDecoderWithIndex(-1), nullptr);
}

TEST_F(PlayWindow, SmallerGridStopsTheCellsItDropsAndMovesAFarSelection) {
    // Cell 6 disappears in the 2 x 2 grid, so the selection falls back to 0; cell 2 survives and
    // keeps it.
    for (int sel : {6, 2}) {
        SCOPED_TRACE(sel);
        pm->style(2);  // 3 x 3
        std::vector<std::shared_ptr<DeviceBase>> devices;
        for (int i = 0; i < 9; ++i) devices.push_back(Play(i, ("SN" + std::to_string(i)).c_str()));
        // Has to follow the loop above, because each Play moves the selection and the last one
        // left it on cell 8.
        pm->SetWndFocus(sel);
        // Drops the calls of the set-up and of the previous pass, so the count below belongs to
        // the grid change alone.
        sdk.ClearCalls();
        pm->style(1);  // 2 x 2
        EXPECT_EQ(pm->nCurWndNum(), 4);
        EXPECT_EQ(Visible(), (std::vector<int>{0, 1, 2, 3}));
        // Going from nine cells to four drops cells 4 to 8, which is five streams to stop.
        EXPECT_EQ(sdk.Count("StopRealPlay"), 5u);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(pm->GetPlanWndDevice(i) != nullptr, i < 4) << i;
        EXPECT_EQ(pm->nSelWndIndex(), sel == 6 ? 0 : 2);
        EXPECT_TRUE(pm->cell(pm->nSelWndIndex())->focused());
        // stopRealPlay acts on the selected cell, so each remaining cell is focused before its
        // stream is stopped. The next pass then starts with an empty grid.
        for (int i = 0; i < 4; ++i) {
            pm->SetWndFocus(i);
            pm->stopRealPlay();
        }
        pm->SetWndFocus(0);
    }
}

TEST_F(PlayWindow, ClicksFocusAndDoubleClicksToggleFullScreen) {
    // The second argument is the click count: 1 selects the cell under the point, 2 toggles full
    // screen.
    pm->mouseDown(CenterOf(4), 1);
    EXPECT_EQ(pm->nSelWndIndex(), 4);
    EXPECT_TRUE(pm->cell(4)->focused());
    EXPECT_FALSE(pm->cell(0)->focused());
    pm->SetWndFocus(20);  // outside the grid: nothing
    EXPECT_EQ(pm->nSelWndIndex(), 4);
    pm->mouseDown(QPoint(-5, -5), 1);  // no cell
    EXPECT_EQ(pm->nSelWndIndex(), 4);

    pm->mouseDown(CenterOf(5), 2);
    EXPECT_EQ(pm->nFullScreenWndIdx(), 5);
    EXPECT_EQ(Visible(), std::vector<int>{5});
    // A full-screen cell fills the whole area, without the margins it has in the grid.
    EXPECT_EQ(pm->cell(5)->geometry(), pm->videoArea()->rect());
    pm->SetFullScreen(3);  // one full-screen cell at a time
    EXPECT_EQ(pm->nFullScreenWndIdx(), 5);
    // Cell 5 now covers the area, so its centre hits that cell and the double click leaves full
    // screen.
    pm->mouseDown(pm->videoArea()->rect().center(), 2);
    EXPECT_EQ(pm->nFullScreenWndIdx(), -1);
    EXPECT_EQ(Visible().size(), 9u);
    pm->SetFullScreen(9);  // outside the grid
    EXPECT_EQ(pm->nFullScreenWndIdx(), -1);
    // A resize lays the grid out again (and leaves full screen).
    pm->SetFullScreen(0);
    pm->resize(900, 650);
    // The resize event may arrive after resize returns, so the loop is pumped. The result is not
    // tested here; the checks that follow report a timeout.
    apptest::PumpUntil([&] { return pm->nFullScreenWndIdx() == -1; }, 2000);
    EXPECT_EQ(pm->nFullScreenWndIdx(), -1);
    EXPECT_EQ(Visible().size(), 9u);
}

TEST_F(PlayWindow, NextFreeCell) {
    // The selected cell wins when it is free; otherwise the lowest free cell is taken. With 0 and
    // 5 busy and 5 selected the answer is 1, not 6.
    EXPECT_EQ(pm->GetNextPlayWndIndex(), 0);
    auto a = Play(0, "A");  // focuses cell 0
    EXPECT_EQ(pm->nSelWndIndex(), 0);
    EXPECT_EQ(pm->GetNextPlayWndIndex(), 1);
    pm->SetWndFocus(5);
    EXPECT_EQ(pm->GetNextPlayWndIndex(), 5);
    auto b = Play(5, "B");
    EXPECT_EQ(pm->GetNextPlayWndIndex(), 1);
    std::vector<std::shared_ptr<DeviceBase>> rest;
    // Leaves cell 8 selected, so the focus on b below is a real move back to cell 5.
    for (int i : {1, 2, 3, 4, 6, 7, 8}) rest.push_back(Play(i, "C"));
    EXPECT_EQ(pm->GetNextPlayWndIndex(), -1);
    pm->SetDeviceFocus(b);
    EXPECT_EQ(pm->nSelWndIndex(), 5);
    // A device that plays in no cell leaves the selection where it was.
    pm->SetDeviceFocus(MakeDevice("none"));
    EXPECT_EQ(pm->nSelWndIndex(), 5);
    pm->SetPlayWndDevice(12, a);  // outside the grid: ignored
    EXPECT_EQ(pm->GetPlanWndDevice(12), nullptr);
}

TEST_F(PlayWindow, StopFromTheContextMenuKeepsTheCellsDecoderForTheNextStream) {
    decode_test::Streams& s = decode_test::Streams::Get();
    // Stops the test early if the sample stream is not as expected, since its first ten frames are
    // indexed below.
    ASSERT_EQ(s.h264.size(), 50u);
    auto d = Play(3, "A");
    // Kept to show after the stop that the cell still has the same decoder object, reset but not
    // replaced.
    const auto decoder = pm->GetDecoderWithIndex(3);
    EXPECT_TRUE(pm->cell(3)->pictureVisible());
    EXPECT_EQ(pm->nSelWndIndex(), 3);
    EXPECT_EQ(pm->rightMouseUp(CenterOf(4)), nullptr);  // no device: focus only
    EXPECT_EQ(pm->nSelWndIndex(), 4);
    QMenu* menu = pm->rightMouseUp(CenterOf(3));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(pm->nSelWndIndex(), 3);
    EXPECT_EQ(menu->title(), "Contextual Menu");
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), Loc("停止播放"));
    const long handle = 1001;  // the fake's first live-stream handle
    menu->actions()[0]->trigger();
    ASSERT_EQ(sdk.Count("StopRealPlay"), 1u);
    EXPECT_EQ(sdk.CallsOf("StopRealPlay")[0].args, (apptest::Args{std::to_string(handle)}));
    EXPECT_EQ(pm->GetPlanWndDevice(3), nullptr);
    EXPECT_FALSE(pm->cell(3)->pictureVisible());
    EXPECT_EQ(pm->GetDecoderWithIndex(3), decoder);
    // A codec of -1 means the decoder has forgotten the stopped stream's format.
    EXPECT_EQ(decoder->nCodec(), -1);

    // The next stream in that cell shows.
    auto e = Play(3, "B");
    // The fake numbers its live streams upwards, so the second one gets 1002.
    const long h2 = handle + 1;
    STREAM_AV_PARAM p{};
    std::snprintf(p.videoParam.codec, sizeof p.videoParam.codec, "H264");
    // The parameters go in before the pictures, because the stop has cleared the codec.
    sdk.FireStreamData(h2, STREAM_DATA_AV_PARAM, &p, sizeof p);
    for (int i = 0; i < 10; ++i)
        sdk.FireStreamData(h2, STREAM_DATA_VIDEO, s.h264[size_t(i)].bytes.data(),
                           long(s.h264[size_t(i)].bytes.size()), s.h264[size_t(i)].key);
    // Ten frames go in but three shown pictures are enough, so the test does not depend on every
    // frame being drawn in time.
    EXPECT_TRUE(apptest::PumpUntil([&] { return pm->cell(3)->picturesShown() >= 3; }, 5000));
    EXPECT_FALSE(pm->cell(3)->currentPicture().isNull());
    // The picture kept by the cell has the cell's size, not that of the stream.
    EXPECT_EQ(pm->cell(3)->currentPicture().size(), pm->cell(3)->size());
}

TEST_F(PlayWindow, SoundFollowsTheSelectedCell) {
    auto a = Play(0, "A", true);
    auto b = Play(1, "B", false);
    auto c = Play(2, "C", true);
    // The window has one audio decoder, which passes from device to device; a device without the
    // sound holds null.
    const auto shared = pm->audioDecoder();
    pm->SetWndFocus(0);
    pm->OpenAudio();
    EXPECT_EQ(pm->nOpenAudioWndIdx(), 0);
    EXPECT_EQ(a->audioDecoder(), shared);
    EXPECT_TRUE(shared->bSetup());
    EXPECT_EQ(shared->audioCodec(), "PCMA");
    EXPECT_EQ(shared->audioBitrate(), 16);  // bits per sample in the bit-rate place
    pm->SetWndFocus(1);
    pm->OpenAudio();  // no audio in that stream: nothing
    EXPECT_EQ(pm->nOpenAudioWndIdx(), 0);
    EXPECT_EQ(b->audioDecoder(), nullptr);
    pm->closeAudio();  // not the sound cell: nothing
    EXPECT_TRUE(shared->bSetup());
    pm->SetWndFocus(2);
    pm->OpenAudio();
    EXPECT_EQ(pm->nOpenAudioWndIdx(), 2);
    EXPECT_EQ(c->audioDecoder(), shared);
    EXPECT_EQ(a->audioDecoder(), nullptr);  // the old holder let go
    pm->closeAudio();
    EXPECT_EQ(pm->nOpenAudioWndIdx(), -1);
    EXPECT_FALSE(shared->bSetup());
    pm->OpenAudio();
    // Closing the sound does not use the decoder up: the same cell can open it again.
    EXPECT_EQ(pm->nOpenAudioWndIdx(), 2);
    pm->stopRealPlay();  // stopping the sound cell closes the sound
    EXPECT_EQ(pm->nOpenAudioWndIdx(), -1);
    EXPECT_FALSE(shared->bSetup());
}

TEST_F(PlayWindow, MinimisedPausesEveryDecoderAndCloseStopsEverything) {
    auto a = Play(0, "A");
    auto b = Play(4, "B", true);
    pm->SetWndFocus(4);
    pm->OpenAudio();
    pm->windowDidMinSize();
    // Covers the seven cells without a stream as well as the two that play.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(pm->GetDecoderWithIndex(i)->isPause()) << i;
    pm->DidBecomeMain();
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(pm->GetDecoderWithIndex(i)->isPause()) << i;
    // Taken before the close, since the window's getter returns null afterwards.
    const auto shared = pm->audioDecoder();
    sdk.ClearCalls();
    pm->close();
    EXPECT_FALSE(pm->isShow());
    EXPECT_EQ(sdk.Count("StopRealPlay"), 2u);
    EXPECT_EQ(pm->GetDecoderWithIndex(0), nullptr);
    EXPECT_EQ(pm->audioDecoder(), nullptr);
    EXPECT_EQ(pm->nOpenAudioWndIdx(), -1);
    EXPECT_FALSE(shared->bSetup());
    // The test still holds the device, so this shows that the close ended its stream rather than
    // merely dropping the window's reference.
    EXPECT_EQ(a->iViewStream(), -1);
}

namespace {
QStringList g_ffmpegLines;
void RecordFfmpegLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg && QLatin1String(context.category) == QLatin1String("netsdk.ffmpeg"))
        g_ffmpegLines.append(text);
}
}  // namespace

// The window's decoders hand FFmpeg's warnings to the debug category "netsdk.ffmpeg", which is
// off unless the logging rules turn it on.
TEST_F(PlayWindow, FfmpegWarningsGoToTheDebugCategory) {
    QtMessageHandler old = qInstallMessageHandler(RecordFfmpegLine);
    av_log(nullptr, AV_LOG_WARNING, "while off\n");
    QLoggingCategory::setFilterRules(QStringLiteral("netsdk.ffmpeg.debug=true"));
    av_log(nullptr, AV_LOG_WARNING, "a warning %d\n", 3);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(old);
    EXPECT_EQ(g_ffmpegLines, QStringList{"a warning 3"});
}

TEST(LiveTranslations, EveryKeyInBothLanguages) {
    struct Key {
        const char* key;
        const char* en;
        const char* zh;
    };
    const Key keys[] = {{"停止播放", "Stop Playing", "停止播放"},
                        {"打开声音", "Sound On", "打开声音"},
                        {"关闭声音", "Sound Off", "关闭声音"},
                        {"实时预览", "Live View", "实时预览"}};
    ASSERT_GE(strtable::InstallTranslations("en"), 1);
    for (const auto& k : keys) EXPECT_EQ(Loc(k.key), QString::fromUtf8(k.en)) << k.key;
    // The Chinese texts equal their keys, which Loc also returns when nothing is installed, so
    // this count is what shows that a table was loaded.
    ASSERT_GE(strtable::InstallTranslations("zh-Hans"), 1);
    for (const auto& k : keys) EXPECT_EQ(Loc(k.key), QString::fromUtf8(k.zh)) << k.key;
    strtable::InstallTranslations("");
}

}  // namespace
