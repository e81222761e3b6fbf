// The audio encoding dialog: sound on or off, encode type, sample rate and bit rate of the
// selected devices (audio Encode section, get 508 / set 528). The rate pop-ups offer the rates
// of the chosen encode type.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <cstdint>
#include <memory>

#include "app/dialogs/audio_rules.h"
#include "app/dialogs/settings_dialog.h"

namespace Ui {
class AudioEncodeDlg;
}

class AudioEncodeDlg : public dialogs::SettingsDialog {
    Q_OBJECT
  public:
    explicit AudioEncodeDlg(dialogs::SelectionFn selection, QWidget* parent = nullptr);
    ~AudioEncodeDlg() override;

    // A reply of the configuration-reply callback, on the GUI thread: the first audio Encode
    // reply of the device this dialog asked is taken, every other one is ignored.
    void OnConfigRecord(int64_t userId, int code, const DEV_AUDIO_ENCODE_CFG& record);
    // Takes a record and fills the controls; null closes the dialog.
    void setConfig(const DEV_AUDIO_ENCODE_CFG* record);
    // The check box's action: the three pop-ups are enabled while it is on.
    void enableAudio(bool on);
    // The encode-type pop-up's action: refills both rate pop-ups for its selected title.
    void ChangeAudioFormat();
    void save();

    bool hasRecord() const { return hasRecord_; }
    const DEV_AUDIO_ENCODE_CFG& config() const { return config_; }

    QCheckBox* encode() const;
    QComboBox* encodeType() const;
    QComboBox* samplerate() const;
    QComboBox* bitrate() const;

  private:
    // Empties both rate pop-ups and fills them for an encode type title.
    void FillRates(const QString& typeName);

    std::unique_ptr<Ui::AudioEncodeDlg> ui_;
    DEV_AUDIO_ENCODE_CFG config_{};
    bool hasRecord_ = false;
};
