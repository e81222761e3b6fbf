// Every localisation key the main window looks up has a translation in both languages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <set>
#include <string>

namespace {

// The keys of every Loc("...") in the main window's sources.
std::set<std::string> KeysInSources() {
    std::set<std::string> keys;
    const QDir dir(QString(NETSDK_SOURCE_DIR) + "/app/main");
    const QRegularExpression loc(R"re(Loc\("([^"]+)"\))re");
    for (const QString& name : dir.entryList({"*.cpp", "*.h"})) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& m : loc.globalMatch(text)) keys.insert(m.captured(1).toStdString());
    }
    return keys;
}

TEST(MainTranslations, EveryKeyHasBothLanguages) {
    const std::set<std::string> keys = KeysInSources();
    ASSERT_GT(keys.size(), 30u);
    for (const char* lang : {"en", "zh_Hans"}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString(":/i18n/main_%1.qm").arg(lang))) << lang;
        for (const std::string& key : keys)
            EXPECT_FALSE(translator.translate("Localizable", key.c_str()).isEmpty()) << lang << ": " << key;
        // Keys the configuration-reply callback passes by name rather than through Loc("...").
        for (const char* key :
             {"SetTvSuccess", "SetTvFailed", "SetTvUnchanged", "SetEncodeSuccess", "SetEncodeFailed",
              "SetEncodeUnchanged", "SetOnvifSuccess", "SetOnvifFailed", "SetOnvifUnchanged"})
            EXPECT_FALSE(translator.translate("Localizable", key).isEmpty()) << lang << ": " << key;
    }
}

}  // namespace
