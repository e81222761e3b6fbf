// The four settings dialogs as widgets (offscreen) over the recording fake of the SDK: what
// they ask on open, how a record fills their controls, and which set requests a save sends.
#include <gtest/gtest.h>

#include <QIntValidator>
#include <QPushButton>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/audio_capture_dlg.h"
#include "app/dialogs/audio_encode_dlg.h"
#include "app/dialogs/batch_modify_network_information.h"
#include "app/dialogs/codec_config_view.h"
#include "app/model/device_base.h"
#include "app/platform/string_table.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/support/fake_sdk.h"

namespace {

using apptest::Args;
using apptest::FakeSdk;
using dialogtest::Built;
using dialogtest::Sets;

// The handle and the online flag are set directly, so no login runs. The handle matters to the
// tests: it is the first argument of each recorded request, so "11" in an expected call means the
// device built with 11.
std::shared_ptr<DeviceBase> MakeDevice(const std::string& sn, const std::string& ip, int64_t handle,
                                       bool online, int dhcp = 0) {
    IPC_ENTRY_QE e =
        dialogtest::LanEntry(sn, ip, "255.255.255.0", "192.168.1.1", "192.168.1.1", "8.8.8.8", dhcp);
    auto d = DeviceBase::initWithDevcieInfo(&e);
    d->setLUserID(handle);
    d->setBOnline(online);
    return d;
}

// The returned function owns a copy of the vector and builds a new list on each call, so the
// devices stay alive and keep their order for as long as a dialog holds the function.
dialogs::SelectionFn Rows(std::vector<std::shared_ptr<DeviceBase>> rows) {
    return [rows] { return dialogs::DeviceList(rows.begin(), rows.end()); };
}

// The record comes from the SDK's own parser instead of being filled by hand. The two streams
// differ in each value the dialog shows, such as 2048 against 512 and 25 against 15, so swapped
// streams show up as a wrong text.
DEV_VIDEO_ENCODE_CFG Encode() {
    // Zeroed first, so whatever the text does not mention has a known value when two records are
    // compared through their printed form.
    DEV_VIDEO_ENCODE_CFG r{};
    NetSdk_ParseVideoEncode(
        &r,
        "<Encode><EncodeConfig Stream=\"0\" Resolution=\"1920x1080\" EncodeFormat=\"H265\" "
        "BitRateControl=\"VBR\" Initquant=\"2048\" BitRate=\"120\" FrameRate=\"25\"/>"
        "<EncodeConfig Stream=\"1\" Resolution=\"640x360\" EncodeFormat=\"H264\" "
        "BitRateControl=\"CBR\" Initquant=\"512\" BitRate=\"40\" FrameRate=\"15\" lbr_enable=\"1\"/>"
        "<AdvanceEncodeConfig EncodeProfile=\"1\" EncMode=\"0\" NoiceLevel=\"2\"/></Encode>");
    return r;
}

// Devices a and c are online and b is offline, with handles 11, 12 and 13. A save to all three is
// therefore expected to reach 11 and 13, except for network changes, which do not depend on the
// login.
class DialogWidgets : public ::testing::Test {
  protected:
    // Declared before the devices, so the fake is in place when they are built and goes away after
    // them. Each test gets a new fixture and so starts with no recorded calls.
    FakeSdk sdk;
    std::shared_ptr<DeviceBase> a = MakeDevice("SN-A", "192.168.1.23", 11, true);
    std::shared_ptr<DeviceBase> b = MakeDevice("SN-B", "192.168.1.24", 12, false);
    std::shared_ptr<DeviceBase> c = MakeDevice("SN-C", "192.168.1.25", 13, true);
};

// The offline device b is put first on purpose: the request must follow the order of the
// selection, not the online state, so handle 12 is expected and a is not asked.
TEST_F(DialogWidgets, VideoEncodingAsksTheFirstDeviceAndTakesOnlyItsReply) {
    CodecConfigView dlg(Rows({b, a}));
    // Asked whether or not the device is online.
    EXPECT_EQ(sdk.CallsOf("GetConfig").size(), 1u);
    // The recorded arguments are texts: the handle of the device, then the code of the section,
    // 503 for video encoding.
    EXPECT_EQ(sdk.CallsOf("GetConfig")[0].args, (Args{"12", "503"}));

    // Before the record arrived nothing can be saved: no zero record goes out.
    auto* save = dlg.findChild<QPushButton*>("saveButton");
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    // Called directly because the disabled button would swallow a click. The method has to refuse
    // by itself when no record has arrived.
    dlg.saveConfig();
    EXPECT_TRUE(Sets(sdk).empty());
    // No build either: the save stops before it turns a record into text, not just before the
    // sending.
    EXPECT_EQ(sdk.Count("BuildVideoEncode"), 0u);

    const DEV_VIDEO_ENCODE_CFG r = Encode();
    dlg.OnConfigRecord(11, 503, r);  // another device's reply
    dlg.OnConfigRecord(12, 504, r);  // another section
    EXPECT_FALSE(dlg.hasRecord());
    // Both the handle and the section code have to match the dialog's request. The two calls above
    // each get one of them wrong, and only this one is taken.
    dlg.OnConfigRecord(12, 503, r);
    ASSERT_TRUE(dlg.hasRecord());
    EXPECT_TRUE(save->isEnabled());
    // encodeCfg[0] fills the controls ending in 1 and encodeCfg[1] those ending in 2.
    EXPECT_EQ(dlg.EncodeFormat1()->currentText(), "H265");
    EXPECT_EQ(dlg.EncodeFormat2()->currentText(), "H264");
    EXPECT_EQ(dlg.Resolution1()->currentText(), "1920x1080");
    EXPECT_EQ(dlg.Resolution2()->currentText(), "640x360");
    EXPECT_EQ(dlg.BitRateControl1()->currentText(), "VBR");
    EXPECT_EQ(dlg.BitRateControl2()->currentText(), "CBR");
    EXPECT_EQ(dlg.FrameRate1()->text(), "25");
    EXPECT_EQ(dlg.FrameRate2()->text(), "15");
    EXPECT_EQ(dlg.BitRate1()->text(), "120");
    EXPECT_EQ(dlg.BitRate2()->text(), "40");
    EXPECT_EQ(dlg.Initquant1()->text(), "2048");
    EXPECT_EQ(dlg.Initquant2()->text(), "512");
}

// With one device a save compares the edited values with the received record and sends only a
// difference. The dialog closes in both cases.
TEST_F(DialogWidgets, VideoEncodingSaveForOneDevice) {
    const DEV_VIDEO_ENCODE_CFG r = Encode();
    {
        CodecConfigView dlg(Rows({a}));
        // Without this the later check that the dialog is not visible would pass even if the save
        // never closed it.
        dlg.show();
        dlg.OnConfigRecord(11, 503, r);
        dlg.saveConfig();  // nothing changed
        EXPECT_TRUE(Sets(sdk).empty());
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        CodecConfigView dlg(Rows({a}));
        dlg.show();
        dlg.OnConfigRecord(11, 503, r);
        dlg.Initquant2()->setText("999");
        dlg.saveConfig();
        // Starting from the received record means that the expected text also covers what the user
        // did not touch: a value the dialog lost or changed on the way would make the two texts
        // differ.
        DEV_VIDEO_ENCODE_CFG want = r;
        want.encodeCfg[1].initQuant = 999;
        ASSERT_EQ(Sets(sdk).size(), 1u);
        // The set code is the get code plus 20: 503 is read and 523 written, and likewise 507 and
        // 527, 508 and 528 for the audio sections.
        EXPECT_EQ(Sets(sdk)[0], (Args{"11", "523", Built(NetSdk_BuildVideoEncode, want)}));
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST_F(DialogWidgets, VideoEncodingSaveForSeveralDevicesGoesToTheOnlineOnes) {
    CodecConfigView dlg(Rows({a, b, c}));
    const DEV_VIDEO_ENCODE_CFG r = Encode();
    // Only the first device's record is delivered. Its values go to the others as well, so the
    // save does not wait for a reply from b or c.
    dlg.OnConfigRecord(11, 503, r);
    dlg.saveConfig();  // unchanged, but with several devices the values go out all the same
    const std::string text = Built(NetSdk_BuildVideoEncode, r);
    EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "523", text}, {"13", "523", text}}));
}

