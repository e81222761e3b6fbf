// The string table: translations built from app/i18n and installed by language; a key
// without translation shows itself.
#include <gtest/gtest.h>

#include "app/platform/string_table.h"
#include "app/platform/user_defaults.h"

// Checks key lookup without translations, the choice of a language from a preference list, and
// stored settings with their fallback. Installed translations and settings persist between steps,
// so each test first sets or removes what it depends on.
TEST(StringTable, KeysShowThemselvesWithoutTranslation) {
    strtable::InstallTranslations("");
    EXPECT_EQ(Loc("SomeKeyWithoutTranslation"), "SomeKeyWithoutTranslation");
    EXPECT_EQ(Loc("离线"), QString::fromUtf8("离线"));
}

TEST(StringTable, LanguageFromPreferredLanguages) {
    struct Case {
        QStringList preferred;
        const char* want;
    } cases[] = {
        {{"zh-Hans-CN", "en-US"}, "zh-Hans"},
        {{"zh-TW"}, "zh-Hans"},
        {{"en-GB", "zh-Hans"}, "en"},
        {{"de-DE"}, "en"},
        {{}, "en"},
    };
    // The first preference decides: "en-GB" before "zh-Hans" gives "en". An unsupported first
    // language or an empty list gives "en" too.
    for (const auto& c : cases) EXPECT_EQ(defaults::LanguageFromPreferred(c.preferred), c.want);
}

TEST(UserDefaults, AppLanguageAndDefaultPasswordSettings) {
    defaults::SetValue(defaults::kAppLanguage, "zh-Hans");
    EXPECT_EQ(defaults::AppLanguage(), "zh-Hans");
    defaults::Remove(defaults::kDefaultDevicePassword);
    EXPECT_EQ(defaults::DefaultDevicePassword(), "408317");
    defaults::SetValue(defaults::kDefaultDevicePassword, "s3cret");
    EXPECT_EQ(defaults::DefaultDevicePassword(), "s3cret");
    defaults::Remove(defaults::kDefaultDevicePassword);
}
