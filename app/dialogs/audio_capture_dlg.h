// The audio capture dialog: amplification, capture volume and play volume of the selected
// devices (audio Capture section, get 507 / set 527). Like the video encoding dialog it asks the
// first selected device on open, is filled by the reply the main window posts to it, and sends
// the edited record to one device or to every selected online device.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <cstdint>
#include <memory>

#include "app/dialogs/audio_rules.h"
#include "app/dialogs/settings_dialog.h"

namespace Ui {
class AudioCaptureDlg;
}

class AudioCaptureDlg : public dialogs::SettingsDialog {
    Q_OBJECT
  public:
    explicit AudioCaptureDlg(dialogs::SelectionFn selection, QWidget* parent = nullptr);
    ~AudioCaptureDlg() override;

    // A reply of the configuration-reply callback, on the GUI thread: the first audio Capture
    // reply of the device this dialog asked is taken, every other one is ignored.
    void OnConfigRecord(int64_t userId, int code, const DEV_AUDIO_CAPTURE_CFG& record);
    // Takes a record and fills the controls; null closes the dialog.
    void setConfig(const DEV_AUDIO_CAPTURE_CFG* record);
    // The sliders' actions: each writes its value into its text field.
    void volumeMove(int value);
    void volumePlayMove(int value);
    void save();

    bool hasRecord() const { return hasRecord_; }
    const DEV_AUDIO_CAPTURE_CFG& config() const { return config_; }

    QCheckBox* amplify() const;
    QSlider* volume() const;
    QSlider* volumePlay() const;
    QLineEdit* vo1text() const;
    QLineEdit* v02text() const;

  private:
    std::unique_ptr<Ui::AudioCaptureDlg> ui_;
    DEV_AUDIO_CAPTURE_CFG config_{};
    bool hasRecord_ = false;
};
