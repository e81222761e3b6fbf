// The settings dialogs as the main window runs them: each is created when its action runs,
// held in the controller's field while it runs modally and released afterwards; the replies of
// its section reach it as a copy posted to the GUI thread.
#pragma once

#include <cstdint>

#include "app/platform/sdk_api.h"

class MainWindowController;

void RunCodecConfigDialog(MainWindowController* controller);
void RunAudioCaptureDialog(MainWindowController* controller);
void RunAudioEncodeDialog(MainWindowController* controller);
void RunNetworkDialog(MainWindowController* controller);

// Any thread: posts the record to the open dialog of its section (nothing when none is open).
void PostVideoEncodeToDialog(MainWindowController* controller, int64_t userId, int code,
                             const DEV_VIDEO_ENCODE_CFG& record);
void PostAudioCaptureToDialog(MainWindowController* controller, int64_t userId, int code,
                              const DEV_AUDIO_CAPTURE_CFG& record);
void PostAudioEncodeToDialog(MainWindowController* controller, int64_t userId, int code,
                             const DEV_AUDIO_ENCODE_CFG& record);
