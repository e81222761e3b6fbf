// What the main window asks of the live-view window: focus a device's cell, play a device in
// the next free cell (or in the selected one when all are busy), and stop everything at quit.
#pragma once

#include <memory>

class DeviceBase;
class MainWindowController;

// True when the live-view window exists and is shown.
bool LiveViewShown(MainWindowController* controller);
// Single click: the device's cell gets the focus when the window is shown.
void LiveViewFocus(MainWindowController* controller, const std::shared_ptr<DeviceBase>& device);
// Double click on an online device that shows no stream.
void LiveViewPlay(MainWindowController* controller, const std::shared_ptr<DeviceBase>& device);
// Quit: stops every stream the window plays and releases the window.
void LiveViewRelease(MainWindowController* controller);