TEST_F(DialogWidgets, VideoEncodingUnknownNamesAndAnUnparsedReply) {
    CodecConfigView dlg(Rows({a}));
    DEV_VIDEO_ENCODE_CFG r = Encode();
    std::strcpy(r.encodeCfg[0].encodeFormat.name, "MPEG4");
    // Read before the record arrives, because an unknown name must leave the selection where it
    // was instead of clearing it.
    const QString before = dlg.EncodeFormat1()->currentText();
    dlg.OnConfigRecord(11, 503, r);
    EXPECT_EQ(dlg.EncodeFormat1()->currentText(), before);  // no item bears the name
    // The user edited nothing, yet this sends: the control still shows its earlier item while the
    // record says MPEG4, and that difference counts as a change.
    dlg.saveConfig();
    ASSERT_EQ(Sets(sdk).size(), 1u);
    DEV_VIDEO_ENCODE_CFG want = r;
    std::strcpy(want.encodeCfg[0].encodeFormat.name, before.toUtf8().constData());
    EXPECT_EQ(Sets(sdk)[0][2], Built(NetSdk_BuildVideoEncode, want));

    // A reply that did not parse: the numbers show 0 and the pop-ups keep their items.
    CodecConfigView zero(Rows({a}));
    // Moved away from the first item, so a fill that fell back to index 0 for an empty name would
    // be noticed.
    zero.Resolution1()->setCurrentIndex(3);
    const DEV_VIDEO_ENCODE_CFG empty{};
    zero.OnConfigRecord(11, 503, empty);
    EXPECT_EQ(zero.Resolution1()->currentIndex(), 3);
    // 0 lies outside the range the validators accept for the frame rate and the quantities, but
    // filling from a record shows the value as it came.
    for (QLineEdit* f : {zero.FrameRate1(), zero.FrameRate2(), zero.BitRate1(), zero.BitRate2(),
                         zero.Initquant1(), zero.Initquant2()})
        EXPECT_EQ(f->text(), "0");
}

