#include "app/dialogs/codec_config_view.h"

#include <QIntValidator>
#include <QPushButton>

#include <netsdk/config_codes.h>

#include "app/dialogs/field_text.h"
#include "app/platform/sdk_api.h"
#include "app/platform/string_table.h"
#include "ui_codec_config_view.h"

namespace {

std::string Utf8(const QString& s) { return s.toStdString(); }

}  // namespace

CodecConfigView::CodecConfigView(dialogs::SelectionFn selection, QWidget* parent)
    : SettingsDialog(std::move(selection), parent), ui_(std::make_unique<Ui::CodecConfigView>()) {
    ui_->setupUi(this);
    Centre();
    askedUserId_ = dialogs::AskFirstDevice(Selection(), NETSDK_CFG_GET_VIDEO_ENCODE);

    using dialogs::IntRange;
    auto validator = [this](IntRange r) { return new QIntValidator(r.min, r.max, this); };
    QIntValidator* frameRate = validator(dialogs::kFrameRateRange);
    QIntValidator* bitRate = validator(dialogs::kBitRateRange);
    ui_->FrameRate1->setValidator(frameRate);
    ui_->FrameRate2->setValidator(frameRate);
    ui_->BitRate1->setValidator(bitRate);
    ui_->BitRate2->setValidator(bitRate);
    ui_->Initquant1->setValidator(validator(dialogs::kInitQuantMainRange));
    ui_->Initquant2->setValidator(validator(dialogs::kInitQuantSubRange));

    // Nothing can be saved before the device's record is here: an all-zero record must never
    // reach a device.
    ui_->saveButton->setEnabled(false);
    connect(ui_->saveButton, &QPushButton::clicked, this, &CodecConfigView::saveConfig);
}

CodecConfigView::~CodecConfigView() = default;

void CodecConfigView::OnConfigRecord(int64_t userId, int code, const DEV_VIDEO_ENCODE_CFG& record) {
    if (code != NETSDK_CFG_GET_VIDEO_ENCODE || userId <= 0 || userId != askedUserId_) return;
    setConfig(&record);
}

void CodecConfigView::setConfig(const DEV_VIDEO_ENCODE_CFG* record) {
    if (!record) {
        close();
        return;
    }
    videoEncode_ = *record;
    hasRecord_ = true;
    const dialogs::VideoEncodeEdit now = dialogs::VideoEncodeEditOf(videoEncode_);
    SelectTitle(ui_->EncodeFormat1, QString::fromStdString(now[0].encodeFormat));
    SelectTitle(ui_->EncodeFormat2, QString::fromStdString(now[1].encodeFormat));
    SelectTitle(ui_->Resolution1, QString::fromStdString(now[0].resolution));
    SelectTitle(ui_->Resolution2, QString::fromStdString(now[1].resolution));
    SelectTitle(ui_->BitRateControl1, QString::fromStdString(now[0].bitRateControl));
    SelectTitle(ui_->BitRateControl2, QString::fromStdString(now[1].bitRateControl));
    ui_->FrameRate1->setText(QString::number(now[0].frameRate));
    ui_->FrameRate2->setText(QString::number(now[1].frameRate));
    ui_->BitRate1->setText(QString::number(now[0].bitRate));
    ui_->BitRate2->setText(QString::number(now[1].bitRate));
    ui_->Initquant1->setText(QString::number(now[0].initQuant));
    ui_->Initquant2->setText(QString::number(now[1].initQuant));
    loadedNumbers_ = {ui_->FrameRate1->text(), ui_->FrameRate2->text(), ui_->BitRate1->text(),
                      ui_->BitRate2->text(),   ui_->Initquant1->text(), ui_->Initquant2->text()};
    ui_->saveButton->setEnabled(true);
}

dialogs::VideoEncodeEdit CodecConfigView::ReadControls() const {
    using dialogs::LeadingInt;
    dialogs::VideoEncodeEdit edit;
    edit[0] = {Utf8(ui_->EncodeFormat1->currentText()),   Utf8(ui_->Resolution1->currentText()),
               Utf8(ui_->BitRateControl1->currentText()), LeadingInt(Utf8(ui_->FrameRate1->text())),
               LeadingInt(Utf8(ui_->BitRate1->text())),   LeadingInt(Utf8(ui_->Initquant1->text()))};
    edit[1] = {Utf8(ui_->EncodeFormat2->currentText()),   Utf8(ui_->Resolution2->currentText()),
               Utf8(ui_->BitRateControl2->currentText()), LeadingInt(Utf8(ui_->FrameRate2->text())),
               LeadingInt(Utf8(ui_->BitRate2->text())),   LeadingInt(Utf8(ui_->Initquant2->text()))};
    return edit;
}

bool CodecConfigView::NumbersAcceptable() const {
    const QLineEdit* fields[] = {ui_->FrameRate1, ui_->FrameRate2, ui_->BitRate1,
                                 ui_->BitRate2,   ui_->Initquant1, ui_->Initquant2};
    for (int i = 0; i < 6; ++i) {
        // A value the device sent shows as it is; a value the user typed must be in range.
        const bool edited = i >= loadedNumbers_.size() || fields[i]->text() != loadedNumbers_[i];
        if (edited && !fields[i]->hasAcceptableInput()) return false;
    }
    return true;
}

void CodecConfigView::saveConfig() {
    if (!hasRecord_) return;
    if (!NumbersAcceptable()) {
        Alert(Loc("ValueOutOfRange"));
        return;
    }
    const dialogs::DeviceList rows = Selection();
    const dialogs::VideoEncodeEdit edit = ReadControls();
    const bool unchanged = rows.size() == 1 && dialogs::SameVideoEncode(videoEncode_, edit);
    if (!unchanged) dialogs::ApplyVideoEncodeEdit(videoEncode_, edit);
    const auto targets = dialogs::SetTargets(dialogs::SelectedDevicesOf(rows), unchanged);
    if (!targets.empty())
        dialogs::SendSection(targets, NETSDK_CFG_SET_VIDEO_ENCODE, Sdk().BuildVideoEncode(&videoEncode_));
    accept();
}

QComboBox* CodecConfigView::EncodeFormat1() const { return ui_->EncodeFormat1; }
QComboBox* CodecConfigView::EncodeFormat2() const { return ui_->EncodeFormat2; }
QComboBox* CodecConfigView::Resolution1() const { return ui_->Resolution1; }
QComboBox* CodecConfigView::Resolution2() const { return ui_->Resolution2; }
QComboBox* CodecConfigView::BitRateControl1() const { return ui_->BitRateControl1; }
QComboBox* CodecConfigView::BitRateControl2() const { return ui_->BitRateControl2; }
QLineEdit* CodecConfigView::FrameRate1() const { return ui_->FrameRate1; }
QLineEdit* CodecConfigView::FrameRate2() const { return ui_->FrameRate2; }
QLineEdit* CodecConfigView::BitRate1() const { return ui_->BitRate1; }
QLineEdit* CodecConfigView::BitRate2() const { return ui_->BitRate2; }
QLineEdit* CodecConfigView::Initquant1() const { return ui_->Initquant1; }
QLineEdit* CodecConfigView::Initquant2() const { return ui_->Initquant2; }
QComboBox* CodecConfigView::EncodeProfile() const { return ui_->EncodeProfile; }
