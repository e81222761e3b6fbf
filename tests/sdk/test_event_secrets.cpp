// Secrets of the configuration sections never reach an event text: every section writer
// that prints one builds a record whose secrets each have a value of their own; the text is
// sent as a set request by a logged-in session through the send pump (event 10) and once
// more into a closed socket (event 20). The device gets every secret, no event holds one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <netsdk/netsdk.h>

#include "core/frame.h"
#include "core/text.h"
#include "link/redact.h"
#include "tests/link/link_test_support.h"

using linktest::Contains;
using linktest::RecordingSink;

namespace {

// Hands out secret values, each one different, and remembers them.
class Secrets {
  public:
    template <size_t N>
    void Set(char (&field)[N]) {
        char value[N];
        std::snprintf(value, sizeof value, "sEcr3t%02zu", values_.size());
        std::snprintf(field, N, "%s", value);
        values_.push_back(value);
    }
    // A secret with markup characters the writers escape.
    template <size_t N>
    void SetMarkup(char (&field)[N]) {
        std::snprintf(field, N, "m\"k&<%02zu>", values_.size());
        values_.push_back(field);
        escaped_.push_back(Escaped(field));
    }
    const std::vector<std::string>& values() const { return values_; }
    // The forms the secrets take in a section text.
    std::vector<std::string> wireForms() const {
        std::vector<std::string> out;
        for (const auto& v : values_) out.push_back(Escaped(v));
        return out;
    }
    std::vector<std::string> allForms() const {
        std::vector<std::string> out = values_;
        out.insert(out.end(), escaped_.begin(), escaped_.end());
        return out;
    }

  private:
    // As the section writers print a value (the secrets hold no apostrophe, the one
    // character the writers escape beyond these four).
    static std::string Escaped(const std::string& v) { return netsdk::XmlEscape(v); }
    std::vector<std::string> values_;
    std::vector<std::string> escaped_;
};

struct XmlText {
    char* text;
    ~XmlText() { NetSdk_FreeXmlText(text); }
};

void SetNetworkSecrets(DEV_NETWORK_CFG& r, Secrets& s) {
    s.Set(r.WIFIConfig.WirelessEncrypt.WEPEncrypt.KeyValue);
    s.Set(r.WIFIConfig.WirelessEncrypt.WPAEncrypt.KeyValue);
    s.Set(r.ADSLConfig.Password);
    s.Set(r.DDNSConfig.Password);
    s.Set(r.G3Config.Password);
    s.Set(r.PPTPConfig.Password);
}

void SetServerSecrets(DEV_SERVER_CFG& r, Secrets& s) {
    for (DEV_FTP_CFG& f : r.FTPList.FTPConfig) s.Set(f.Password);
    s.Set(r.SMTPList.Password);
}

void SetUserSecrets(DEV_USER_CFG& r, Secrets& s) {
    r.count = DEV_USER_MAX_ACCOUNTS;
    for (int i = 0; i < DEV_USER_MAX_ACCOUNTS; ++i) {
        DEV_USER_ACCOUNT& a = r.accounts[i];
        std::snprintf(a.userName, sizeof a.userName, "user%d", i);
        if (i == 0)
            s.SetMarkup(a.password);
        else
            s.Set(a.password);
    }
}

// Each writer that prints a secret, with a record whose secrets are set.
struct WriterCase {
    const char* writer;
    std::function<char*(Secrets&)> build;
};

const std::vector<WriterCase>& WriterCases() {
    static const std::vector<WriterCase> cases = {
        {"NetworkConfig",
         [](Secrets& s) {
             auto r = std::make_unique<DEV_NETWORK_CFG>();
             SetNetworkSecrets(*r, s);
             return NetSdk_BuildNetworkConfig(r.get());
         }},
        {"WIFIConfig",
         [](Secrets& s) {
             DEV_WIFI_CFG r{};
             s.Set(r.WirelessEncrypt.WEPEncrypt.KeyValue);
             s.SetMarkup(r.WirelessEncrypt.WPAEncrypt.KeyValue);
             return NetSdk_BuildWIFIConfig(&r);
         }},
        {"ADSLConfig",
         [](Secrets& s) {
             DEV_ADSL_CFG r{};
             s.Set(r.Password);
             return NetSdk_BuildADSLConfig(&r);
         }},
        {"DDNSConfig",
         [](Secrets& s) {
             DEV_DDNS_CFG r{};
             s.Set(r.Password);
             return NetSdk_BuildDDNSConfig(&r);
         }},
        {"FTPList",
         [](Secrets& s) {
             DEV_FTP_LIST_CFG r{};
             for (DEV_FTP_CFG& f : r.FTPConfig) s.Set(f.Password);
             return NetSdk_BuildFTPList(&r);
         }},
        {"SMTPList",
         [](Secrets& s) {
             DEV_SMTP_LIST_CFG r{};
             s.Set(r.Password);
             return NetSdk_BuildSMTPList(&r);
         }},
        {"ServerConfig",
         [](Secrets& s) {
             auto r = std::make_unique<DEV_SERVER_CFG>();
             SetServerSecrets(*r, s);
             return NetSdk_BuildServerConfig(r.get());
         }},
        {"UserConfig",
         [](Secrets& s) {
             DEV_USER_CFG r{};
             SetUserSecrets(r, s);
             return NetSdk_BuildUserConfig(&r);
         }},
        {"SystemConfig",
         [](Secrets& s) {
             auto r = std::make_unique<DEV_SYSTEM_CFG>();
             SetUserSecrets(r->UserConfig, s);
             return NetSdk_BuildSystemConfig(r.get());
         }},
        {"PlatformConfig",
         [](Secrets& s) {
             DEV_PLATFORM_CFG r{};
             s.Set(r.Password);
             return NetSdk_BuildPlatformConfig(&r);
         }},
        {"GB28181Config",
         [](Secrets& s) {
             DEV_GB28181_CFG r{};
             s.Set(r.hcPwd);
             s.SetMarkup(r.lcPwd);
             return NetSdk_BuildGB28181Config(&r);
         }},
    };
    return cases;
}

}  // namespace