TEST_F(DialogWidgets, VideoEncodingNumberRanges) {
    CodecConfigView dlg(Rows({a}));
    dlg.show();
    // Values on both sides of the limits: frame rate takes 1 and 30 but not 0 or 31, bit rate 200
    // but not 201, and the first Initquant 200 but not 199. The second stream has its own lower
    // limit, so 49 is refused there.
    struct Case {
        QLineEdit* field;
        QString text;
        bool acceptable;
    } cases[] = {
        {dlg.FrameRate1(), "30", true},   {dlg.FrameRate1(), "31", false},  {dlg.FrameRate1(), "0", false},
        {dlg.FrameRate2(), "1", true},    {dlg.BitRate1(), "200", true},    {dlg.BitRate2(), "201", false},
        {dlg.Initquant1(), "200", true},  {dlg.Initquant1(), "199", false}, {dlg.Initquant1(), "5000", true},
        {dlg.Initquant2(), "1000", true}, {dlg.Initquant2(), "49", false},  {dlg.Initquant2(), "x", false},
    };
    // Inside the loop c is the table row and hides the fixture's device of the same name.
    for (const auto& c : cases) {
        // validate() takes its text and position by non-const reference and may change them, so it
        // works on copies.
        QString t = c.text;
        int pos = 0;
        // Only Acceptable counts. A number below the minimum may be reported as Intermediate,
        // since more digits could still make it valid, and that must not pass as a finished value.
        EXPECT_EQ(c.field->validator()->validate(t, pos) == QValidator::Acceptable, c.acceptable)
            << c.field->objectName().toStdString() << " " << c.text.toStdString();
    }

    // A value the user left out of range keeps the dialog open and sends nothing; a value the
    // device sent out of range is shown and goes back as it came.
    DEV_VIDEO_ENCODE_CFG r = Encode();
    // 60 is above the limit of 30, so this value can only come from the device and not from
    // typing.
    r.encodeCfg[0].frameRate = 60;
    dlg.OnConfigRecord(11, 503, r);
    EXPECT_EQ(dlg.FrameRate1()->text(), "60");
    QStringList alerts;
    dlg.setAlertHandler([&](const QString& t) { alerts << t; });
    // setText() is not held back by the validator, so the save has to check the range itself.
    dlg.FrameRate2()->setText("0");
    dlg.saveConfig();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(Sets(sdk).empty());
    EXPECT_TRUE(dlg.isVisible());
    dlg.FrameRate2()->setText("20");
    // The first field still holds 60 and no longer blocks anything: the range is applied to what
    // the user changed, not to a value that equals the record. The request carries 60 for stream 0
    // and 20 for stream 1.
    dlg.saveConfig();
    DEV_VIDEO_ENCODE_CFG want = r;
    want.encodeCfg[1].frameRate = 20;
    ASSERT_EQ(Sets(sdk).size(), 1u);
    EXPECT_EQ(Sets(sdk)[0][2], Built(NetSdk_BuildVideoEncode, want));
}

