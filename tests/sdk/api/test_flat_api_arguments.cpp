// Arguments the flat API refuses at once because what they start could never succeed (an
// account too long for the login request, an address without a host), and the library writes nothing to
// standard output while it works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <netsdk/netsdk.h>

#include "../../support/device_emulator.h"
#include "../../support/manager_callback_recorder.h"

using managertest::Recorder;
using netsdk::test::DeviceEmulator;

namespace {

constexpr int kWaitMs = 15000;

// The length an account text takes in the login request.
size_t EscapedLength(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '&' ? 5 : c == '"' ? 6 : (c == '<' || c == '>') ? 4 : 1;
    return n;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class FlatApiArguments : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(NetSdk_Init(), 0);
        NetSdk_SetMessageCallback(&Recorder::OnMessage, &rec_);
    }
    void TearDown() override {
        NetSdk_StopAllRealPlay();
        NetSdk_Cleanup();
        NetSdk_CloseAllDevices();
        emu_.Stop();
    }
    void StartDevice(const std::string& scenario) {
        DeviceEmulator::Options options;
        options.lifetimeSec = 120;
        options.scenarioJson = scenario;
        ASSERT_TRUE(emu_.Start(options));
    }

    DeviceEmulator emu_;
    Recorder rec_;
};

}  // namespace

// The limit counts the escaped texts: the longest account logs in, one byte more (raw or by
// escaping) is refused without a handle instead of a link that connects and fails for ever.
TEST_F(FlatApiArguments, LoginAccountLimitCountsTheEscapedTexts) {
    const std::string user = "u&<";
    const std::string longest(NETSDK_LOGIN_ACCOUNT_MAX - EscapedLength(user), 'p');
    ASSERT_EQ(EscapedLength(user) + EscapedLength(longest), size_t(NETSDK_LOGIN_ACCOUNT_MAX));
    // The device hands out a session id of 64 characters, which the next login carries.
    StartDevice(R"({"users": {)" + JsonText(user) + ": " + JsonText(longest) + R"(}, "session_id": ")" +
                std::string(64, 's') + R"(", "reboot_ms": 300, "reboot_delay_ms": 50})");
    const unsigned long port = static_cast<unsigned long>(emu_.Port(0));

    const LOGIN_HANDLE h = NetSdk_Login("127.0.0.1", port, user.c_str(), longest.c_str());
    ASSERT_GT(h, 0);
    ASSERT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_LOGIN_OK, 1, kWaitMs, h));
    ASSERT_EQ(NetSdk_SetAutoReconnect(h, 1), 0);
    ASSERT_EQ(NetSdk_Reboot(h), 0);
    EXPECT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_REBOOT_LOGIN, 1, 20000, h));
    EXPECT_EQ(NetSdk_Logout(h), 0);

    struct Case {
        const char* name;
        std::string user, password;
    };
    const Case refused[] = {
        {"one byte more", user, longest + "p"},
        {"a byte that escapes longer", user, longest.substr(1) + "\""},
        {"all in the user name", std::string(NETSDK_LOGIN_ACCOUNT_MAX + 1, 'u'), ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(EscapedLength(c.user) + EscapedLength(c.password), size_t(NETSDK_LOGIN_ACCOUNT_MAX));
        EXPECT_EQ(NetSdk_Login("127.0.0.1", port, c.user.c_str(), c.password.c_str()),
                  NETSDK_ERR_INVALID_PARAM);
        EXPECT_EQ(NetSdk_LoginEx("127.0.0.1", port, c.user.c_str(), c.password.c_str(), "12345678"),
                  NETSDK_ERR_INVALID_PARAM);
    }
    EXPECT_EQ(rec_.Of("message", NETSDK_EVENT_CONNECTED).size(), 2u);  // only the login that fits
}