TEST(EventSecrets, NoSectionSecretReachesAnEventText) {
    std::string allTexts;
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.writer);
        Secrets secrets;
        XmlText built{c.build(secrets)};
        ASSERT_NE(built.text, nullptr);
        const std::string text = built.text;
        allTexts += text;
        for (const auto& form : secrets.wireForms())
            ASSERT_TRUE(Contains(text, form)) << "the writer prints " << form;

        RecordingSink sink;
        CPTZControlClass s(&sink, 0);
        s.m_linkState = 2;
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        ASSERT_EQ(0, s.SetConfig(NETSDK_CFG_SET_NETWORK, text.c_str(), 0));
        ASSERT_EQ(1, s.SendQueuedCommand(fds[0]));
        char* frame = nullptr;
        const int n = RecvFrame(fds[1], &frame, 1000);
        ASSERT_GT(n, 0);
        const std::string wire(frame, static_cast<size_t>(n));
        delete[] frame;
        EXPECT_TRUE(Contains(wire, text)) << "the device gets the section as written";

        close(fds[1]);
        ASSERT_EQ(0, s.SetConfig(NETSDK_CFG_SET_NETWORK, text.c_str(), 0));
        EXPECT_EQ(-1, s.SendQueuedCommand(fds[0]));
        close(fds[0]);

        const auto sent = sink.Messages(NETSDK_EVENT_CMD_SENT);
        const auto failed = sink.Messages(NETSDK_EVENT_SEND_FAILED);
        ASSERT_EQ(1u, sent.size());
        ASSERT_EQ(1u, failed.size());
        for (const auto& event : {sent[0], failed[0]}) {
            EXPECT_TRUE(Contains(event.text, "***"));
            for (const auto& form : secrets.allForms())
                EXPECT_FALSE(Contains(event.text, form)) << form << " in event " << event.code << ":\n"
                                                         << event.text;
        }
    }
    // The list holds the writers' names, none that no writer prints.
    for (std::string_view name : netsdk::kSecretAttributeNames)
        EXPECT_TRUE(Contains(allTexts, std::string(name) + "=\"")) << name;
}
