#include "app/main/dialog_bridge.h"

#include <QPointer>

#include "app/main/main_window_controller.h"
#include "app/platform/main_queue.h"

// The settings dialogs are not part of this build yet: the actions open nothing and replies
// find no open dialog.

void RunCodecConfigDialog(MainWindowController*) {}
void RunAudioCaptureDialog(MainWindowController*) {}
void RunAudioEncodeDialog(MainWindowController*) {}
void RunNetworkDialog(MainWindowController*) {}

void PostVideoEncodeToDialog(MainWindowController*, int64_t, int, const DEV_VIDEO_ENCODE_CFG&) {}
void PostAudioCaptureToDialog(MainWindowController*, int64_t, int, const DEV_AUDIO_CAPTURE_CFG&) {}
void PostAudioEncodeToDialog(MainWindowController*, int64_t, int, const DEV_AUDIO_ENCODE_CFG&) {}
