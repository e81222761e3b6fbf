/*
 * Gives the derived dialogs their request matching, alerts and placement. AskSection records the
 * device and section asked, and TakeReply compares incoming replies with that pair.
 */
#include "app/dialogs/settings_dialog.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace dialogs {

SettingsDialog::SettingsDialog(SelectionFn selection, QWidget* parent)
    : QDialog(parent), selection_(std::move(selection)) {
    setModal(true);
}

void SettingsDialog::AskSection(int getCode) {
    askedCode_ = getCode;
    askedUserId_ = AskFirstDevice(Selection(), getCode);
}

bool SettingsDialog::TakeReply(int64_t userId, int code) {
    // askedUserId_ starts at 0, so without the test for a positive id a reply with id 0 could
    // match before any request.
    if (replyTaken_ || code != askedCode_ || userId <= 0 || userId != askedUserId_) return false;
    replyTaken_ = true;
    return true;
}

void SettingsDialog::Alert(const QString& text) {
    if (alert_) {
        alert_(text);
        return;
    }
    // exec runs a nested event loop until the user answers; with a handler set, Alert returns
    // without one.
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void SettingsDialog::SelectTitle(QComboBox* box, const QString& text) {
    const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) box->setCurrentIndex(i);
}

void SettingsDialog::Centre() {
    // The size has to be settled first, because the move below uses the dialog's own centre.
    adjustSize();
    QRect area;
    if (parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid()) move(area.center() - rect().center());
}

}  // namespace dialogs
