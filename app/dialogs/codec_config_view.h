// The video encoding dialog: encode format, resolution, bit-rate control, frame rate, bit rate
// and initial quantiser of the main and the sub stream of the selected devices. On open it asks
// the first selected device for its video Encode section; the reply, posted to the GUI thread by
// the main window's configuration-reply callback, fills the controls; a save writes the edited
// values into that record and sends it to one device or to every selected online device.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/dialogs/settings_dialog.h"
#include "app/dialogs/video_encode_rules.h"

namespace Ui {
class CodecConfigView;
}

class CodecConfigView : public dialogs::SettingsDialog {
    Q_OBJECT
  public:
    // Asks the first selected device for its video Encode section at once.
    explicit CodecConfigView(dialogs::SelectionFn selection, QWidget* parent = nullptr);
    ~CodecConfigView() override;

    // A reply of the configuration-reply callback, on the GUI thread: the first video Encode
    // reply of the device this dialog asked is taken, every other one is ignored.
    void OnConfigRecord(int64_t userId, int code, const DEV_VIDEO_ENCODE_CFG& record);
    // Takes a record and fills the controls; null closes the dialog.
    void setConfig(const DEV_VIDEO_ENCODE_CFG* record);
    // The save button: sends nothing before a record arrived.
    void saveConfig();

    bool hasRecord() const { return hasRecord_; }
    const DEV_VIDEO_ENCODE_CFG& videoEncode() const { return videoEncode_; }

    QComboBox* EncodeFormat1() const;
    QComboBox* EncodeFormat2() const;
    QComboBox* Resolution1() const;
    QComboBox* Resolution2() const;
    QComboBox* BitRateControl1() const;
    QComboBox* BitRateControl2() const;
    QLineEdit* FrameRate1() const;
    QLineEdit* FrameRate2() const;
    QLineEdit* BitRate1() const;
    QLineEdit* BitRate2() const;
    QLineEdit* Initquant1() const;
    QLineEdit* Initquant2() const;
    QComboBox* EncodeProfile() const;

  private:
    struct NumberField {
        QLineEdit* field;
        dialogs::IntRange range;
    };
    // FrameRate1, FrameRate2, BitRate1, BitRate2, Initquant1, Initquant2 with their ranges.
    std::array<NumberField, 6> NumberFields() const;
    // The twelve values the controls show; none when a number the user typed is no whole
    // number of its range.
    std::optional<dialogs::VideoEncodeEdit> ReadControls() const;

    std::unique_ptr<Ui::CodecConfigView> ui_;
    DEV_VIDEO_ENCODE_CFG videoEncode_{};
    bool hasRecord_ = false;
    // The six numbers of the last record, in NumberFields() order, and their texts as shown.
    std::array<int32_t, 6> loadedValues_{};
    std::array<QString, 6> loadedNumbers_;
};
