// The dialogs' texts are translated in both languages: every key the dialogs show and the
// texts of their forms.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/dialogs/batch_modify_network_information.h"
#include "app/dialogs/codec_config_view.h"
#include "app/platform/string_table.h"
#include "tests/app/support/fake_sdk.h"

TEST(DialogTranslations, EveryKeyAndFormTextInBothLanguages) {
    apptest::FakeSdk sdk;
    const char* keys[] = {"Success",        "ValueOutOfRange", "InvalidIPAddress", "InvalidNetmask",
                          "InvalidGateway", "InvalidDNS1",     "InvalidDNS2",      "AddressRangeTooHigh"};
    for (const char* lang : {strtable::kEnglish, strtable::kChinese}) {
        ASSERT_GE(strtable::InstallTranslations(lang), 1) << lang;
        for (const char* key : keys) EXPECT_NE(Loc(key), QString(key)) << lang << " " << key;
        // The devices that were not sent to are filled in.
        EXPECT_TRUE(Loc("AddressRangeTooHigh").contains("%1")) << lang;
    }
    // The forms take the installed language when they are built.
    CodecConfigView video([] { return dialogs::DeviceList{}; });
    EXPECT_EQ(video.windowTitle(), QString::fromUtf8("视频编码"));
    BatchModifyNetworkInformation network([] { return dialogs::DeviceList{}; }, nullptr,
                                          [](const IPC_ENTRY_QE&) { return 0; });
    EXPECT_EQ(network.findChild<QLabel*>("netmaskLabel")->text(), QString::fromUtf8("子网掩码"));
    strtable::InstallTranslations("");
}
