#include "app/main/dialog_bridge.h"

#include "app/dialogs/audio_capture_dlg.h"
#include "app/dialogs/audio_encode_dlg.h"
#include "app/dialogs/batch_modify_network_information.h"
#include "app/dialogs/codec_config_view.h"
#include "app/dialogs/dialog_devices.h"
#include "app/main/main_window_controller.h"

namespace {

dialogs::SelectionFn SelectionOf(MainWindowController* controller) {
    return dialogs::SelectionOf(controller->deviceClass(), controller->selectedSerials());
}

// Runs a dialog modally while the controller's field names it.
template <typename Dialog>
void RunHeld(MainWindowController* controller, void (MainWindowController::*hold)(Dialog*)) {
    Dialog dialog(SelectionOf(controller), controller);
    (controller->*hold)(&dialog);
    dialog.exec();
    (controller->*hold)(nullptr);
}

// Posts a copy of a reply's record to the GUI thread, where the open dialog (if any) takes it.
// The controller is the context: a post that outlives it is dropped.
template <typename Dialog, typename Record>
void Post(MainWindowController* controller, Dialog* (MainWindowController::*open)() const, int64_t userId,
          int code, const Record& record) {
    QMetaObject::invokeMethod(
        controller,
        [controller, open, userId, code, record] {
            if (Dialog* dialog = (controller->*open)()) dialog->OnConfigRecord(userId, code, record);
        },
        Qt::QueuedConnection);
}

}  // namespace

void RunCodecConfigDialog(MainWindowController* c) { RunHeld(c, &MainWindowController::setCodecConfigView); }
void RunAudioCaptureDialog(MainWindowController* c) { RunHeld(c, &MainWindowController::setAudioCaptureDlg); }
void RunAudioEncodeDialog(MainWindowController* c) { RunHeld(c, &MainWindowController::setAudioEncodeDlg); }

void RunNetworkDialog(MainWindowController* c) {
    // Held only while it runs; no reply goes to it.
    BatchModifyNetworkInformation dialog(SelectionOf(c), c);
    dialog.exec();
}

void PostVideoEncodeToDialog(MainWindowController* c, int64_t userId, int code,
                             const DEV_VIDEO_ENCODE_CFG& r) {
    Post(c, &MainWindowController::codecConfigView, userId, code, r);
}
void PostAudioCaptureToDialog(MainWindowController* c, int64_t userId, int code,
                              const DEV_AUDIO_CAPTURE_CFG& r) {
    Post(c, &MainWindowController::audioCaptureDlg, userId, code, r);
}
void PostAudioEncodeToDialog(MainWindowController* c, int64_t userId, int code,
                             const DEV_AUDIO_ENCODE_CFG& r) {
    Post(c, &MainWindowController::audioEncodeDlg, userId, code, r);
}
