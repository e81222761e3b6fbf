/*
 * Parses with the given locale, then checks the inclusive range; both kinds of failure give
 * nullopt.
 */
#include "app/dialogs/number_field.h"

namespace dialogs {

std::optional<int32_t> ShownNumber(const QString& text, const QLocale& locale, IntRange range) {
    bool ok = false;
    const int value = locale.toInt(text, &ok);
    if (!ok || value < range.min || value > range.max) return std::nullopt;
    return value;
}

}  // namespace dialogs
