// User defaults: the front end's persistent settings (QSettings of the application), the user's
// preferred languages and the settings the front end reads at start-up. Safe from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace defaults {

// Key of the language setting: "en" or "zh-Hans".
inline constexpr const char* kAppLanguage = "appLanguage";
// Key of the password the front end logs in with when a device's search reply names none.
inline constexpr const char* kDefaultDevicePassword = "defaultDevicePassword";
// Shipped value of that setting.
inline constexpr const char* kShippedDevicePassword = "408317";

QVariant Value(const QString& key, const QVariant& fallback = QVariant());
void SetValue(const QString& key, const QVariant& value);
void Remove(const QString& key);
QString String(const QString& key, const QString& fallback = QString());

// The user's preferred languages, most preferred first (QLocale::uiLanguages).
QStringList PreferredLanguages();

// "zh-Hans" when the first preferred language starts with "zh", else "en".
QString LanguageFromPreferred(const QStringList& preferred);

// The "appLanguage" setting ("en" when unset).
QString AppLanguage();

// The default device password setting (the shipped value when unset). Never log or show it.
QString DefaultDevicePassword();

}  // namespace defaults
