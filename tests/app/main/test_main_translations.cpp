// Every localisation key the main window looks up has a translation in both languages, and
// every text the device table and its alerts can show appears in the installed language.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main/batch_settings.h"
#include "app/main/device_table_model.h"
#include "app/main/number_texts.h"
#include "app/model/device_base.h"
#include "app/platform/string_table.h"

namespace {

// The keys of every Loc("...") in the sources of a front-end folder.
std::set<std::string> KeysInSources(const char* folder) {
    // Collecting into a set means a key that several files look up is tested once and named once
    // when it fails.
    std::set<std::string> keys;
    const QDir dir(QString(NETSDK_SOURCE_DIR) + "/app/" + folder);
    // The pattern itself holds a parenthesis followed by a quote, which would end a plain raw
    // string, hence the re delimiter. Only a call whose sole argument is a literal matches:
    // Loc("Offline") yields Offline, while Loc(key) yields nothing, so keys held in variables have
    // to come from KeysByName().
    const QRegularExpression loc(R"re(Loc\("([^"]+)"\))re");
    // The listing covers the folder itself and does not descend into subfolders.
    for (const QString& name : dir.entryList({"*.cpp", "*.h"})) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& m : loc.globalMatch(text)) keys.insert(m.captured(1).toStdString());
    }
    return keys;
}

// Keys the code passes by name rather than through Loc("...").
std::set<std::string> KeysByName() {
    // This list is kept by hand. A key that reaches the lookup as a plain string is invisible to
    // the source scan, so a new one has to be added here or the test will not notice a missing
    // translation.
    std::set<std::string> keys = {"SetTvSuccess",      "SetTvFailed",
                                  "SetTvUnchanged",    "SetEncodeSuccess",
                                  "SetEncodeFailed",   "SetEncodeUnchanged",
                                  "SetOnvifSuccess",   "SetOnvifFailed",
                                  "SetOnvifUnchanged", devstatus::kSenderMismatchKey};
    for (const char* key : {devstatus::kLoginHeldBackKey, devstatus::kLiveViewHeldBackKey}) keys.insert(key);
    // The fixed status texts serve as their own lookup keys, so they are checked like any other
    // key.
    for (const char* fixed : DeviceTableModel::FixedStatusTexts()) keys.insert(fixed);
    // Each batch setting brings three result keys, for a request that was sent, one that failed
    // and one that was not needed.
    for (const BatchSetting& s : BatchSettings())
        for (const char* key : {s.sentKey, s.failedKey, s.unchangedKey}) keys.insert(key);
    return keys;
}

// The translators of every string table of a language (main window, device model, ...).
std::vector<std::unique_ptr<QTranslator>> TablesOf(const char* lang) {
    // The translators are loaded but not installed in the application. The caller owns them and
    // asks them directly through Translate(), so both languages can be checked without switching
    // the running one.
    std::vector<std::unique_ptr<QTranslator>> tables;
    for (const QString& file : strtable::TranslationFiles(lang)) {
        auto t = std::make_unique<QTranslator>();
        if (t->load(file)) tables.push_back(std::move(t));
    }
    return tables;
}

// The first table with a non-empty text wins, in the order the files were listed. An empty result
// means that no table knows the key, which is what the test below reports.
QString Translate(const std::vector<std::unique_ptr<QTranslator>>& tables, const std::string& key) {
    for (const auto& t : tables) {
        const QString text = t->translate("Localizable", key.c_str());
        if (!text.isEmpty()) return text;
    }
    return QString();
}

// The range runs from CJK punctuation through the unified ideographs, so 设 (U+8BBE) counts.
// Full-width forms such as the colon U+FF1A lie above it and do not count on their own.
bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) return true;
    return false;
}

