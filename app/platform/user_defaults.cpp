/*
 * Reads and writes settings through short-lived QSettings objects, with text lookups passing
 * through one fallback-aware getter, and reduces the system's language list to one of two table
 * languages.
 */
#include "app/platform/user_defaults.h"

#include <QLocale>
#include <QSettings>

#include "app/platform/string_table.h"

namespace defaults {

// A QSettings object per call: the objects are not shared between threads, the store behind
// them is.
QVariant Value(const QString& key, const QVariant& fallback) { return QSettings().value(key, fallback); }

void SetValue(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }

void Remove(const QString& key) { QSettings().remove(key); }

QString String(const QString& key, const QString& fallback) { return Value(key, fallback).toString(); }

QStringList PreferredLanguages() { return QLocale::system().uiLanguages(); }

QString LanguageFromPreferred(const QStringList& preferred) {
    // Only the first entry counts: "en-US", "zh-CN" gives English, while "zh-TW" alone gives
    // kChinese. An empty list gives English.
    if (!preferred.isEmpty() && preferred.first().startsWith("zh")) return strtable::kChinese;
    return strtable::kEnglish;
}

QString AppLanguage() { return String(kAppLanguage, strtable::kEnglish); }

QString DefaultDevicePassword() { return String(kDefaultDevicePassword, kShippedDevicePassword); }

}  // namespace defaults
