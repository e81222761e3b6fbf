// The settings dialogs opened from the main window's menu actions: each runs modally while the
// controller's field holds it, asks the first selected device for its section, takes the reply
// that the configuration-reply callback posts to it, and its save sends the set request; the
// field is cleared when the run ends.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/dialogs/audio_capture_dlg.h"
#include "app/dialogs/audio_encode_dlg.h"
#include "app/dialogs/batch_modify_network_information.h"
#include "app/dialogs/codec_config_view.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_window_fixture.h"

namespace apptest {
namespace {

// Drives a dialog from inside its own modal run. The menu action returns only when the dialog
// closes, so the checks are queued beforehand and run in the dialog's event loop.
class MainWindowDialogs : public MainWindowTest {
  protected:
    // Runs action (which runs a dialog modally); inside the modal run, body gets the dialog
    // the controller holds. The dialog is closed afterwards if body left it open.
    template <typename Dialog>
    void RunFromMenu(void (MainWindowController::*action)(), Dialog* (MainWindowController::*held)() const,
                     const std::function<void(Dialog&)>& body) {
        bool ran = false;
        // Queued before the action starts, as nothing after the action runs while the dialog is
        // open. The captured locals stay valid because this function is still waiting in the
        // action.
        QTimer::singleShot(0, window.get(), [&] {
            ran = true;
            Dialog* dialog = (window.get()->*held)();
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return;
            // A failed ASSERT in body leaves only body, so the dialog is still closed below.
            body(*dialog);
            // Without this an open dialog would keep the action from returning and the test would
            // hang.
            if (dialog->isVisible()) dialog->reject();
        });
        (window.get()->*action)();
        // Catches an action that returned without running an event loop, in which case none of the
        // checks in body took place.
        EXPECT_TRUE(ran);
        EXPECT_EQ((window.get()->*held)(), nullptr);  // the field is cleared after the run
    }
};

using dialogtest::Built;
using dialogtest::Sets;

// Two devices are selected. Only the first is asked for its section, but the save goes to both,
// with the same text.
TEST_F(MainWindowDialogs, VideoEncodingFromTheMenu) {
    Load();
    const long h1 = AddOnlineDevice("SN1", "10.0.0.5");
    const long h2 = AddOnlineDevice("SN2", "10.0.0.6");
    Select({0, 1});
    const std::string xml =
        "<Encode><EncodeConfig Resolution=\"1920x1080\" EncodeFormat=\"H264\" BitRateControl=\"CBR\" "
        "Initquant=\"1024\" BitRate=\"100\" FrameRate=\"25\"/><EncodeConfig Resolution=\"640x360\" "
        "EncodeFormat=\"H264\" BitRateControl=\"VBR\" Initquant=\"300\" BitRate=\"50\" "
        "FrameRate=\"10\"/></Encode>";
    // The expected record comes from the same reply text, with just the first stream's bit rate
    // raised from 100 to 150. Comparing whole texts then shows that every other value was kept.
    DEV_VIDEO_ENCODE_CFG want{};
    NetSdk_ParseVideoEncode(&want, xml.c_str());
    want.encodeCfg[0].bitRate = 150;
    RunFromMenu<CodecConfigView>(
        &MainWindowController::SetVideoCapture, &MainWindowController::codecConfigView,
        [&](CodecConfigView& dlg) {
            EXPECT_EQ(sdk.CallsOf("GetConfig").size(), 1u);
            EXPECT_EQ(sdk.CallsOf("GetConfig")[0].args, (Args{std::to_string(h1), "503"}));
            // The second device's reply (say for a pending codec change) is not this dialog's.
            sdk.FireConfig(h2, NETSDK_CFG_GET_VIDEO_ENCODE, xml);
            // The reply is posted, not handed over at once, so the event loop has to run for a
            // moment before a missing record means anything.
            PumpFor(20);
            EXPECT_FALSE(dlg.hasRecord());
            sdk.FireConfig(h1, NETSDK_CFG_GET_VIDEO_ENCODE, xml);
            ASSERT_TRUE(PumpUntil([&] { return dlg.hasRecord(); }, 5000));
            // VBR stands only in the second stream of the reply, so this shows that the second
            // element reached its own box.
            EXPECT_EQ(dlg.BitRateControl2()->currentText(), "VBR");
            dlg.BitRate1()->setText("150");
            dlg.saveConfig();
        });
    const std::string text = Built(NetSdk_BuildVideoEncode, want);
    EXPECT_EQ(Sets(sdk),
              (std::vector<Args>{{std::to_string(h1), "523", text}, {std::to_string(h2), "523", text}}));
}

// Runs both audio dialogs on one device: the first saves a change, the second saves without one.
TEST_F(MainWindowDialogs, AudioDialogsFromTheMenu) {
    Load();
    const long h = AddOnlineDevice("SN1", "10.0.0.5");
    Select({0});
    RunFromMenu<AudioCaptureDlg>(
        &MainWindowController::SetAudioCapture, &MainWindowController::audioCaptureDlg,
        [&](AudioCaptureDlg& dlg) {
            EXPECT_EQ(sdk.CallsOf("GetConfig").back().args, (Args{std::to_string(h), "507"}));
            sdk.FireConfig(h, NETSDK_CFG_GET_AUDIO_CAPTURE,
                           "<Audio><Capture Volume=\"60\" VolumePlay=\"70\"/></Audio>");
            ASSERT_TRUE(PumpUntil([&] { return dlg.hasRecord(); }, 5000));
            EXPECT_EQ(dlg.vo1text()->text(), "60");
            // Only this volume moves, from 60 to 65; the play volume of 70 has to come back as it
            // was received.
            dlg.volume()->setValue(65);
            dlg.save();
        });
    DEV_AUDIO_CAPTURE_CFG capture{};
    NetSdk_ParseAudioCapture(&capture, "<Capture Volume=\"65\" VolumePlay=\"70\"/>");
    ASSERT_EQ(Sets(sdk).size(), 1u);
    EXPECT_EQ(Sets(sdk)[0], (Args{std::to_string(h), "527", Built(NetSdk_BuildAudioCapture, capture)}));

    // Removes the 527 request of the first dialog, so that the empty check at the end speaks for
    // the second alone.
    sdk.ClearCalls();
    RunFromMenu<AudioEncodeDlg>(
        &MainWindowController::SetAudioEncode, &MainWindowController::audioEncodeDlg,
        [&](AudioEncodeDlg& dlg) {
            EXPECT_EQ(sdk.CallsOf("GetConfig").back().args, (Args{std::to_string(h), "508"}));
            sdk.FireConfig(h, NETSDK_CFG_GET_AUDIO_ENCODE,
                           "<Encode Enable=\"1\" SampleRate=\"16000\" EncodeType=\"AAC\" "
                           "BitRate=\"16000\"/>");
            ASSERT_TRUE(PumpUntil([&] { return dlg.hasRecord(); }, 5000));
            EXPECT_EQ(dlg.samplerate()->count(), 1);
            dlg.save();  // unchanged: nothing is sent
        });
    EXPECT_TRUE(Sets(sdk).empty());
}

TEST_F(MainWindowDialogs, QuitKeysWithoutADialogQuit) {
    Load();
    window->show();
    window->activateWindow();
    // Qt serves a window's shortcuts while that window is active, so the key must not be sent
    // earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(PumpUntil([&] { return terminations == 1; }, 2000));
    // Quitting must release the SDK exactly once.
    EXPECT_EQ(sdk.Count("Cleanup"), 1u);
}

// The keys go to the modal dialog, not to the window. The dialog has to close first, and then the
// whole program ends as it does without a dialog.
TEST_F(MainWindowDialogs, QuitKeysCloseAnOpenDialogAndQuit) {
    Load();
    AddOnlineDevice("SN1", "10.0.0.5");
    Select({0});
    window->show();
    bool closedByKeys = false;
    RunFromMenu<AudioCaptureDlg>(&MainWindowController::SetAudioCapture,
                                 &MainWindowController::audioCaptureDlg, [&](AudioCaptureDlg& dlg) {
                                     QTest::keyClick(&dlg, Qt::Key_Q, Qt::ControlModifier);
                                     // Waited for inside the run, because RunFromMenu closes a
                                     // dialog that is still open and would hide that the keys had
                                     // not done it.
                                     closedByKeys = PumpUntil([&] { return !dlg.isVisible(); }, 2000);
                                 });
    EXPECT_TRUE(closedByKeys);
    ASSERT_TRUE(PumpUntil([&] { return terminations == 1; }, 2000));
    EXPECT_EQ(sdk.Count("Cleanup"), 1u);
    EXPECT_FALSE(window->isVisible());
}

// This dialog is found as the active modal widget, not through a held field, so the test queues
// its own check instead of using RunFromMenu.
TEST_F(MainWindowDialogs, NetworkDialogFromTheMenuShowsTheSelectedDevices) {
    Load();
    AddDevice("SN1", "10.0.3.5");
    AddDevice("SN2", "10.0.3.6");
    Select({0, 1});
    bool ran = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dlg = qobject_cast<BatchModifyNetworkInformation*>(QApplication::activeModalWidget());
        // Stays false if another widget, or none, is modal, and the check after the run then
        // fails.
        ran = dlg != nullptr;
        if (!dlg) return;
        // The first three parts come from the selected devices, but the last is 160 and not the 5
        // or 6 of either one.
        EXPECT_EQ(dlg->IPaddress()->text(), "10.0.3.160");
        dlg->reject();  // no save here: a save broadcasts (tested inside a namespace lab)
    });
    window->BatchModifyNetworkInformation();
    EXPECT_TRUE(ran);
    // Unlike the encoding and audio dialogs, this one opens without asking a device for its
    // section.
    EXPECT_TRUE(sdk.CallsOf("GetConfig").empty());
}

}  // namespace
}  // namespace apptest