TEST(MainTranslations, EveryKeyHasBothLanguages) {
    std::set<std::string> keys = KeysInSources("main");
    // Guards against a scan that found next to nothing, for example because the source folder is
    // wrong. The loops below would then pass without having checked the window's keys.
    ASSERT_GT(keys.size(), 30u);
    for (const std::string& key : KeysInSources("model")) keys.insert(key);
    for (const std::string& key : KeysByName()) keys.insert(key);
    QTranslator mainEn;
    ASSERT_TRUE(mainEn.load(":/i18n/main_en.qm"));
    for (const char* lang : {"en", "zh-Hans"}) {
        const auto tables = TablesOf(lang);
        ASSERT_GE(tables.size(), 2u) << lang;  // the main window's and the device model's
        for (const std::string& key : keys) {
            // The tables of one language are searched together, so a key may live in either the
            // window's or the model's table.
            const QString text = Translate(tables, key);
            EXPECT_FALSE(text.isEmpty()) << lang << ": " << key;
            // The English table says in English what the fixed Chinese texts say.
            if (std::strcmp(lang, "en") == 0) {
                EXPECT_FALSE(HasChinese(text)) << key << " -> " << text.toStdString();
            }
        }
    }
}

TEST(MainTranslations, TableShowsFixedStatusTextsInTheInstalledLanguage) {
    IPC_ENTRY_QE entry;
    // Zeroing the record leaves every field that is not filled below as an empty text or a zero.
    std::memset(&entry, 0, sizeof entry);
    std::snprintf(entry.ipc_sn, sizeof entry.ipc_sn, "SN1");
    std::snprintf(entry.lanCfg.IPAddress, sizeof entry.lanCfg.IPAddress, "10.0.0.5");
    auto device = DeviceBase::initWithDevcieInfo(&entry, "10.0.0.5");
    ASSERT_TRUE(device);
    struct {
        const char* status;
        const char* english;
    } cases[] = {{devstatus::kOffline, "Offline"},
                 {devstatus::kOnline, "Online"},
                 {devstatus::kLoggedOut, "Logged out"},
                 {devstatus::kRebooting, "Rebooting..."},
                 {"Upgrade failed", "Upgrade failed"}};  // a text already translated stays
    ASSERT_GT(strtable::InstallTranslations("en"), 0);
    // The device stores the fixed text and the column lookup translates it when it is read. The
    // same stored value therefore reads "Offline" here and comes back unchanged in the Chinese
    // pass below.
    for (const auto& c : cases) {
        device->setStatus(QString::fromUtf8(c.status));
        EXPECT_EQ(DeviceTableModel::objectValueForTableColumn("Status", device.get()).toStdString(),
                  c.english)
            << c.status;
    }
    device->setDevP2pStatus(1);
    EXPECT_EQ(DeviceTableModel::objectValueForTableColumn("P2pStatus", device.get()).toStdString(), "Online");
    ASSERT_GT(strtable::InstallTranslations("zh-Hans"), 0);
    for (const auto& c : cases) {
        device->setStatus(QString::fromUtf8(c.status));
        EXPECT_EQ(DeviceTableModel::objectValueForTableColumn("Status", device.get()).toStdString(),
                  c.status);
    }
    // Translators act on the whole application, so the test switches to "none" at its end rather
    // than leave Chinese texts installed for whatever runs next.
    strtable::InstallTranslations("none");
}

// Texts around a number carry the spacing and punctuation of their language; the Chinese ones
// are what they always were.
TEST(MainTranslations, TextsAroundANumberFollowTheLanguage) {
    // The single digit 7 is there to show the padding to 07, and 31 to show that two digits pass
    // through as they are. The Chinese progress texts begin with a space, which is part of the
    // expected value.
    struct {
        const char* lang;
        const char* count;
        const char* full;
        const char* progress7;
        const char* progress31;
    } cases[] = {
        {"en", "Devices: 4", "Devices: 1000 (list full)", "Upgrading 07%, please wait...",
         "Upgrading 31%, please wait..."},
        {"zh-Hans", "设备数量：4", "设备数量：1000（列表已满）", " 正在升级07%请稍候...",
         " 正在升级31%请稍候..."},
    };
    for (const auto& c : cases) {
        ASSERT_GT(strtable::InstallTranslations(c.lang), 0) << c.lang;
        EXPECT_EQ(DeviceCountText(4, false).toStdString(), c.count) << c.lang;
        EXPECT_EQ(DeviceCountText(1000, true).toStdString(), c.full) << c.lang;
        EXPECT_EQ(UpgradeProgressText(7).toStdString(), c.progress7) << c.lang;
        EXPECT_EQ(UpgradeProgressText(31).toStdString(), c.progress31) << c.lang;
    }
    strtable::InstallTranslations("none");
}

}  // namespace
