/*
 * Loads one device's audio encoding record into config_, shows it, and sends it back with the
 * user's edits. The check box governs whether the three pop-ups can be used, and the encode type
 * decides which rates the other two offer. Both a loaded record and a user's choice of type go
 * through FillRates, so the lists follow the same rules either way. Saving stays off until a
 * record has arrived.
 */
#include "app/dialogs/audio_encode_dlg.h"

#include <QPushButton>

#include <netsdk/config_codes.h>

#include "app/dialogs/field_text.h"
#include "app/platform/sdk_api.h"
#include "ui_audio_encode_dlg.h"

AudioEncodeDlg::AudioEncodeDlg(dialogs::SelectionFn selection, QWidget* parent)
    : SettingsDialog(std::move(selection), parent), ui_(std::make_unique<Ui::AudioEncodeDlg>()) {
    ui_->setupUi(this);
    Centre();
    AskSection(NETSDK_CFG_GET_AUDIO_ENCODE);

    connect(ui_->encode, &QCheckBox::toggled, this, &AudioEncodeDlg::enableAudio);
    // Only the user's choice refills the rates (a record refills them itself).
    connect(ui_->encodeType, &QComboBox::activated, this, &AudioEncodeDlg::ChangeAudioFormat);
    // No save before the device's record is here (no all-zero record goes to a device).
    ui_->saveButton->setEnabled(false);
    connect(ui_->saveButton, &QPushButton::clicked, this, &AudioEncodeDlg::save);
}

AudioEncodeDlg::~AudioEncodeDlg() = default;

void AudioEncodeDlg::OnConfigRecord(int64_t userId, int code, const DEV_AUDIO_ENCODE_CFG& record) {
    if (!TakeReply(userId, code)) return;
    setConfig(&record);
}

void AudioEncodeDlg::enableAudio(bool on) {
    ui_->encodeType->setEnabled(on);
    ui_->samplerate->setEnabled(on);
    ui_->bitrate->setEnabled(on);
}

void AudioEncodeDlg::ChangeAudioFormat() { FillRates(ui_->encodeType->currentText()); }

// Adding the first item to an empty combo box makes it current, so choosing G.711 leaves 8000 and
// 64000 selected, and AAC leaves 16000 in both. A type without known rates leaves both pop-ups
// empty.
void AudioEncodeDlg::FillRates(const QString& typeName) {
    const dialogs::AudioRateItems items = dialogs::AudioRateItemsFor(typeName.toStdString());
    ui_->samplerate->clear();
    ui_->bitrate->clear();
    for (const auto& s : items.sampleRates) ui_->samplerate->addItem(QString::fromStdString(s));
    for (const auto& s : items.bitRates) ui_->bitrate->addItem(QString::fromStdString(s));
}

void AudioEncodeDlg::setConfig(const DEV_AUDIO_ENCODE_CFG* record) {
    if (!record) {
        close();
        return;
    }
    config_ = *record;
    hasRecord_ = true;
    const QString typeName = QString::fromStdString(dialogs::FieldText(config_.audioEncodeType.typeName));
    ui_->encode->setChecked(config_.enable != 0);
    // setChecked emits toggled only on a change of state, so a record that matches the check box
    // as it stands would leave the pop-ups as they were. The direct call covers that case.
    enableAudio(config_.enable != 0);
    SelectTitle(ui_->encodeType, typeName);
    // The rates have to be filled before they are selected, since FillRates clears both lists and
    // selecting first would be lost. The record's own type name is used here, not the title the
    // pop-up ended up with.
    FillRates(typeName);
    SelectTitle(ui_->samplerate, QString::number(config_.sampleRate));
    SelectTitle(ui_->bitrate, QString::number(config_.bitRate));
    ui_->saveButton->setEnabled(true);
}

void AudioEncodeDlg::save() {
    if (!hasRecord_) return;
    const dialogs::DeviceList rows = Selection();
    const dialogs::AudioEncodeEdit edit{ui_->encode->isChecked() ? 1 : 0,
                                        ui_->encodeType->currentText().toStdString(),
                                        dialogs::LeadingInt(ui_->samplerate->currentText().toStdString()),
                                        dialogs::LeadingInt(ui_->bitrate->currentText().toStdString())};
    // With one device and the sound off on both sides, differing types or rates still count as
    // unchanged. With several devices the edit is always applied, as config_ speaks for just one
    // of them.
    const bool unchanged = rows.size() == 1 && dialogs::SameAudioEncode(config_, edit);
    if (!unchanged) dialogs::ApplyAudioEncodeEdit(config_, edit);
    const auto targets = dialogs::SetTargets(dialogs::SelectedDevicesOf(rows), unchanged);
    // The section text is built only when someone will receive it; SendSection then takes over
    // freeing it.
    if (!targets.empty())
        dialogs::SendSection(targets, NETSDK_CFG_SET_AUDIO_ENCODE, Sdk().BuildAudioEncode(&config_));
    accept();
}

QCheckBox* AudioEncodeDlg::encode() const { return ui_->encode; }
QComboBox* AudioEncodeDlg::encodeType() const { return ui_->encodeType; }
QComboBox* AudioEncodeDlg::samplerate() const { return ui_->samplerate; }
QComboBox* AudioEncodeDlg::bitrate() const { return ui_->bitrate; }
