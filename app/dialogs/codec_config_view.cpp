/*
 * Shows the main and sub stream settings of one device's video encoding record and sends the
 * edited record to the selection. setConfig stores the record together with the six numbers and
 * their texts as displayed. ReadControls later uses these to tell untouched fields from typed
 * ones, and saveConfig goes on only if every typed number can be read. NumberFields gives the one
 * order that the loaded values, their texts and the numbers read back all follow.
 */
#include "app/dialogs/codec_config_view.h"

#include <QIntValidator>
#include <QPushButton>

#include <netsdk/config_codes.h>

#include "app/dialogs/number_field.h"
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
    AskSection(NETSDK_CFG_GET_VIDEO_ENCODE);

    using dialogs::IntRange;
    // A line edit does not own its validator, so the dialog is made the parent and deletes them.
    // This also lets two fields share one validator.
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
    if (!TakeReply(userId, code)) return;
    setConfig(&record);
}

void CodecConfigView::setConfig(const DEV_VIDEO_ENCODE_CFG* record) {
    if (!record) {
        close();
        return;
    }
    videoEncode_ = *record;
    hasRecord_ = true;
    // Index 0 is the stream behind the controls ending in 1, and index 1 the stream behind those
    // ending in 2.
    const dialogs::VideoEncodeEdit now = dialogs::VideoEncodeEditOf(videoEncode_);
    SelectTitle(ui_->EncodeFormat1, QString::fromStdString(now[0].encodeFormat));
    SelectTitle(ui_->EncodeFormat2, QString::fromStdString(now[1].encodeFormat));
    SelectTitle(ui_->Resolution1, QString::fromStdString(now[0].resolution));
    SelectTitle(ui_->Resolution2, QString::fromStdString(now[1].resolution));
    SelectTitle(ui_->BitRateControl1, QString::fromStdString(now[0].bitRateControl));
    SelectTitle(ui_->BitRateControl2, QString::fromStdString(now[1].bitRateControl));
    // The order has to be that of NumberFields(), since the loop below pairs the two by index. A
    // mismatch would put, say, a bit rate into a frame rate field.
    loadedValues_ = {now[0].frameRate, now[1].frameRate, now[0].bitRate,
                     now[1].bitRate,   now[0].initQuant, now[1].initQuant};
    const auto fields = NumberFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i].field->setText(QString::number(loadedValues_[i]));
        // The text is read back from the field instead of kept from QString::number, so the later
        // comparison is with what the field really holds.
        loadedNumbers_[i] = fields[i].field->text();
    }
    ui_->saveButton->setEnabled(true);
}

// Changing this order also means changing loadedValues_ in setConfig and the index arithmetic in
// ReadControls.
std::array<CodecConfigView::NumberField, 6> CodecConfigView::NumberFields() const {
    return {{{ui_->FrameRate1, dialogs::kFrameRateRange},
             {ui_->FrameRate2, dialogs::kFrameRateRange},
             {ui_->BitRate1, dialogs::kBitRateRange},
             {ui_->BitRate2, dialogs::kBitRateRange},
             {ui_->Initquant1, dialogs::kInitQuantMainRange},
             {ui_->Initquant2, dialogs::kInitQuantSubRange}}};
}

// Works in two passes: first the six numbers, each either the loaded value or a freshly parsed
// one, then both streams put together from the pop-ups and those numbers. It changes nothing in
// the dialog, so a failed read leaves the record as it was.
std::optional<dialogs::VideoEncodeEdit> CodecConfigView::ReadControls() const {
    const auto fields = NumberFields();
    std::array<int32_t, 6> numbers{};
    for (size_t i = 0; i < fields.size(); ++i) {
        const QLineEdit* f = fields[i].field;
        // A value the device sent shows as it came (also outside the range) and goes back so.
        if (f->text() == loadedNumbers_[i]) {
            numbers[i] = loadedValues_[i];
            continue;
        }
        // A value the user typed goes out as the number it shows, in the field's locale.
        const QLocale locale = f->validator() ? f->validator()->locale() : QLocale();
        const std::optional<int32_t> shown = dialogs::ShownNumber(f->text(), locale, fields[i].range);
        // One unreadable number gives up the whole edit, so no partly read set of values reaches
        // the record.
        if (!shown) return std::nullopt;
        numbers[i] = *shown;
    }
    const QComboBox* formats[] = {ui_->EncodeFormat1, ui_->EncodeFormat2};
    const QComboBox* resolutions[] = {ui_->Resolution1, ui_->Resolution2};
    const QComboBox* controls[] = {ui_->BitRateControl1, ui_->BitRateControl2};
    dialogs::VideoEncodeEdit edit;
    // The numbers lie in pairs: frame rates at 0 and 1, bit rates at 2 and 3, initial quantisers
    // at 4 and 5. For the second stream s is 1, which picks 1, 3 and 5.
    for (size_t s = 0; s < edit.size(); ++s)
        edit[s] = {Utf8(formats[s]->currentText()),
                   Utf8(resolutions[s]->currentText()),
                   Utf8(controls[s]->currentText()),
                   numbers[s],
                   numbers[2 + s],
                   numbers[4 + s]};
    return edit;
}

void CodecConfigView::saveConfig() {
    if (!hasRecord_) return;
    const std::optional<dialogs::VideoEncodeEdit> read = ReadControls();
    // Returns before the record is touched or anything is sent, and leaves the dialog open so the
    // user can correct the number.
    if (!read) {
        Alert(Loc("ValueOutOfRange"));
        return;
    }
    const dialogs::VideoEncodeEdit& edit = *read;
    const dialogs::DeviceList rows = Selection();
    // The comparison has to come before the edit is applied, because afterwards record and edit
    // would agree. It counts for a single device only, as the record describes no more than one.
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
