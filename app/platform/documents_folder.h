// The user's Documents folder (snapshots are stored below it).
#pragma once

#include <QString>

// The writable Documents location; the home folder when the system names none.
QString DocumentsFolder();
