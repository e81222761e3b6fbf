// The device model against the recording fake SDK: derived fields, the SDK calls each operation
// makes (with their arguments), the refresh rules and the dictionary.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/model/descriptor_budget.h"
#include "app/model/device_class.h"
#include "app/platform/main_queue.h"
#include "app/platform/user_defaults.h"
#include "tests/app/support/fake_sdk.h"
#include "tests/app/support/qt_wait.h"

using apptest::Args;
using apptest::FakeSdk;

namespace {

template <size_t N>
void Set(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

IPC_ENTRY_QE Entry(const char* sn = "SN0001", const char* ip = "10.0.0.5") {
    IPC_ENTRY_QE e{};
    Set(e.ipc_sn, sn);
    Set(e.platform_id, "PF1");
    Set(e.p2p_id, "P2P1");
    Set(e.deviceType, "DAR-EVADA-NVS-DAR-EVADA-X");
    Set(e.version, "V1.2");
    Set(e.title, "Front door");
    Set(e.lanCfg.IPAddress, ip);
    Set(e.lanCfg.MACAddress, "00:11:22:33:44:55");
    Set(e.lanCfg.netMask, "255.255.255.0");
    Set(e.lanCfg.gateWay, "10.0.0.1");
    Set(e.lanCfg.DNS1, "10.0.0.2");
    Set(e.lanCfg.DNS2, "10.0.0.3");
    e.lanCfg.dhcpEnable = -2;
    e.streamCfg.ptzPort = 8091;
    e.streamCfg.videoPort = 554;
    e.streamCfg.webPort = 8080;
    e.p2pStatus = 1;
    e.runnedtime = -5;
    e.userCfg.count = 1;
    Set(e.userCfg.accounts[0].userName, "operator");
    Set(e.userCfg.accounts[0].password, "pw");
    return e;
}

class VideoDecoder : public IVideoFrameDecoder {
  public:
    int SetupDecoder(const char* codec) override {
        std::lock_guard<std::mutex> lock(m);
        codecs.push_back(codec);
        return 0;
    }
    int DecodeFrame(const uint8_t* data, long size, int isKey) override {
        std::lock_guard<std::mutex> lock(m);
        frames.push_back(
            {std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)), isKey});
        return 0;
    }
    int CloseDecoder() override { return ++closed, 0; }
    std::mutex m;
    std::vector<std::string> codecs;
    std::vector<std::pair<std::string, int>> frames;
    std::atomic<int> closed{0};
};

class AudioDecoder : public IAudioFrameDecoder {
  public:
    int DecodeFrame(const uint8_t*, long size) override { return bytes += size, 0; }
    int CloseDecoder() override { return ++closed, 0; }
    std::atomic<long> bytes{0};
    std::atomic<int> closed{0};
};

}  // namespace

class DeviceModel : public ::testing::Test {
  protected:
    FakeSdk sdk;
};

TEST_F(DeviceModel, FieldsDerivedFromTheEntry) {
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->devSn(), "SN0001");
    EXPECT_EQ(d->devIP(), "10.0.0.5");
    EXPECT_EQ(d->devModel(), "NVS-X");  // every "DAR-EVADA-" removed
    EXPECT_EQ(d->devVersion(), "V1.2");
    EXPECT_EQ(d->devP2pID(), "P2P1");
    EXPECT_EQ(d->devPlatformid(), "PF1");
    EXPECT_EQ(d->devAccount(), "operator");
    EXPECT_EQ(d->devPassword(), "pw");
    EXPECT_EQ(d->devMacAddress(), "00:11:22:33:44:55");
    EXPECT_EQ(d->devNetmask(), "255.255.255.0");
    EXPECT_EQ(d->devGateway(), "10.0.0.1");
    EXPECT_EQ(d->devDns1(), "10.0.0.2");
    EXPECT_EQ(d->devDns2(), "10.0.0.3");
    EXPECT_TRUE(d->devOsd().isNull());
    EXPECT_EQ(d->devDhcp(), -2);
    EXPECT_EQ(d->devPtzPort(), 8091);
    EXPECT_EQ(d->devVideoPort(), 554);
    EXPECT_EQ(d->devHttpPort(), 8080);
    EXPECT_EQ(d->devP2pStatus(), 1);
    EXPECT_EQ(d->devRuntime(), -5);
    EXPECT_EQ(d->iViewStream(), -1);
    EXPECT_EQ(d->lUserID(), 0);
    EXPECT_FALSE(d->bOnline());
    EXPECT_EQ(d->status(), QString::fromUtf8("离线"));
    const IPC_ENTRY_QE kept = d->entry_t();
    EXPECT_EQ(std::memcmp(&kept, &e, sizeof e), 0);
    STREAM_AV_PARAM zero{};
    STREAM_AV_PARAM av = d->GetDeviceStreamParam();
    EXPECT_EQ(std::memcmp(&av, &zero, sizeof zero), 0);
    EXPECT_FALSE(DeviceBase::initWithDevcieInfo(nullptr));

    Set(e.deviceType, "IPC-1");
    d->SetDeviceEntry(&e);
    EXPECT_EQ(d->devModel(), "IPC-1");
}