// A typed number goes out as the number the field shows, read the way the locale writes
// numbers (group separators included), or the save is refused; never the digits before a
// separator.
TEST_F(DialogWidgets, VideoEncodingTypedNumbersInTheCAndAGermanLocale) {
    // Holds the current default locale. The default is shared by the whole process, so it is put
    // back at the end, or later tests would read numbers by the last row's rules.
    const QLocale before;
    struct Case {
        QLocale locale;
        // A pointer to the getter and not to a widget, because each row builds its own dialog and
        // no field exists yet when the table is made.
        QLineEdit* (CodecConfigView::*field)() const;
        QString typed;
        // Together with stream this names the one value expected to change, as
        // encodeCfg[stream].*member, while the rest of the record stays as received.
        int32_t DEV_VIDEO_STREAM_ENCODE_CFG::*member;
        int stream;
        int32_t sent;  // 0: refused
    } cases[] = {
        {QLocale::c(), &CodecConfigView::Initquant1, "4,096", &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 0,
         4096},
        {QLocale::c(), &CodecConfigView::Initquant2, "1,000", &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 1,
         1000},
        {QLocale::c(), &CodecConfigView::Initquant1, "4.096", &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 0, 0},
        {QLocale::c(), &CodecConfigView::Initquant1, "40,96", &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 0, 0},
        {QLocale::c(), &CodecConfigView::FrameRate1, "+12", &DEV_VIDEO_STREAM_ENCODE_CFG::frameRate, 0, 12},
        {QLocale(QLocale::German, QLocale::Germany), &CodecConfigView::Initquant2, "1.000",
         &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 1, 1000},
        {QLocale(QLocale::German, QLocale::Germany), &CodecConfigView::Initquant1, "4.096",
         &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 0, 4096},
        // A comma is the German decimal separator: no whole number.
        {QLocale(QLocale::German, QLocale::Germany), &CodecConfigView::Initquant1, "4,096",
         &DEV_VIDEO_STREAM_ENCODE_CFG::initQuant, 0, 0},
        {QLocale(QLocale::German, QLocale::Germany), &CodecConfigView::BitRate2, "150",
         &DEV_VIDEO_STREAM_ENCODE_CFG::bitRate, 1, 150},
    };
    const DEV_VIDEO_ENCODE_CFG r = Encode();
    for (const auto& c : cases) {
        const std::string name = c.locale.name().toStdString() + " " + c.typed.toStdString();
        // Has to come before the dialog is built: widgets and validators take the default locale
        // when they are constructed.
        QLocale::setDefault(c.locale);
        // The fake is shared by all rows, so without this the count of one set request would
        // include those of earlier rows.
        sdk.ClearCalls();
        CodecConfigView dlg(Rows({a}));
        dlg.show();
        dlg.OnConfigRecord(11, 503, r);
        QStringList alerts;
        dlg.setAlertHandler([&](const QString& t) { alerts << t; });
        (dlg.*c.field)()->setText(c.typed);
        dlg.saveConfig();
        // Refused texts such as "40,96" in the C locale, where the group is misplaced, must give
        // exactly one alert and leave the dialog open, with no part of the number sent.
        if (c.sent == 0) {
            EXPECT_TRUE(Sets(sdk).empty()) << name;
            EXPECT_EQ(alerts, QStringList{Loc("ValueOutOfRange")}) << name;
            EXPECT_TRUE(dlg.isVisible()) << name;
            continue;
        }
        DEV_VIDEO_ENCODE_CFG want = r;
        // Member access binds tighter than the pointer-to-member operator, so this reads as
        // (want.encodeCfg[c.stream]).*(c.member).
        want.encodeCfg[c.stream].*c.member = c.sent;
        ASSERT_EQ(Sets(sdk).size(), 1u) << name;
        EXPECT_EQ(Sets(sdk)[0][2], Built(NetSdk_BuildVideoEncode, want)) << name;
        EXPECT_TRUE(alerts.empty()) << name;
    }
    QLocale::setDefault(before);
}

