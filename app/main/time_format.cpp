#include "app/main/time_format.h"

#include <cinttypes>
#include <cstdio>

QString timeFormatted(int64_t s) {
    // A time before the start or longer than any device runs is a misread or hostile number.
    if (s < 0 || s >= kMaxShownDays * 86400) s = 0;
    const int64_t days = s / 86400;
    const int64_t hours = s / 3600 - days * 24;
    const int64_t minutes = s / 60 - (s / 3600) * 60;
    char text[80];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, days, hours, minutes);
    return QString::fromLatin1(text);
}
