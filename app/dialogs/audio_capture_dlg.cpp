/*
 * Opens by asking the device for its record and keeps the save button off until that record
 * arrives. A reply that TakeReply accepts is copied into config_ and shown in the controls. save()
 * compares the controls with that copy, writes changed values into it and sends the section built
 * from it. The sliders write their numbers into the text fields through the two move slots.
 */
#include "app/dialogs/audio_capture_dlg.h"

#include <QPushButton>

#include <netsdk/config_codes.h>

#include "app/platform/sdk_api.h"
#include "ui_audio_capture_dlg.h"

AudioCaptureDlg::AudioCaptureDlg(dialogs::SelectionFn selection, QWidget* parent)
    : SettingsDialog(std::move(selection), parent), ui_(std::make_unique<Ui::AudioCaptureDlg>()) {
    ui_->setupUi(this);
    // The slider signals are not connected yet, so these two calls give the text fields their
    // first numbers.
    volumeMove(ui_->volume->value());
    volumePlayMove(ui_->volumePlay->value());
    Centre();
    AskSection(NETSDK_CFG_GET_AUDIO_CAPTURE);

    connect(ui_->volume, &QSlider::valueChanged, this, &AudioCaptureDlg::volumeMove);
    connect(ui_->volumePlay, &QSlider::valueChanged, this, &AudioCaptureDlg::volumePlayMove);
    // No save before the device's record is here (no all-zero record goes to a device).
    ui_->saveButton->setEnabled(false);
    connect(ui_->saveButton, &QPushButton::clicked, this, &AudioCaptureDlg::save);
}

AudioCaptureDlg::~AudioCaptureDlg() = default;

void AudioCaptureDlg::OnConfigRecord(int64_t userId, int code, const DEV_AUDIO_CAPTURE_CFG& record) {
    if (!TakeReply(userId, code)) return;
    setConfig(&record);
}

void AudioCaptureDlg::volumeMove(int value) { ui_->vo1text->setText(QString::number(value)); }
void AudioCaptureDlg::volumePlayMove(int value) { ui_->v02text->setText(QString::number(value)); }

void AudioCaptureDlg::setConfig(const DEV_AUDIO_CAPTURE_CFG* record) {
    if (!record) {
        close();
        return;
    }
    config_ = *record;
    hasRecord_ = true;
    ui_->amplify->setChecked(config_.amplify != 0);
    ui_->volume->setValue(config_.volume_capture);
    ui_->volumePlay->setValue(config_.volume_play);
    // setValue emits valueChanged only when the value really changes, so a record equal to the
    // slider's current position would not reach the text field by signal alone. Reading the slider
    // back also shows the value after clamping to its range.
    volumeMove(ui_->volume->value());
    volumePlayMove(ui_->volumePlay->value());
    ui_->saveButton->setEnabled(true);
}

void AudioCaptureDlg::save() {
    if (!hasRecord_) return;
    const dialogs::DeviceList rows = Selection();
    const dialogs::AudioCaptureEdit edit{ui_->amplify->isChecked() ? 1 : 0, ui_->volume->value(),
                                         ui_->volumePlay->value()};
    // Only a single selected device can count as unchanged: config_ holds one device's values, and
    // with several rows the others may differ from it.
    const bool unchanged = rows.size() == 1 && dialogs::SameAudioCapture(config_, edit);
    if (!unchanged) dialogs::ApplyAudioCaptureEdit(config_, edit);
    const auto targets = dialogs::SetTargets(dialogs::SelectedDevicesOf(rows), unchanged);
    if (!targets.empty())
        dialogs::SendSection(targets, NETSDK_CFG_SET_AUDIO_CAPTURE, Sdk().BuildAudioCapture(&config_));
    accept();
}

QCheckBox* AudioCaptureDlg::amplify() const { return ui_->amplify; }
QSlider* AudioCaptureDlg::volume() const { return ui_->volume; }
QSlider* AudioCaptureDlg::volumePlay() const { return ui_->volumePlay; }
QLineEdit* AudioCaptureDlg::vo1text() const { return ui_->vo1text; }
QLineEdit* AudioCaptureDlg::v02text() const { return ui_->v02text; }