// The reply to the dialog's own request fills it once; the same device's later replies
// (repeated, or to someone else's request) do not overwrite what the user typed.
TEST_F(DialogWidgets, EachSectionDialogTakesTheReplyToItsRequestOnce) {
    {
        CodecConfigView dlg(Rows({a}));
        const DEV_VIDEO_ENCODE_CFG r = Encode();
        dlg.OnConfigRecord(11, 503, r);
        dlg.FrameRate1()->setText("12");
        DEV_VIDEO_ENCODE_CFG later = r;
        // Changed in a field the user did not touch, so taking the later reply would show as 77 in
        // place of 40 even if the typed 12 survived.
        later.encodeCfg[1].bitRate = 77;
        dlg.OnConfigRecord(11, 503, later);
        // The first record once more: taking it would put the frame rate back from 12 to 25.
        dlg.OnConfigRecord(11, 503, r);
        EXPECT_EQ(dlg.FrameRate1()->text(), "12");
        EXPECT_EQ(dlg.BitRate2()->text(), "40");
        dlg.saveConfig();
        DEV_VIDEO_ENCODE_CFG want = r;
        want.encodeCfg[0].frameRate = 12;
        EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "523", Built(NetSdk_BuildVideoEncode, want)}}));
    }
    sdk.ClearCalls();
    {
        AudioCaptureDlg dlg(Rows({a}));
        // Filled by position, so the order must match the structure: 70 is the capture volume, 90
        // the play volume and the 1 after them amplify.
        const DEV_AUDIO_CAPTURE_CFG r{1, 16, 8000, 70, 90, 1, 2};
        dlg.OnConfigRecord(11, 507, r);
        dlg.volume()->setValue(30);
        // Differs from the first record in play volume and amplify and from the slider in capture
        // volume, so taking it would fail one of the three checks below.
        dlg.OnConfigRecord(11, 507, DEV_AUDIO_CAPTURE_CFG{2, 8, 16000, 70, 10, 0, 0});
        EXPECT_EQ(dlg.volume()->value(), 30);
        EXPECT_EQ(dlg.volumePlay()->value(), 90);
        EXPECT_TRUE(dlg.amplify()->isChecked());
        dlg.save();
        DEV_AUDIO_CAPTURE_CFG want = r;
        want.volume_capture = 30;
        EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "527", Built(NetSdk_BuildAudioCapture, want)}}));
    }
    sdk.ClearCalls();
    {
        AudioEncodeDlg dlg(Rows({a}));
        const DEV_AUDIO_ENCODE_CFG r{1, 8000, {"G.711"}, 64000};
        dlg.OnConfigRecord(11, 508, r);
        // The second rate offered for G.711, 16000 after 8000. The expected record below carries
        // it beside the untouched bit rate of 64000.
        dlg.samplerate()->setCurrentIndex(1);
        dlg.OnConfigRecord(11, 508, DEV_AUDIO_ENCODE_CFG{0, 16000, {"AAC"}, 16000});
        EXPECT_TRUE(dlg.encode()->isChecked());
        EXPECT_EQ(dlg.encodeType()->currentText(), "G.711");
        EXPECT_EQ(dlg.samplerate()->currentText(), "16000");
        dlg.save();
        const DEV_AUDIO_ENCODE_CFG want{1, 16000, {"G.711"}, 64000};
        EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "528", Built(NetSdk_BuildAudioEncode, want)}}));
    }
}

// A null record closes a dialog at once and sends nothing. All three are shown first, so that
// being hidden afterwards proves the close.
TEST_F(DialogWidgets, NullRecordClosesEachSectionDialog) {
    CodecConfigView v(Rows({a}));
    AudioCaptureDlg cap(Rows({a}));
    AudioEncodeDlg enc(Rows({a}));
    v.show();
    cap.show();
    enc.show();
    v.setConfig(nullptr);
    cap.setConfig(nullptr);
    enc.setConfig(nullptr);
    EXPECT_FALSE(v.isVisible());
    EXPECT_FALSE(cap.isVisible());
    EXPECT_FALSE(enc.isVisible());
    EXPECT_TRUE(Sets(sdk).empty());
}