TEST_F(DeviceModel, DefaultAccountWheneverTheReplyNamesNoneAndAnOversizeFieldIsCut) {
    IPC_ENTRY_QE e = Entry();
    Set(e.userCfg.accounts[0].userName, "");
    Set(e.userCfg.accounts[0].password, "");
    std::memset(e.ipc_sn, 'S', sizeof e.ipc_sn);  // no terminator
    defaults::Remove(defaults::kDefaultDevicePassword);
    auto d = DeviceBase::initWithDevcieInfo(&e);
    EXPECT_EQ(d->devAccount(), "admin");
    EXPECT_EQ(d->devPassword(), "408317");
    EXPECT_EQ(d->devSn(), QString(32, 'S'));
    // A refresh from a reply without an account keeps the fallback: an empty user name and
    // password would never log in.
    d->SetDeviceEntry(&e);
    EXPECT_EQ(d->devAccount(), "admin");
    EXPECT_EQ(d->devPassword(), "408317");

    defaults::SetValue(defaults::kDefaultDevicePassword, "changed");
    EXPECT_EQ(DeviceBase::initWithDevcieInfo(&e)->devPassword(), "changed");
    defaults::Remove(defaults::kDefaultDevicePassword);
}

TEST_F(DeviceModel, ShownTextsCarryNoControlCharacters) {
    IPC_ENTRY_QE e = Entry(
        "SN\x01"
        "1");
    Set(e.p2p_id, "P2P\x1b[2J\r\nX");
    Set(e.deviceType, "NVS\x7f");
    Set(e.version, "V1\t.2");
    Set(e.platform_id, "\x02PF");
    Set(e.lanCfg.MACAddress, "00:11\n");
    auto d = DeviceBase::initWithDevcieInfo(&e);
    EXPECT_EQ(d->devP2pID(), "P2P[2JX");  // what the QR code encodes
    EXPECT_EQ(d->devModel(), "NVS");
    EXPECT_EQ(d->devVersion(), "V1.2");
    EXPECT_EQ(d->devPlatformid(), "PF");
    EXPECT_EQ(d->devMacAddress(), "00:11");
    EXPECT_EQ(d->devSn(),
              "SN\x01"
              "1");  // the serial is the device's identity: kept as sent
}

TEST_F(DeviceModel, LoginLogoutAndLoginAgain) {
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    EXPECT_EQ(d->Login(), 1);
    EXPECT_EQ(d->lUserID(), 1);
    EXPECT_EQ(sdk.CallsOf("Login")[0].args, (Args{"10.0.0.5", "8091", "operator", "pw"}));
    EXPECT_EQ(d->Login(), 0);  // logged in: no second session
    d->setLUserID(0);
    d->setBOnline(true);
    EXPECT_EQ(d->Login(), 0);  // online: no second session
    d->setBOnline(false);
    d->setLUserID(1);
    EXPECT_EQ(sdk.Count("Login"), 1u);

    d->setUpgradeStatus(2);
    EXPECT_EQ(d->Logout(), 0);
    EXPECT_EQ(sdk.CallsOf("Logout")[0].args, (Args{"1"}));
    EXPECT_EQ(d->lUserID(), 0);
    EXPECT_EQ(d->status(), QString::fromUtf8("登出设备"));
    EXPECT_EQ(d->upgradeStatus(), 0);
    EXPECT_EQ(d->Login(), 2);  // a new session with a new handle

    // A failed login passes the code back and stores nothing.
    d->Logout();
    sdk.Script("Login", {NETSDK_ERR_THREAD_START});
    EXPECT_EQ(d->Login(), NETSDK_ERR_THREAD_START);
    EXPECT_EQ(d->lUserID(), 0);
    // Logout of a device that is not logged in calls nothing.
    sdk.ClearCalls();
    d->Logout();
    EXPECT_EQ(sdk.Count("Logout"), 0u);
}

