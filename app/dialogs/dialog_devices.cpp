/*
 * Turns selected serials into device objects, copies out what the save and load rules need, and
 * carries section requests to the SDK. Missing devices keep their place in each list as empty
 * entries, so an index means the same row everywhere.
 */
#include "app/dialogs/dialog_devices.h"

#include <cstring>

#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "app/platform/sdk_api.h"

namespace dialogs {

SelectionFn SelectionOf(const DeviceClass* devices, QStringList serials) {
    // The serials are moved into the function and live as long as it does, while the device class
    // is held as a plain pointer. Without a device class the list keeps its length and holds
    // nulls.
    return [devices, serials = std::move(serials)] {
        DeviceList out;
        out.reserve(serials.size());
        for (const auto& sn : serials) out.push_back(devices ? devices->getDeviceBySn(sn) : nullptr);
        return out;
    };
}

std::vector<SelectedDevice> SelectedDevicesOf(const DeviceList& rows) {
    std::vector<SelectedDevice> out;
    out.reserve(rows.size());
    for (const auto& d : rows) {
        SelectedDevice s;
        if (d) {
            s.exists = true;
            s.userId = d->lUserID();
            s.online = d->bOnline();
        }
        out.push_back(s);
    }
    return out;
}

std::vector<NetworkDevice> NetworkDevicesOf(const DeviceList& rows) {
    // Sized up front so that a skipped row keeps a default entry: with the second of three devices
    // gone, the third still sits at index 2.
    std::vector<NetworkDevice> out(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& d = rows[i];
        if (!d) continue;
        NetworkDevice& n = out[i];
        n.exists = true;
        n.lan = {d->devIP().toStdString(), d->devNetmask().toStdString(), d->devGateway().toStdString(),
                 d->devDns1().toStdString(), d->devDns2().toStdString()};
        n.dhcp = d->devDhcp();
        n.entry = d->GetDeviceEntry();
    }
    return out;
}

int64_t AskFirstDevice(const DeviceList& rows, int getCode) {
    // Only row 0 is considered; if its device is gone, later rows are not asked instead.
    if (rows.empty() || !rows[0]) return 0;
    const int64_t handle = rows[0]->lUserID();
    Sdk().GetConfig(static_cast<long>(handle), getCode);
    return handle;
}

void SendSection(const std::vector<int64_t>& targets, int setCode, char* text) {
    // Has to come before strlen, which may not be given a null pointer.
    if (!text) return;
    const unsigned long len = std::strlen(text);
    for (int64_t handle : targets) Sdk().SetConfig(static_cast<long>(handle), setCode, text, len);
    // All targets share the one text, so it is freed once after the loop, and the caller must not
    // use it again.
    Sdk().FreeXmlText(text);
}

}  // namespace dialogs