TEST_F(DialogWidgets, AudioCapture) {
    const DEV_AUDIO_CAPTURE_CFG r{1, 16, 8000, 70, 90, 1, 2};
    {
        AudioCaptureDlg dlg(Rows({a}));
        EXPECT_EQ(sdk.CallsOf("GetConfig").back().args, (Args{"11", "507"}));
        // The volumes are read from the sliders; their texts only show them and take no typing.
        EXPECT_TRUE(dlg.vo1text()->isReadOnly());
        EXPECT_TRUE(dlg.v02text()->isReadOnly());
        dlg.OnConfigRecord(11, 507, r);
        EXPECT_TRUE(dlg.amplify()->isChecked());
        EXPECT_EQ(dlg.volume()->value(), 70);
        EXPECT_EQ(dlg.vo1text()->text(), "70");
        EXPECT_EQ(dlg.v02text()->text(), "90");
        dlg.volume()->setValue(20);
        EXPECT_EQ(dlg.vo1text()->text(), "20");  // the text follows the slider
        // The slider returns to the received 70, so the save finds no difference. What counts is
        // the final value, not whether a control was moved.
        dlg.volume()->setValue(70);              // and back
        dlg.save();
        EXPECT_TRUE(Sets(sdk).empty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        // Several devices: the first device's channels, format, rate and answer mode go to all.
        AudioCaptureDlg dlg(Rows({a, b, c}));
        dlg.OnConfigRecord(11, 507, r);
        dlg.volumePlay()->setValue(40);
        dlg.amplify()->setChecked(false);
        dlg.save();
        // The copy supplies the values that have no edit here. They come from the first device's
        // record and go to each online device in the same text.
        DEV_AUDIO_CAPTURE_CFG want = r;
        want.volume_play = 40;
        want.amplify = 0;
        const std::string text = Built(NetSdk_BuildAudioCapture, want);
        EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "527", text}, {"13", "527", text}}));
    }
}

// Lists the items in display order as std::string, which gtest can print readably when a
// comparison fails.
std::vector<std::string> Items(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

TEST_F(DialogWidgets, AudioEncodeRatesFollowTheEncodeType) {
    AudioEncodeDlg dlg(Rows({a}));
    EXPECT_EQ(sdk.CallsOf("GetConfig").back().args, (Args{"11", "508"}));
    // The rates are chosen from the items, never typed.
    EXPECT_FALSE(dlg.samplerate()->isEditable());
    EXPECT_FALSE(dlg.bitrate()->isEditable());
    const DEV_AUDIO_ENCODE_CFG aac{1, 16000, {"AAC"}, 16000};
    dlg.OnConfigRecord(11, 508, aac);
    EXPECT_TRUE(dlg.encode()->isChecked());
    EXPECT_EQ(dlg.encodeType()->currentText(), "AAC");
    EXPECT_EQ(Items(dlg.samplerate()), (std::vector<std::string>{"16000"}));
    EXPECT_EQ(Items(dlg.bitrate()), (std::vector<std::string>{"16000"}));

    // The user picks G.711A: the rates are refilled for it.
    const int g711a = dlg.encodeType()->findText("G.711A");
    dlg.encodeType()->setCurrentIndex(g711a);
    // setCurrentIndex() from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it to trigger the refill of the rates.
    emit dlg.encodeType()->activated(g711a);
    EXPECT_EQ(Items(dlg.samplerate()), (std::vector<std::string>{"8000", "16000"}));
    EXPECT_EQ(Items(dlg.bitrate()), (std::vector<std::string>{"64000"}));

    // Index 1 is 16000 only because the list was refilled; under AAC it held a single item.
    dlg.samplerate()->setCurrentIndex(1);
    dlg.save();
    DEV_AUDIO_ENCODE_CFG want{1, 16000, {"G.711A"}, 64000};
    EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "528", Built(NetSdk_BuildAudioEncode, want)}}));
}

TEST_F(DialogWidgets, AudioEncodeOffAndUnchangedSendsNothing) {
    AudioEncodeDlg dlg(Rows({a}));
    const DEV_AUDIO_ENCODE_CFG off{0, 8000, {"G.711"}, 64000};
    dlg.OnConfigRecord(11, 508, off);
    EXPECT_FALSE(dlg.encodeType()->isEnabled());
    EXPECT_FALSE(dlg.samplerate()->isEnabled());
    EXPECT_EQ(dlg.samplerate()->currentText(), "8000");
    // Changing the type with the sound off is no change.
    dlg.encodeType()->setCurrentIndex(dlg.encodeType()->findText("AAC"));
    // The signal is sent so that the dialog handles the new type as a user's choice. The save must
    // still find no change, because the received record and the box both say that sound is off.
    emit dlg.encodeType()->activated(dlg.encodeType()->currentIndex());
    dlg.save();
    EXPECT_TRUE(Sets(sdk).empty());

    // Switching the sound on enables the pop-ups and sends.
    AudioEncodeDlg on(Rows({a}));
    on.OnConfigRecord(11, 508, off);
    // click() acts like the user and emits clicked(), which setChecked() would not do.
    on.encode()->click();
    EXPECT_TRUE(on.bitrate()->isEnabled());
    on.save();
    // Only enable differs from the received record: switching the sound on keeps the type and
    // rates that came with it.
    DEV_AUDIO_ENCODE_CFG want = off;
    want.enable = 1;
    EXPECT_EQ(Sets(sdk), (std::vector<Args>{{"11", "528", Built(NetSdk_BuildAudioEncode, want)}}));
}

