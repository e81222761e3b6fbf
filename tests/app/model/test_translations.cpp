// The model's translations are built into the program and installed by language.
#include <gtest/gtest.h>

#include "app/model/device_base.h"
#include "app/platform/string_table.h"

// Checks that both languages are embedded and that Loc follows whichever was installed last. The
// steps share that installed state, so their order matters: each expectation tests the install
// just above it, and after the last one a key comes back as its own text.
TEST(ModelTranslations, BothLanguagesAreEmbeddedAndInstalled) {
    EXPECT_FALSE(strtable::TranslationFiles("en").isEmpty());
    EXPECT_FALSE(strtable::TranslationFiles("zh-Hans").isEmpty());
    EXPECT_GE(strtable::InstallTranslations("zh-Hans"), 1);
    EXPECT_EQ(Loc(devstatus::kSenderMismatchKey), QString::fromUtf8("应答来自其他地址，未登录"));
    EXPECT_EQ(Loc(devstatus::kSerialClaimedKey), QString::fromUtf8("另一地址声称拥有此序列号"));
    EXPECT_GE(strtable::InstallTranslations("en"), 1);
    EXPECT_EQ(Loc(devstatus::kSenderMismatchKey), "Answers from another address: not logged in");
    EXPECT_EQ(Loc(devstatus::kSerialClaimedKey), "Another address claims this serial number");
    strtable::InstallTranslations("");
    EXPECT_EQ(Loc(devstatus::kSenderMismatchKey), devstatus::kSenderMismatchKey);
}
