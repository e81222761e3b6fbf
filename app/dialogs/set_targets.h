// Which devices a section set of a settings dialog goes to.
#pragma once

#include <cstdint>
#include <vector>

namespace dialogs {

// One selected row of the device table as a settings dialog sees it at save time.
struct SelectedDevice {
    bool exists = false;  // the row's serial still has a device object
    int64_t userId = 0;   // login handle
    bool online = false;  // logged in and online
};

// Login handles that receive the set request, in row order: every selected device that exists
// and is online. With exactly one selected row whose values are unchanged nothing is sent (with
// several rows the values are sent without comparing).
std::vector<int64_t> SetTargets(const std::vector<SelectedDevice>& rows, bool unchangedForOneRow);

}  // namespace dialogs