TEST_F(DeviceModel, ConcurrentLoginsStartOneSession) {
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { d->Login(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sdk.Count("Login"), 1u);
}

TEST_F(DeviceModel, RealPlayForwardsStreamDataToTheDecoders) {
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    auto video = std::make_shared<VideoDecoder>();
    EXPECT_EQ(d->RealPlay(0, nullptr), -1);  // not logged in, not online, no decoder
    EXPECT_EQ(sdk.Count("RealPlay"), 0u);

    d->Login();
    EXPECT_EQ(d->RealPlay(1, video), 0);
    EXPECT_EQ(sdk.CallsOf("RealPlay")[0].args, (Args{"1", "10.0.0.5", "operator", "pw", "0", "554"}));
    EXPECT_EQ(d->lRealHandle_sub(), 1001);
    EXPECT_EQ(d->lRealHandle_main(), 0);
    EXPECT_EQ(d->iViewStream(), 1);
    EXPECT_EQ(d->RealPlay(1, std::make_shared<VideoDecoder>()), 0);  // same stream: nothing new
    EXPECT_EQ(sdk.Count("RealPlay"), 1u);
    EXPECT_EQ(d->videoDecoder(), video);

    auto audio = std::make_shared<AudioDecoder>();
    d->setAudioDecoder(audio);
    STREAM_AV_PARAM param{};
    Set(param.videoParam.codec, "H265");
    param.bHaveVideo = 1;
    sdk.FireStreamData(1001, STREAM_DATA_AV_PARAM, &param, sizeof param);
    char unit[] = "\x00\x00\x00\x01\x65";
    sdk.FireStreamData(1001, STREAM_DATA_VIDEO, unit, 5, 1);
    char frame[160] = {};
    sdk.FireStreamData(1001, STREAM_DATA_AUDIO, frame, sizeof frame);
    sdk.FireStreamData(1001, 7, frame, sizeof frame);             // other types are ignored
    sdk.FireStreamData(1001, STREAM_DATA_AV_PARAM, &param, 100);  // too short for the record
    EXPECT_EQ(video->codecs, (std::vector<std::string>{"H265"}));
    ASSERT_EQ(video->frames.size(), 1u);
    EXPECT_EQ(video->frames[0], (std::pair<std::string, int>{std::string(unit, 5), 1}));
    EXPECT_EQ(audio->bytes.load(), 160);
    EXPECT_STREQ(d->GetDeviceStreamParam().videoParam.codec, "H265");

    EXPECT_EQ(d->StopRealPlay(), 0);
    EXPECT_EQ(sdk.CallsOf("StopRealPlay")[0].args, (Args{"1001"}));
    EXPECT_EQ(d->lRealHandle_sub(), 0);
    EXPECT_EQ(d->iViewStream(), -1);
    EXPECT_EQ(video->closed.load(), 1);
    EXPECT_EQ(audio->closed.load(), 1);
    EXPECT_FALSE(d->videoDecoder());
    EXPECT_FALSE(d->audioDecoder());
    EXPECT_STREQ(d->GetDeviceStreamParam().videoParam.codec, "");
    EXPECT_EQ(d->StopRealPlay(), 0);  // nothing viewed: nothing called
    EXPECT_EQ(sdk.Count("StopRealPlay"), 1u);
}

TEST_F(DeviceModel, FailedRealPlayAndDataForAGoneDevice) {
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    auto video = std::make_shared<VideoDecoder>();
    sdk.Script("RealPlay", {NETSDK_ERR_INVALID_PARAM});
    EXPECT_EQ(d->RealPlay(0, video), -1);  // a decoder alone is enough to try
    EXPECT_FALSE(d->videoDecoder());
    EXPECT_EQ(d->lRealHandle_main(), 0);

    EXPECT_EQ(d->RealPlay(0, video), 0);
    const long handle = d->lRealHandle_main();
    d.reset();  // the device goes while its stream still delivers
    char unit[] = "\x00\x00\x01\x41";
    EXPECT_EQ(sdk.FireStreamData(handle, STREAM_DATA_VIDEO, unit, 4), 0);
    EXPECT_TRUE(video->frames.empty());
    EXPECT_EQ(DeviceBase::OnRealPlayData(nullptr, STREAM_DATA_VIDEO, unit, 4, nullptr), 0);
}

TEST_F(DeviceModel, RebootAndRestoreRunOnTheDeviceQueue) {
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    EXPECT_EQ(d->Reboot(), 0);  // offline: nothing
    EXPECT_EQ(d->Restore(), 0);
    d->Login();
    EXPECT_EQ(d->Reboot(), 0);  // logged in but not online: nothing
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_EQ(sdk.Count("Reboot"), 0u);

    d->setBOnline(true);
    sdk.Script("Reboot", {NETSDK_ERR_NOT_CONNECTED});
    d->Reboot();
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_TRUE(d->bOnline());  // a refused reboot changes nothing
    d->Reboot();
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_EQ(sdk.CallsOf("Reboot")[1].args, (Args{"1"}));
    EXPECT_FALSE(d->bOnline());
    EXPECT_EQ(d->status(), QString::fromUtf8("设备正在重启..."));

    d->setBOnline(true);
    d->setStatus("x");
    EXPECT_EQ(d->Restore(), 0);
    EXPECT_FALSE(d->bOnline());  // marked at once, before the passes run
    EXPECT_EQ(d->status(), QString::fromUtf8("设备正在重启..."));
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    auto restores = sdk.CallsOf("RestoreDefaultBySerial");
    ASSERT_EQ(restores.size(), 10u);
    for (auto& c : restores) EXPECT_EQ(c.args, (Args{"SN0001"}));
    EXPECT_EQ(sdk.Count("RestoreDefaultByIndex"), 0u);  // never a made-up list index
}

TEST_F(DeviceModel, ModifyDeviceInfoRules) {
    struct Case {
        const char* what;
        void (*change)(IPC_ENTRY_QE&);
        bool redraw;
        bool relogin;
    } cases[] = {
        {"title and run time only", [](IPC_ENTRY_QE& e) { Set(e.title, "x"), e.runnedtime = 99; }, false,
         false},
        {"version only", [](IPC_ENTRY_QE& e) { Set(e.version, "V9"); }, false, false},
        {"new address", [](IPC_ENTRY_QE& e) { Set(e.lanCfg.IPAddress, "10.0.0.9"); }, true, true},
        {"new P2P id", [](IPC_ENTRY_QE& e) { Set(e.p2p_id, "P2P2"); }, true, false},
        {"new platform id", [](IPC_ENTRY_QE& e) { Set(e.platform_id, "PF2"); }, true, false},
        {"new gateway", [](IPC_ENTRY_QE& e) { Set(e.lanCfg.gateWay, "10.0.0.254"); }, true, false},
        {"ONVIF switch in the LAN record", [](IPC_ENTRY_QE& e) { e.lanCfg.onvifAllnetEnable = 1; }, true,
         false},
        {"new port and P2P id",
         [](IPC_ENTRY_QE& e) {
             e.streamCfg.ptzPort = 9000;
             Set(e.p2p_id, "P2P3");
         },
         true, true},
        {"new password and P2P id",
         [](IPC_ENTRY_QE& e) {
             Set(e.userCfg.accounts[0].password, "new");
             Set(e.p2p_id, "P2P3");
         },
         true, true},
        {"port only (LAN record the same)", [](IPC_ENTRY_QE& e) { e.streamCfg.ptzPort = 9000; }, false,
         false},
    };
    for (const auto& c : cases) {
        FakeSdk local;
        DeviceClass model;
        int64_t now = 0;
        model.setClockForTesting([&] { return now; });
        IPC_ENTRY_QE e = Entry();
        auto d = DeviceBase::initWithDevcieInfo(&e);
        model.InsertDeviceToDic(d);
        d->Login();
        local.ClearCalls();
        IPC_ENTRY_QE newer = e;
        c.change(newer);
        now += DeviceClass::kFollowAfterMs;  // the old address has fallen silent
        EXPECT_EQ(model.ModifyDevcieInfo(d, &newer), c.redraw) << c.what;
        ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
        const IPC_ENTRY_QE kept = d->entry_t();
        const bool refreshed = std::memcmp(&kept, &newer, sizeof newer) == 0;
        EXPECT_EQ(refreshed, c.redraw) << c.what;
        if (c.relogin) {
            EXPECT_EQ(local.Names(), (std::vector<std::string>{"Logout", "Login"})) << c.what;
            EXPECT_EQ(d->lUserID(), 2) << c.what;
        } else {
            EXPECT_TRUE(local.Names().empty()) << c.what;
        }
    }
    FakeSdk local;
    DeviceClass model;
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    IPC_ENTRY_QE other = Entry("SN0002", "10.0.0.77");
    EXPECT_FALSE(model.ModifyDevcieInfo(d, &other));  // another serial
    EXPECT_EQ(d->devIP(), "10.0.0.5");
}

TEST_F(DeviceModel, AnAccountlessDeviceLogsInAgainWithTheFallback) {
    defaults::Remove(defaults::kDefaultDevicePassword);
    DeviceClass model;
    int64_t now = 0;
    model.setClockForTesting([&] { return now; });
    IPC_ENTRY_QE e = Entry();
    Set(e.userCfg.accounts[0].userName, "");
    Set(e.userCfg.accounts[0].password, "");
    auto d = DeviceBase::initWithDevcieInfo(&e);
    model.InsertDeviceToDic(d);
    d->Login();
    // A new P2P id only: the credentials did not change, so no new login.
    IPC_ENTRY_QE p2p = e;
    Set(p2p.p2p_id, "P2P9");
    EXPECT_TRUE(model.ModifyDevcieInfo(d, &p2p));
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_EQ(sdk.Count("Logout"), 0u);
    // A new address: logged out and in again, still with the fallback account.
    IPC_ENTRY_QE moved = p2p;
    Set(moved.lanCfg.IPAddress, "10.0.0.9");
    now += DeviceClass::kFollowAfterMs;  // the old address has fallen silent
    EXPECT_TRUE(model.ModifyDevcieInfo(d, &moved));
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    auto logins = sdk.CallsOf("Login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].args, (Args{"10.0.0.9", "8091", "admin", "408317"}));
    EXPECT_GT(d->lUserID(), 0);
}

TEST_F(DeviceModel, SenderMismatchIsListedButNotLoggedIn) {
    IPC_ENTRY_QE e = Entry("SN7", "10.0.0.5");
    DeviceClass model;
    auto d = DeviceBase::initWithDevcieInfo(&e, "10.0.0.66");
    model.InsertDeviceToDic(d);
    EXPECT_TRUE(d->senderMismatch());
    EXPECT_EQ(d->Login(), 0);
    EXPECT_EQ(sdk.Count("Login"), 0u);
    EXPECT_EQ(d->status(), "SenderMismatch");  // the key; the table shows its translation
    model.LoginAllDevice();
    EXPECT_EQ(sdk.Count("Login"), 0u);
    EXPECT_FALSE(model.ModifyDevcieInfo(d, &e, "10.0.0.66"));  // same reply again
    EXPECT_EQ(sdk.Count("Login"), 0u);

    // The device answers from the address it names: now it is logged in.
    EXPECT_TRUE(model.ModifyDevcieInfo(d, &e, "10.0.0.5"));
    EXPECT_FALSE(d->senderMismatch());
    ASSERT_EQ(sdk.Count("Login"), 1u);
    EXPECT_EQ(sdk.CallsOf("Login")[0].args[0], "10.0.0.5");

    // A device with an unknown sender (empty) logs in as before.
    IPC_ENTRY_QE e2 = Entry("SN8", "10.0.0.6");
    EXPECT_EQ(DeviceBase::initWithDevcieInfo(&e2)->Login(), 2);
}

TEST_F(DeviceModel, ALoggedInDeviceAnsweringFromTwoAddressesStaysOnline) {
    IPC_ENTRY_QE e = Entry("SN7", "10.0.0.5");
    DeviceClass model;
    auto d = DeviceBase::initWithDevcieInfo(&e, "10.0.0.5");
    model.InsertDeviceToDic(d);
    ASSERT_GT(d->Login(), 0);
    d->setBOnline(true);
    d->setStatus("Online");
    // The same reply arrives from a second address of the host and from its own, in turn.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(model.ModifyDevcieInfo(d, &e, "10.0.0.66"));
        EXPECT_FALSE(model.ModifyDevcieInfo(d, &e, "10.0.0.5"));
        EXPECT_EQ(d->status(), "Online");
        EXPECT_TRUE(d->bOnline());
    }
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_EQ(sdk.Names(), (std::vector<std::string>{"Login"}));
}

TEST_F(DeviceModel, AClaimedSerialStaysAtItsAddressWhileThatAddressAnswers) {
    int64_t now = 1000;
    DeviceClass model;
    model.setClockForTesting([&] { return now; });
    IPC_ENTRY_QE real = Entry("SN7", "10.0.0.5");
    IPC_ENTRY_QE claim = Entry("SN7", "10.0.0.66");
    Set(claim.p2p_id, "P2P-OTHER");
    auto d = DeviceBase::initWithDevcieInfo(&real, "10.0.0.5");
    model.InsertDeviceToDic(d);
    ASSERT_GT(d->Login(), 0);
    // Logged in, not yet online: the claim does not take the row either.
    EXPECT_FALSE(model.ModifyDevcieInfo(d, &claim, "10.0.0.66") && d->devIP() != "10.0.0.5");
    EXPECT_EQ(d->devIP(), "10.0.0.5");
    model.ModifyDevcieInfo(d, &real, "10.0.0.5");
    d->setBOnline(true);
    d->setStatus("Online");

    // Both answer every search cycle for 5 s: the row stays with the device it is logged in to,
    // and says that another sender claims its serial.
    bool redrawn = false;
    for (int cycle = 0; cycle < 25; ++cycle, now += 200) {
        redrawn |= model.ModifyDevcieInfo(d, &claim, "10.0.0.66");
        EXPECT_EQ(d->devIP(), "10.0.0.5");
        EXPECT_EQ(d->devP2pID(), "P2P1");
        EXPECT_EQ(d->status(), devstatus::kSerialClaimedKey);
        model.ModifyDevcieInfo(d, &real, "10.0.0.5");
        EXPECT_EQ(d->status(), devstatus::kSerialClaimedKey);
    }
    EXPECT_TRUE(redrawn);
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_EQ(sdk.Names(), (std::vector<std::string>{"Login"}));

    // The claims end: the status the device had comes back once they have stopped for a while.
    for (int cycle = 0; cycle < 12; ++cycle, now += 200) model.ModifyDevcieInfo(d, &real, "10.0.0.5");
    EXPECT_EQ(d->status(), "Online");

    // The device's address falls silent (a real address change): the row follows the new
    // address once the old one has not answered for about two seconds.
    model.ModifyDevcieInfo(d, &claim, "10.0.0.66");
    EXPECT_EQ(d->devIP(), "10.0.0.5");
    for (int cycle = 0; cycle < 12 && d->devIP() == "10.0.0.5"; ++cycle, now += 200)
        model.ModifyDevcieInfo(d, &claim, "10.0.0.66");
    EXPECT_EQ(d->devIP(), "10.0.0.66");
    EXPECT_GE(now, 1000 + 25 * 200 + 12 * 200 + 1800);
    ASSERT_TRUE(d->device_queue_t().WaitIdle(2000));
    EXPECT_EQ(sdk.Names(), (std::vector<std::string>{"Login", "Logout", "Login"}));
    EXPECT_EQ(sdk.CallsOf("Login")[1].args[0], "10.0.0.66");
}

namespace {
std::atomic<int> g_fullLines{0};
void CountFullLines(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("1000")) ++g_fullLines;
}
}  // namespace

