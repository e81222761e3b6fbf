// The video encoding dialog against an emulated device on loopback, through the real SDK: the
// dialog asks for the video Encode section on open, the device's reply reaches it by a post to
// the GUI thread (as the main window's reply callback does), and a save reaches the device byte
// for byte as the section writer prints the edited record.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialogs/codec_config_view.h"
#include "app/model/device_base.h"
#include "app/platform/main_queue.h"
#include "app/platform/sdk_api.h"
#include "tests/app/support/qt_wait.h"
#include "tests/support/device_emulator.h"

namespace {

using netsdk::test::DeviceEmulator;

// The section as a device sends it.
const char* kEncodeSection =
    "<Encode>\r\n"
    "<EncodeConfig Stream=\"0\" Enable=\"1\" Resolution=\"1920x1080\" EncodeFormat=\"H265\" "
    "BitRateControl=\"VBR\" Initquant=\"2048\" BitRate=\"120\" FrameRate=\"25\" lbr_enable=\"1\" "
    "lbr_style=\"2\" lbr_bitratemode=\"1\" lbr_bitrate=\"900\" lbr_motionlevel=\"3\" "
    "lbr_noicelevel=\"4\"/>\r\n"
    "<EncodeConfig Stream=\"1\" Enable=\"1\" Resolution=\"640x360\" EncodeFormat=\"H264\" "
    "BitRateControl=\"CBR\" Initquant=\"512\" BitRate=\"40\" FrameRate=\"15\"/>\r\n"
    "<EncodeConfig Stream=\"2\" Enable=\"0\" Resolution=\"320x180\" EncodeFormat=\"H264\" "
    "BitRateControl=\"CBR\" Initquant=\"256\" BitRate=\"20\" FrameRate=\"10\"/>\r\n"
    "<AdvanceEncodeConfig EncodeProfile=\"2\" DisablePrivateData=\"1\" EncMode=\"0\" NoiceLevel=\"3\"/>\r\n"
    "</Encode>\r\n";

// A text as a JSON string.
std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// What the main window's callbacks do for this test: the login event marks the device online,
// a video Encode reply is parsed on the link thread and posted to the open dialog.
struct Callbacks {
    std::shared_ptr<DeviceBase> device;
    QPointer<CodecConfigView> dialog;  // read on the GUI thread only
    std::atomic<bool> online{false};

    static long OnMessage(long handle, long code, void*, void* user) {
        auto* self = static_cast<Callbacks*>(user);
        if (code == NETSDK_EVENT_LOGIN_OK && handle == self->device->lUserID()) {
            self->device->setBOnline(true);
            self->online = true;
        }
        return 0;
    }
    static long OnConfig(long handle, unsigned long code, const char* xml, void* user) {
        auto* self = static_cast<Callbacks*>(user);
        if (code != NETSDK_CFG_GET_VIDEO_ENCODE) return 0;
        DEV_VIDEO_ENCODE_CFG record{};
        Sdk().ParseVideoEncode(&record, xml);
        mainq::Post([self, handle, record] {
            if (self->dialog) self->dialog->OnConfigRecord(handle, NETSDK_CFG_GET_VIDEO_ENCODE, record);
        });
        return 0;
    }
};

TEST(DialogsEmulator, SavedVideoEncodingReachesTheDeviceAsTheWriterPrintsIt) {
    DeviceEmulator::Options options;
    options.scenarioJson = std::string("{\"users\": {\"admin\": \"pw1\"}, \"configs\": {\"503\": ") +
                           JsonQuote(kEncodeSection) + "}}";
    DeviceEmulator emu(options);
    ASSERT_TRUE(emu.Running());

    ASSERT_EQ(Sdk().Init(), 0);
    IPC_ENTRY_QE entry{};
    std::strcpy(entry.ipc_sn, "EMU0001");
    std::strcpy(entry.lanCfg.IPAddress, "127.0.0.1");
    std::strcpy(entry.userCfg.accounts[0].userName, "admin");
    std::strcpy(entry.userCfg.accounts[0].password, "pw1");
    entry.streamCfg.ptzPort = emu.Port();
    Callbacks cb;
    cb.device = DeviceBase::initWithDevcieInfo(&entry);
    ASSERT_TRUE(cb.device);
    Sdk().SetMessageCallback(&Callbacks::OnMessage, &cb);
    Sdk().SetConfigCallback(&Callbacks::OnConfig, &cb);
    ASSERT_GT(cb.device->Login(), 0);
    ASSERT_TRUE(apptest::PumpUntil([&] { return cb.online.load(); }, 10000));

    {
        CodecConfigView dialog([&] { return dialogs::DeviceList{cb.device}; });
        cb.dialog = &dialog;
        ASSERT_TRUE(apptest::PumpUntil([&] { return dialog.hasRecord(); }, 10000));
        EXPECT_EQ(dialog.EncodeFormat1()->currentText(), "H265");
        EXPECT_EQ(dialog.BitRateControl1()->currentText(), "VBR");
        EXPECT_EQ(dialog.Resolution2()->currentText(), "640x360");
        EXPECT_EQ(dialog.Initquant2()->text(), "512");

        DEV_VIDEO_ENCODE_CFG expected = dialog.videoEncode();
        expected.encodeCfg[1].initQuant = 800;
        expected.encodeCfg[0].frameRate = 30;
        dialog.Initquant2()->setText("800");
        dialog.FrameRate1()->setText("30");
        dialog.saveConfig();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);

        char* text = Sdk().BuildVideoEncode(&expected);
        ASSERT_NE(text, nullptr);
        const std::string want = std::string("\n") + text + "\n";
        Sdk().FreeXmlText(text);
        ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONFIG_SET_MESSAGE", 1, 10000, "523"));
        auto sets = emu.Messages("SYSTEM_CONFIG_SET_MESSAGE");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0]["body"].text(), want);
        cb.dialog = nullptr;
    }
    Sdk().SetConfigCallback(nullptr, nullptr);
    Sdk().SetMessageCallback(nullptr, nullptr);
    cb.device->Logout();
    Sdk().Cleanup();
}

}  // namespace
