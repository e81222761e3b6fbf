// Texts of the main window that carry a number. Each is one localisation key with the number as
// its argument, so that every language puts its own spacing and punctuation around the number.
#pragma once

#include <QString>

// The device count label; full: the list holds as many devices as it takes (no further device is
// listed until a refresh empties it).
QString DeviceCountText(qsizetype count, bool full);
// The status of a device while its firmware uploads: the percentage, two digits at least.
QString UpgradeProgressText(int percent);
