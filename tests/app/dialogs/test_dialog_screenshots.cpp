// Pictures of the four dialogs filled from a device's records, in both languages, kept under
// the build tree (artefacts/app_dialogs) for review; each is checked to show its texts: the
// picture has the dialog's size and the pixels of every label, pop-up and field differ (text
// drawn), and the Chinese texts are drawn with a font that has their glyphs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QTextLayout>
#include <memory>
#include <set>

#include "app/dialogs/audio_capture_dlg.h"
#include "app/dialogs/audio_encode_dlg.h"
#include "app/dialogs/batch_modify_network_information.h"
#include "app/dialogs/codec_config_view.h"
#include "app/model/device_base.h"
#include "app/platform/string_table.h"
#include "tests/app/dialogs/dialog_test_support.h"

namespace {

// True when a text is laid out with glyphs that the fonts in use really have.
bool GlyphsCovered(const QString& text, const QFont& font) {
    // The layout has to hold a line before glyphRuns() returns anything. Qt may fill in characters
    // from substitute fonts, one run for each font used, so each run is checked with its own raw
    // font rather than with the font passed in. An empty text has no runs and counts as covered.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;  // the "missing glyph" box
        if (!raw.isValid()) return false;
    }
    return true;
}

// Distinct colours inside a child widget's area of the picture.
size_t Colours(const QImage& image, const QWidget& dialog, const QWidget& child) {
    // mapTo gives the child's position in the dialog even when it sits inside other widgets.
    // QRect::bottom() is top + height - 1, so a child at y 10 with height 20 covers rows 10 to 29
    // and the loops need <=.
    const QRect r(child.mapTo(&dialog, QPoint(0, 0)), child.size());
    std::set<QRgb> colours;
    for (int y = r.top(); y <= r.bottom() && y < image.height(); ++y)
        for (int x = r.left(); x <= r.right() && x < image.width(); ++x) colours.insert(image.pixel(x, y));
    return colours.size();
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, so
// the test then goes on with the next dialog.
void CheckAndKeep(QDialog& dialog, const std::string& name, const char* lang) {
    dialog.show();
    dialog.adjustSize();
    const QImage image = dialog.grab().toImage();
    const QString dir = QString(NETSDK_BINARY_DIR) + "/artefacts/app_dialogs";
    // The result is not looked at: a folder that could not be made shows up as a failed save
    // below.
    QDir().mkpath(dir);
    const QString path = dir + "/" + QString::fromStdString(name) + "_" + lang + ".png";
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // The picture is measured in device pixels and the dialog in logical ones: at a ratio of 2, a
    // 400x300 dialog has to give 800x600.
    EXPECT_EQ(image.size(), dialog.size() * image.devicePixelRatio()) << name;

    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // A flat background alone counts as one colour, so a second one shows that something was
        // drawn. Labels without text are not skipped, so an empty one on a flat background fails
        // here.
        EXPECT_GT(Colours(image, dialog, *label), 1u) << name << " " << label->objectName().toStdString();
        EXPECT_TRUE(GlyphsCovered(label->text(), label->font()))
            << name << " " << lang << " " << label->text().toStdString();
    }
    for (QComboBox* box : dialog.findChildren<QComboBox*>()) {
        // A box with no current text has nothing to show and is left out. The limit is one higher
        // than for labels, since a frame adds a colour without any text.
        if (box->currentText().isEmpty()) continue;
        EXPECT_GT(Colours(image, dialog, *box), 2u) << name << " " << box->objectName().toStdString();
    }
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
        if (field->text().isEmpty()) continue;
        EXPECT_GT(Colours(image, dialog, *field), 2u) << name << " " << field->objectName().toStdString();
    }
    // grab() does not include the window's title bar, so the title can only be checked for glyphs,
    // not for pixels.
    EXPECT_TRUE(GlyphsCovered(dialog.windowTitle(), dialog.font())) << name << " " << lang;
}

TEST(DialogScreenshots, EachDialogFilledInBothLanguages) {
    apptest::FakeSdk sdk;
    IPC_ENTRY_QE e = dialogtest::LanEntry("SN-A", "192.168.1.23", "255.255.255.0", "192.168.1.1",
                                          "192.168.1.1", "8.8.8.8");
    auto device = DeviceBase::initWithDevcieInfo(&e);
    // The records below are handed to the dialogs under this same 7; the two must stay equal for
    // the records to belong to this device.
    device->setLUserID(7);
    device->setBOnline(true);
    auto rows = [device] { return dialogs::DeviceList{device}; };

    DEV_VIDEO_ENCODE_CFG encode{};
    NetSdk_ParseVideoEncode(
        &encode,
        "<Encode><EncodeConfig Resolution=\"1920x1080\" EncodeFormat=\"H265\" "
        "BitRateControl=\"VBR\" Initquant=\"2048\" BitRate=\"120\" FrameRate=\"25\"/>"
        "<EncodeConfig Resolution=\"640x360\" EncodeFormat=\"H264\" BitRateControl=\"CBR\" "
        "Initquant=\"512\" BitRate=\"40\" FrameRate=\"15\"/></Encode>");
    // The values are matched to the members by position, so a change in the order of the struct's
    // fields changes what this record means.
    const DEV_AUDIO_CAPTURE_CFG capture{1, 16, 8000, 70, 90, 1, 0};
    const DEV_AUDIO_ENCODE_CFG audio{1, 8000, {"G.711A"}, 64000};

    for (const char* lang : {strtable::kEnglish, strtable::kChinese}) {
        // Comes before the dialogs are built, and they are built anew in each round, so that their
        // texts are made in the language of that round.
        ASSERT_GE(strtable::InstallTranslations(lang), 1);
        if (std::string(lang) == strtable::kChinese) {
            // Checked first so that a machine without such a font fails with one clear message
            // instead of many glyph failures.
            ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
                << "no font with Chinese glyphs (scripts/packages.txt)";
        }
        {
            // Each dialog has its own block and is destroyed before the next is made.
            CodecConfigView d(rows);
            d.OnConfigRecord(7, NETSDK_CFG_GET_VIDEO_ENCODE, encode);
            CheckAndKeep(d, "CodecConfigView", lang);
        }
        {
            AudioCaptureDlg d(rows);
            d.OnConfigRecord(7, NETSDK_CFG_GET_AUDIO_CAPTURE, capture);
            CheckAndKeep(d, "AudioCaptureDlg", lang);
        }
        {
            AudioEncodeDlg d(rows);
            d.OnConfigRecord(7, NETSDK_CFG_GET_AUDIO_ENCODE, audio);
            CheckAndKeep(d, "AudioEncodeDlg", lang);
        }
        {
            BatchModifyNetworkInformation d(rows, nullptr, [](const IPC_ENTRY_QE&) { return 0; });
            CheckAndKeep(d, "BatchModifyNetworkInformation", lang);
        }
    }
    // Takes the last language out again, so that later tests in the same process do not inherit
    // it.
    strtable::InstallTranslations("");
}

}  // namespace