TEST_F(DeviceModel, TheListHoldsAThousandDevicesUntilItIsCleared) {
    DeviceClass model;
    auto make = [](int i) {
        IPC_ENTRY_QE e = Entry(("SN" + std::to_string(i)).c_str(), "10.0.0.5");
        return DeviceBase::initWithDevcieInfo(&e);
    };
    for (int i = 0; i < DeviceClass::kMaxDevices; ++i) ASSERT_TRUE(model.InsertDeviceToDic(make(i)));
    QtMessageHandler old = qInstallMessageHandler(CountFullLines);
    // New serials are not listed once the list is full, with one log line for all of them.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(model.InsertDeviceToDic(make(5000 + i)));
    qInstallMessageHandler(old);
    EXPECT_EQ(g_fullLines.load(), 1);
    EXPECT_EQ(model.getDeviceCount(), DeviceClass::kMaxDevices);
    EXPECT_FALSE(model.getDeviceBySn("SN5000"));
    EXPECT_TRUE(model.InsertDeviceToDic(make(7)));  // a listed serial is still replaced
    // A refresh empties the list: new serials are listed again.
    model.ClearDevice();
    EXPECT_TRUE(model.InsertDeviceToDic(make(5000)));
    EXPECT_EQ(model.getDeviceCount(), 1);
}

