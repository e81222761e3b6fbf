// How the settings dialogs reach the devices of the main window's selection: a function that
// resolves the selected rows (ascending) to their device objects at the moment it is called, so
// load and save both see the current devices; a row whose serial has no device gives null.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/dialogs/network_rules.h"
#include "app/dialogs/set_targets.h"

class DeviceBase;
class DeviceClass;

namespace dialogs {

using DeviceList = std::vector<std::shared_ptr<DeviceBase>>;
using SelectionFn = std::function<DeviceList()>;

// The selection as serial numbers of the selected rows (ascending), looked up in the device
// class each time it is resolved; the device class must outlive the dialog.
SelectionFn SelectionOf(const DeviceClass* devices, QStringList serials);

// What the section dialogs read of each selected device.
std::vector<SelectedDevice> SelectedDevicesOf(const DeviceList& rows);
// What the network dialog reads of each selected device.
std::vector<NetworkDevice> NetworkDevicesOf(const DeviceList& rows);

// Asks the first selected device for a section (whether or not it is online; the result is
// not looked at) and gives its login handle, or 0 when there is no first device.
int64_t AskFirstDevice(const DeviceList& rows, int getCode);

// Sends a built section text to every target with the set code, then frees the text (also
// when there are no targets). A null text (the build failed) sends nothing.
void SendSection(const std::vector<int64_t>& targets, int setCode, char* text);

}  // namespace dialogs
