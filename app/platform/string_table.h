// The string table: front-end texts are keys looked up through Qt's translation system in the
// context "Localizable"; a key without translation shows itself. Translations come from
// app/i18n/<folder>_<language>.ts, built into resources under ":/i18n/".
#pragma once

#include <QString>
#include <QStringList>

// The text of a key in the installed language (the key itself when it has no translation).
QString Loc(const char* key);

namespace strtable {

// The languages the front end ships: "en" and "zh-Hans".
inline constexpr const char* kEnglish = "en";
inline constexpr const char* kChinese = "zh-Hans";

// Removes the translators installed before and installs one for every ":/i18n/*_<lang>.qm"
// (lang "zh-Hans" -> files ending "_zh_Hans.qm"); the number installed. Call on the GUI thread.
int InstallTranslations(const QString& language);

// The resource names of the translation files of a language.
QStringList TranslationFiles(const QString& language);

}  // namespace strtable