TEST_F(DeviceModel, NoLoginWithoutTheDescriptorsItNeeds) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int open = fdbudget::OpenDescriptors();
    ASSERT_GT(open, 0);
    IPC_ENTRY_QE e = Entry();
    auto d = DeviceBase::initWithDevcieInfo(&e);
    // A limit that leaves less than the reserve: the device stays listed, not logged in.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + fdbudget::kReserve);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    EXPECT_EQ(d->Login(), 0);
    EXPECT_EQ(sdk.Count("Login"), 0u);
    EXPECT_EQ(d->lUserID(), 0);
    // Room again: the next login goes ahead.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(d->Login(), 1);

    // Raising the soft limit to the hard one.
    tight.rlim_cur = static_cast<rlim_t>(open + 100);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    EXPECT_EQ(fdbudget::RaiseSoftLimitToHard(), static_cast<long>(saved.rlim_max));
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(DeviceModel, DictionaryLookups) {
    DeviceClass model;
    IPC_ENTRY_QE a = Entry("SNA", "10.0.0.1"), b = Entry("SNB", "10.0.0.2");
    auto da = DeviceBase::initWithDevcieInfo(&a);
    auto db = DeviceBase::initWithDevcieInfo(&b);
    model.InsertDeviceToDic(da);
    model.InsertDeviceToDic(db);
    model.InsertDeviceToDic(nullptr);
    IPC_ENTRY_QE empty = Entry("", "10.0.0.3");
    model.InsertDeviceToDic(DeviceBase::initWithDevcieInfo(&empty));
    EXPECT_EQ(model.getDeviceCount(), 2);
    EXPECT_EQ(model.getDeviceBySn("SNB"), db);
    EXPECT_FALSE(model.getDeviceBySn(""));
    EXPECT_FALSE(model.getDeviceBySn("SNC"));
    auto replacement = DeviceBase::initWithDevcieInfo(&a);
    model.InsertDeviceToDic(replacement);  // the same serial replaces the older device
    EXPECT_EQ(model.getDeviceCount(), 2);
    EXPECT_EQ(model.getDeviceBySn("SNA"), replacement);

    model.LoginAllDevice();
    EXPECT_EQ(sdk.Count("Login"), 2u);
    EXPECT_EQ(model.getDeviceByUserID(replacement->lUserID()), replacement);
    EXPECT_EQ(model.getDeviceByUserID(db->lUserID()), db);
    EXPECT_FALSE(model.getDeviceByUserID(0));
    EXPECT_FALSE(model.getDeviceByUserID(-9000002));
    EXPECT_FALSE(model.getDeviceByUserID(77));
}

