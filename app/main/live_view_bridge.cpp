#include "app/main/live_view_bridge.h"

#include "app/main/main_window_controller.h"

// The live-view window is not part of this build yet.

bool LiveViewShown(MainWindowController*) { return false; }
void LiveViewFocus(MainWindowController*, const std::shared_ptr<DeviceBase>&) {}
void LiveViewPlay(MainWindowController*, const std::shared_ptr<DeviceBase>&) {}
void LiveViewRelease(MainWindowController*) {}
