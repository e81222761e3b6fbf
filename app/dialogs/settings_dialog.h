// Base of the four settings dialogs: a modal QDialog over the main window's selection, with
// one place where the dialogs' alerts go (a message box, or a test's recorder).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "app/dialogs/dialog_devices.h"

namespace dialogs {

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    SettingsDialog(SelectionFn selection, QWidget* parent);

    // Where the dialog's alerts go; by default a modal information box over the dialog.
    void setAlertHandler(std::function<void(const QString&)> handler) { alert_ = std::move(handler); }

  protected:
    DeviceList Selection() const { return selection_ ? selection_() : DeviceList{}; }
    // Asks the first selected device for a section (see AskFirstDevice); the reply to this
    // request is taken once.
    void AskSection(int getCode);
    // True for the first reply of the asked device to the asked section. Later replies of the
    // device (repeated, or answering another get of the same section) are not taken, so they
    // never overwrite what the user has edited.
    bool TakeReply(int64_t userId, int code);
    void Alert(const QString& text);
    // Selects the pop-up item titled exactly text; without one the selection stays.
    static void SelectTitle(QComboBox* box, const QString& text);
    // Centres the dialog over its parent or, without one, on its screen.
    void Centre();

  private:
    SelectionFn selection_;
    std::function<void(const QString&)> alert_;
    int64_t askedUserId_ = 0;
    int askedCode_ = 0;
    bool replyTaken_ = false;
};

}  // namespace dialogs
