// The settings dialogs as the main window runs them: each is created when its action runs,
// held in the controller's field while it runs modally and released afterwards; the replies of
// its section reach it as a copy posted to the GUI thread.
#include "app/dialogs/audio_capture_dlg.h"
#include "app/dialogs/audio_encode_dlg.h"
#include "app/dialogs/batch_modify_network_information.h"
#include "app/dialogs/codec_config_view.h"
#include "app/dialogs/dialog_devices.h"
#include "app/main/main_window_controller.h"

namespace {

// Posts a copy of a reply's record to the GUI thread, where the open dialog (if any) takes it.
// The controller is the context: a post that outlives it is dropped.
template <typename Dialog, typename Record>
void PostToOpenDialog(MainWindowController* controller, Dialog* const* field, int64_t userId, int code,
                      const Record& record) {
    QMetaObject::invokeMethod(
        controller,
        [field, userId, code, record] {
            if (Dialog* dialog = *field) dialog->OnConfigRecord(userId, code, record);
        },
        Qt::QueuedConnection);
}

}  // namespace

template <typename Dialog>
void MainWindowController::RunHeldDialog(Dialog*& field) {
    Dialog dialog(dialogs::SelectionOf(deviceClass(), selectedSerials()), this);
    field = &dialog;
    dialog.exec();
    field = nullptr;
}

void MainWindowController::SetVideoCapture() {
    if (!AlertWithoutSelection()) RunHeldDialog(codecConfigView_);
}
void MainWindowController::SetAudioCapture() {
    if (!AlertWithoutSelection()) RunHeldDialog(audioCaptureDlg_);
}
void MainWindowController::SetAudioEncode() {
    if (!AlertWithoutSelection()) RunHeldDialog(audioEncodeDlg_);
}

void MainWindowController::BatchModifyNetworkInformation() {
    if (AlertWithoutSelection()) return;
    // Held only while it runs; no reply goes to it.
    ::BatchModifyNetworkInformation dialog(dialogs::SelectionOf(deviceClass(), selectedSerials()), this);
    dialog.exec();
}

void MainWindowController::PostToDialog(int64_t userId, int code, const DEV_VIDEO_ENCODE_CFG& record) {
    PostToOpenDialog(this, &codecConfigView_, userId, code, record);
}
void MainWindowController::PostToDialog(int64_t userId, int code, const DEV_AUDIO_CAPTURE_CFG& record) {
    PostToOpenDialog(this, &audioCaptureDlg_, userId, code, record);
}
void MainWindowController::PostToDialog(int64_t userId, int code, const DEV_AUDIO_ENCODE_CFG& record) {
    PostToOpenDialog(this, &audioEncodeDlg_, userId, code, record);
}