// Standard output belongs to the application: a login, a section read, a download and
// refused calls write nothing to it.
TEST_F(FlatApiArguments, NothingIsWrittenToStandardOutput) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("netsdk_stdout_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "remote.jpg", std::ios::binary) << "\xFF\xD8picture\xFF\xD9";
    StartDevice(R"({"users": {"admin": "admin"}, "configs": {"305": "<LANConfig IPAddress=\"10.1.1.1\"/>"},)"
                R"( "transfer": {"mode": 0, "files": {"/mnt/snap/a.jpg": )" +
                JsonText((dir / "remote.jpg").string()) + "}}}");

    // Standard output goes to a file for the calls (a file cannot fill up as a pipe can).
    std::fflush(stdout);
    const std::string capture = (dir / "stdout.txt").string();
    FILE* file = std::fopen(capture.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fileno(file), STDOUT_FILENO), STDOUT_FILENO);

    const LOGIN_HANDLE h =
        NetSdk_Login("127.0.0.1", static_cast<unsigned long>(emu_.Port(0)), "admin", "admin");
    const bool loggedIn = rec_.WaitFor("message", NETSDK_EVENT_LOGIN_OK, 1, kWaitMs, h);
    const int getRc = NetSdk_GetConfig(h, 305);
    const int downloadRc = NetSdk_DownloadFile(h, 1, "/mnt/snap/a.jpg", dir.c_str());
    const bool downloaded = rec_.WaitFor("message", NETSDK_EVENT_DOWNLOAD_DONE, 1, kWaitMs, h);
    const int badHandleRc = NetSdk_DownloadFile(h + 1000, 1, "/mnt/snap/b.jpg", dir.c_str());
    const std::string tooLong(NETSDK_LOGIN_ACCOUNT_MAX + 1, 'u');
    const LOGIN_HANDLE refused = NetSdk_Login("127.0.0.1", 9, tooLong.c_str(), "");
    const REALPLAY_HANDLE noPlay = NetSdk_RealPlay(0, nullptr, "", "", 0, 554, nullptr, nullptr);
    const int logoutRc = NetSdk_Logout(h);

    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(file);

    EXPECT_TRUE(loggedIn);
    EXPECT_EQ(getRc, 0);
    EXPECT_EQ(downloadRc, 0);
    EXPECT_TRUE(downloaded);
    EXPECT_EQ(badHandleRc, NETSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(refused, NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(noPlay, NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(logoutRc, 0);
    std::ifstream in(capture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
    std::filesystem::remove_all(dir);
}

// Addresses without a host could never connect: an empty device address and a URL that the RTSP
// layer cannot take apart to a host are refused without a handle (no link or pull that retries
// for ever), as null addresses are.
TEST_F(FlatApiArguments, HostlessAddressesAreRefused) {
    struct Case {
        const char* name;
        long (*call)();
    };
    const Case refused[] = {
        {"login, empty address", [] { return long(NetSdk_Login("", 3000, "admin", "admin")); }},
        {"login with random data, empty address",
         [] { return long(NetSdk_LoginEx("", 3000, "admin", "admin", "12345678")); }},
        {"url without host",
         [] { return long(NetSdk_RealPlayByUrl("rtsp://", "", "", 1, nullptr, nullptr)); }},
        {"url with a port but no host",
         [] { return long(NetSdk_RealPlayByUrl("rtsp://:554/mpeg4", "", "", 1, nullptr, nullptr)); }},
        {"not a url", [] { return long(NetSdk_RealPlayByUrl("garbage", "", "", 1, nullptr, nullptr)); }},
        {"stream at port 0",
         [] { return long(NetSdk_RealPlay(0, "127.0.0.1", "", "", 1, 0, nullptr, nullptr)); }},
        {"typed stream at port 0",
         [] { return long(NetSdk_RealPlayEx("127.0.0.1", "", "", nullptr, 0, 0, 1, nullptr)); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), NETSDK_ERR_INVALID_PARAM);
    }
    // A URL with a host still makes a pull (nothing listens at port 1).
    const REALPLAY_HANDLE h = NetSdk_RealPlayByUrl("rtsp://127.0.0.1:1/mpeg4", "", "", 1, nullptr, nullptr);
    EXPECT_GT(h, 0);
    EXPECT_EQ(NetSdk_StopRealPlay(h), 0);
}
