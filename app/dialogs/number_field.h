// Number fields of the settings dialogs: the value a field's text shows, read the way the
// field's locale writes whole numbers, so a typed group separator ("4,096" in English, "4.096"
// in German) gives the number the user sees and never the digits before it.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/dialogs/video_encode_rules.h"

namespace dialogs {

// The whole number the text shows in the locale when it lies within the range; none for a
// text that is no whole number of that locale (a misplaced separator, a decimal separator,
// nothing) or a value outside the range.
std::optional<int32_t> ShownNumber(const QString& text, const QLocale& locale, IntRange range);

}  // namespace dialogs