TEST_F(DeviceModel, ClearDeviceLogsOutTheDroppedDevicesWithoutWaiting) {
    DeviceClass model;
    std::vector<std::shared_ptr<DeviceBase>> devices;
    for (int i = 0; i < 20; ++i) {
        IPC_ENTRY_QE e = Entry(("SN" + std::to_string(i)).c_str(), "10.0.0.5");
        devices.push_back(DeviceBase::initWithDevcieInfo(&e));
        model.InsertDeviceToDic(devices.back());
        devices.back()->Login();
    }
    // The SDK's logout waits for the device's threads: here every logout blocks until the
    // test releases it, and ClearDevice must return meanwhile, from off the GUI thread.
    std::atomic<bool> release{false};
    std::atomic<int> onGui{0};
    sdk.OnCall("Logout", [&] {
        if (mainq::IsMainThread()) ++onGui;
        for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    model.ClearDevice();
    EXPECT_EQ(model.getDeviceCount(), 0);
    EXPECT_FALSE(model.getDeviceBySn("SN3"));
    EXPECT_TRUE(sdk.WaitForCalls("Logout", 1, 2000));  // started, and blocked
    release = true;
    EXPECT_TRUE(sdk.WaitForCalls("Logout", 20, 5000));
    for (auto& d : devices) {
        ASSERT_TRUE(d->device_queue_t().WaitIdle(5000));
        EXPECT_EQ(d->lUserID(), 0);
    }
    EXPECT_EQ(onGui.load(), 0);
    EXPECT_EQ(sdk.Count("Login"), 20u);  // no logins for dropped devices
}
