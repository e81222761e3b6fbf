/*
 * Looks up texts through Qt's translators and swaps the installed set when the language changes.
 * The translators are kept in one static list, which InstallTranslations empties and refills from
 * the matching resource files.
 */
#include "app/platform/string_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>
#include <memory>
#include <vector>

QString Loc(const char* key) { return QCoreApplication::translate("Localizable", key); }

namespace strtable {
namespace {

// Translators this module installed (GUI thread only).
std::vector<std::unique_ptr<QTranslator>>& Installed() {
    // Owns the translators, because Qt keeps only the raw pointers it is given.
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
}

QString FileSuffix(const QString& language) {
    QString tag = language;
    tag.replace('-', '_');
    return "_" + tag + ".qm";
}

}  // namespace

QStringList TranslationFiles(const QString& language) {
    QStringList out;
    // With an empty language, InstallTranslations therefore just removes the old set and returns
    // 0.
    if (language.isEmpty()) return out;
    const QString suffix = FileSuffix(language);
    const QDir dir(":/i18n");
    // Name order matters: Qt asks the translator installed last first, so the later file wins for
    // a key found in two.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(suffix)) out << dir.filePath(name);
    }
    return out;
}

int InstallTranslations(const QString& language) {
    auto& installed = Installed();
    for (auto& t : installed) QCoreApplication::removeTranslator(t.get());
    installed.clear();
    int n = 0;
    for (const QString& file : TranslationFiles(language)) {
        auto t = std::make_unique<QTranslator>();
        // A file that fails to load is skipped and not counted.
        if (t->load(file) && QCoreApplication::installTranslator(t.get())) {
            installed.push_back(std::move(t));
            ++n;
        }
    }
    return n;
}

}  // namespace strtable
