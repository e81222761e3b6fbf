#include "app/main/number_texts.h"

#include "app/platform/string_table.h"

QString DeviceCountText(qsizetype count, bool full) {
    return (full ? Loc("DeviceListFull %1") : Loc("DeviceCount %1")).arg(count);
}

QString UpgradeProgressText(int percent) {
    return Loc("UpgradeProgress %1").arg(percent, 2, 10, QLatin1Char('0'));
}
