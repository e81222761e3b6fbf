// Run time of a device as the table shows it: days, hours of the day and minutes of the hour.
#pragma once

#include <QString>
#include <cstdint>

// "%02d:%02d:%02d" with s / 86400, s / 3600 - (s / 86400) * 24 and s / 60 - (s / 3600) * 60;
// seconds are not shown. A negative time, or one of kMaxShownDays days or more, shows as
// "00:00:00".
inline constexpr int64_t kMaxShownDays = 10000;
QString timeFormatted(int64_t seconds);