// The modify requests a network dialog hands to the search client.
struct Modifies {
    std::vector<IPC_ENTRY_QE> sent;
    // The function keeps a pointer to this object, so the object must outlive the dialog that
    // holds the function and must not be moved meanwhile. Returning 0 stands for the result of the
    // send.
    BatchModifyNetworkInformation::ModifyFn fn() {
        return [this](const IPC_ENTRY_QE& e) {
            sent.push_back(e);
            return 0;
        };
    }
};

TEST_F(DialogWidgets, NetworkLoadForOneAndForSeveralDevices) {
    auto dhcpDev = MakeDevice("SN-D", "192.168.1.40", 14, true, 1);
    Modifies m;
    BatchModifyNetworkInformation one(Rows({dhcpDev}), nullptr, m.fn());
    EXPECT_EQ(one.IPaddress()->text(), "192.168.1.40");
    EXPECT_EQ(one.netmask()->text(), "255.255.255.0");
    EXPECT_EQ(one.gateway()->text(), "192.168.1.1");
    EXPECT_EQ(one.dns2()->text(), "8.8.8.8");
    EXPECT_TRUE(one.dhcp()->isChecked());
    EXPECT_FALSE(one.IPaddress()->isEnabled());
    // Off again by a click: the address fields are locked only while DHCP is checked.
    one.dhcp()->click();  // off: the fields can be edited
    EXPECT_TRUE(one.IPaddress()->isEnabled());
    EXPECT_TRUE(one.dns1()->isEnabled());

    BatchModifyNetworkInformation several(Rows({a, b}), nullptr, m.fn());
    EXPECT_EQ(several.IPaddress()->text(), "192.168.1.160");
    EXPECT_EQ(several.dns1()->text(), "192.168.1.1");
    EXPECT_FALSE(several.dhcp()->isChecked());
    EXPECT_TRUE(m.sent.empty());
    // The fields are filled from the entry each device was built from, so opening this dialog asks
    // the devices nothing.
    EXPECT_TRUE(sdk.Calls().empty());  // no configuration request
}

TEST_F(DialogWidgets, NetworkSave) {
    QStringList alerts;
    // Each run opens a new dialog, applies one edit and saves, then returns the requests and
    // whether the dialog stayed open. Alerts gather in the outer list, which is why it is cleared
    // between cases that produce them.
    auto run = [&](std::vector<std::shared_ptr<DeviceBase>> rows, auto edit) {
        // Declared before the dialog, so it is destroyed after it and the dialog's function does
        // not outlive what it points to.
        Modifies m;
        auto dlg = std::make_unique<BatchModifyNetworkInformation>(Rows(rows), nullptr, m.fn());
        dlg->setAlertHandler([&](const QString& t) { alerts << t; });
        dlg->show();
        edit(*dlg);
        dlg->BtnClickSaveBtn();
        return std::make_pair(m.sent, dlg->isVisible());
    };

    // Unchanged: nothing, the dialog stays open.
    auto [sent, open] = run({a}, [](BatchModifyNetworkInformation&) {});
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(open);
    EXPECT_TRUE(alerts.empty());

    // The address changed: one request with DHCP 0, the "sent" message, closed.
    std::tie(sent, open) = run({a}, [](auto& d) { d.IPaddress()->setText("192.168.1.99"); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].ipc_sn, "SN-A");
    EXPECT_STREQ(sent[0].lanCfg.IPAddress, "192.168.1.99");
    EXPECT_EQ(sent[0].lanCfg.dhcpEnable, 0);
    EXPECT_FALSE(open);
    EXPECT_EQ(alerts, QStringList{Loc("Success")});
    alerts.clear();

    // DHCP on: sent and closed, without the "Success" alert of the static change.
    std::tie(sent, open) = run({a}, [](auto& d) { d.dhcp()->click(); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lanCfg.dhcpEnable, 1);
    EXPECT_STREQ(sent[0].lanCfg.IPAddress, "192.168.1.23");
    EXPECT_FALSE(open);
    EXPECT_TRUE(alerts.empty());
    alerts.clear();

    // No second DNS server: sent as it is.
    std::tie(sent, open) = run({a}, [](auto& d) { d.dns2()->clear(); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].lanCfg.DNS2, "");
    EXPECT_STREQ(sent[0].lanCfg.DNS1, "192.168.1.1");
    EXPECT_FALSE(open);
    alerts.clear();

    // Three devices from .160, offline ones included (the search channel needs no login).
    std::tie(sent, open) = run({a, b, c}, [](auto&) {});
    ASSERT_EQ(sent.size(), 3u);
    // The base goes to the first device and each following one gets the next number in selection
    // order: 160, 161, 162. No edit is needed, as the base already differs from the devices'
    // addresses.
    EXPECT_STREQ(sent[0].lanCfg.IPAddress, "192.168.1.160");
    EXPECT_STREQ(sent[1].lanCfg.IPAddress, "192.168.1.161");
    EXPECT_STREQ(sent[2].lanCfg.IPAddress, "192.168.1.162");
    EXPECT_STREQ(sent[2].ipc_sn, "SN-C");
    EXPECT_FALSE(open);
    EXPECT_TRUE(alerts.empty());

    // Base 254 with three devices: .254 and .255 are sent, the third gets nothing, a message
    // names it and the dialog stays open.
    std::tie(sent, open) = run({a, b, c}, [](auto& d) { d.IPaddress()->setText("192.168.1.254"); });
    // The last part may reach 255: 254 + 0 and 254 + 1 fit, while 254 + 2 = 256 does not, so SN-C
    // is skipped. What was already sent is not taken back.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_STREQ(sent[0].lanCfg.IPAddress, "192.168.1.254");
    EXPECT_STREQ(sent[1].lanCfg.IPAddress, "192.168.1.255");
    EXPECT_STREQ(sent[1].ipc_sn, "SN-B");
    EXPECT_TRUE(open);
    EXPECT_EQ(alerts, QStringList{Loc("AddressRangeTooHigh").arg("SN-C (192.168.1.25)")});
    alerts.clear();
    std::tie(sent, open) = run({a, b, c}, [](auto& d) { d.IPaddress()->setText("192.168.1.255"); });
    EXPECT_EQ(sent.size(), 1u);
    // From 255 only the first device fits. The two left over appear in one message, in selection
    // order and joined by a comma, with the addresses they have now.
    EXPECT_EQ(alerts,
              QStringList{Loc("AddressRangeTooHigh").arg("SN-B (192.168.1.24), SN-C (192.168.1.25)")});
    alerts.clear();

    // A bad text: nothing, a message naming it, still open.
    std::tie(sent, open) = run({a}, [](auto& d) { d.gateway()->setText("192.168.1.1\"/><x"); });
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(open);
    // The quote and the tag ends would break out of the quoted attribute in the request body, so
    // the text is refused before anything is sent.
    EXPECT_EQ(alerts, QStringList{Loc("InvalidGateway")});
}

// The whole body is compared, because line breaks, attribute order and the split before the
// closing bracket are part of the expected text.
TEST(NetworkLanCfgXml, SameTextAsTheSearchClientsBody) {
    DEV_NETWORK_LAN_CFG lan{};
    std::strcpy(lan.MACAddress, "00:11:22:33:44:55");
    lan.dhcpEnable = 1;
    std::strcpy(lan.IPAddress, "10.0.0.7");
    std::strcpy(lan.netMask, "255.0.0.0");
    std::strcpy(lan.gateWay, "10.0.0.1");
    std::strcpy(lan.DNS1, "10.0.0.2");
    std::strcpy(lan.DNS2, "10.0.0.3");
    EXPECT_EQ(BatchModifyNetworkInformation::MakeNetworkLanCfgXml("SN-7", lan).toStdString(),
              "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN-7\"\r\n/"
              ">\r\n<LANConfig\r\nMacAddress=\"00:11:22:33:44:55\"\r\n"
              "DHCP=\"1\"\r\nIPAddress=\"10.0.0.7\"\r\nNetmask=\"255.0.0.0\"\r\nGateway=\"10.0.0.1\"\r\n"
              "DNS1=\"10.0.0.2\"\r\nDNS2=\"10.0.0.3\"\r\n/>\r\n");
    // A field without terminator is read within its width.
    std::memset(lan.DNS2, '9', sizeof lan.DNS2);
    const std::string text = BatchModifyNetworkInformation::MakeNetworkLanCfgXml("SN-7", lan).toStdString();
    // Each byte of the field is a 9 and no terminator is left, yet the text stops after 63
    // characters. The closing quote right after them shows that nothing beyond the field was read.
    EXPECT_NE(text.find("DNS2=\"" + std::string(63, '9') + "\"\r\n/>\r\n"), std::string::npos);
}

}  // namespace
