// What the actions that open descriptors really take, against the real SDK and real peers on
// the loopback address (GStreamer's RTSP server, the device emulator): a live stream with its
// video decoder and the sound of its cell, a snapshot download and a firmware upgrade each stay
// within the share the descriptor budget sets aside for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/model/descriptor_budget.h"
#include "app/model/device_base.h"
#include "player/audio_decoder.h"
#include "player/video_decoder.h"
#include "tests/app/support/sdk_model_fixture.h"
#include "tests/support/gst_rtsp_server.h"

using apptest::EmulatedEntry;
using netsdk::test::DeviceEmulator;
using netsdk::test::WaitUntil;

namespace {

// The most descriptors open at once while it runs, sampled every millisecond.
class PeakDescriptors {
  public:
    PeakDescriptors()
        : thread_([this] {
              while (!stop_) {
                  const int n = fdbudget::OpenDescriptors();
                  if (n > peak_) peak_ = n;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~PeakDescriptors() { Stop(); }
    int Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> peak_{0};
    std::thread thread_;
};

}  // namespace

TEST(DescriptorCosts, LiveStreamWithItsDecoderAndSound) {
    auto& fixtures = rtsp_test::Fixtures::Get();
    ASSERT_TRUE(fixtures.ok()) << "ffmpeg could not make the media fixtures";
    rtsp_test::GstServer server;
    rtsp_test::GstServer::Options options;
    options.mounts = {{"/mpeg4", rtsp_test::LaunchH264Pcma(fixtures)}};
    const int port = server.Start(options);
    ASSERT_GT(port, 0);
    apptest::SdkModel sdk;
    IPC_ENTRY_QE e = EmulatedEntry("SNLIVE", "127.0.0.1", 1);
    e.streamCfg.videoPort = port;
    auto device = DeviceBase::initWithDevcieInfo(&e);
    auto video = std::make_shared<VideoDecoder>();
    auto audio = std::make_shared<AudioDecoder>();

    const int before = fdbudget::OpenDescriptors();
    PeakDescriptors peak;
    ASSERT_EQ(device->RealPlay(0, video), 0);
    ASSERT_TRUE(WaitUntil([&] { return device->GetDeviceStreamParam().bHaveAudio == 1; }, 10000));
    // The sound of the cell, as the live view opens it.
    const STREAM_AV_PARAM param = device->GetDeviceStreamParam();
    device->setAudioDecoder(audio);
    ASSERT_EQ(audio->SetupDecoder(param.audioParam.codec, param.audioParam.samplerate,
                                  param.audioParam.bitspersample, param.audioParam.channels),
              0);
    EXPECT_TRUE(WaitUntil([&] { return audio->decodedFrames() > 10; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    device->StopRealPlay();
    const int taken = peak.Stop() - before;
    std::printf("a live stream with its decoder and sound took %d descriptors (budget %d)\n", taken,
                fdbudget::kPerLiveView);
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, fdbudget::kPerLiveView);
    EXPECT_TRUE(WaitUntil([&] { return fdbudget::OpenDescriptors() <= before; }, 5000));
}

// A transfer that the device holds open half-way (the emulator's "stall"), so that every
// descriptor it takes is open while they are counted.
class TransferCosts : public ::testing::Test {
  protected:
    void Start(const std::string& transfer) {
        DeviceEmulator::Options options;
        options.scenarioJson = R"({"users": {"admin": "admin"}, "transfer": )" + transfer + "}";
        ASSERT_TRUE(emu.Start(options));
        IPC_ENTRY_QE e = EmulatedEntry("SNXFER", "127.0.0.1", emu.Port());
        device = DeviceBase::initWithDevcieInfo(&e);
        sdk.model.InsertDeviceToDic(device);
        ASSERT_GT(device->Login(), 0);
        ASSERT_TRUE(sdk.WaitLoggedIn(device->lUserID()));
        before = fdbudget::OpenDescriptors();
    }
    // The most descriptors open beyond those before while the transfer started by `start` runs.
    int Taken(const std::function<int()>& start) {
        PeakDescriptors peak;
        EXPECT_EQ(start(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return peak.Stop() - before;
    }
    void TearDown() override {
        if (device) device->Logout();
    }
    rtsp_test::TempDir dir;
    apptest::SdkModel sdk;
    DeviceEmulator emu;
    std::shared_ptr<DeviceBase> device;
    int before = 0;
};

TEST_F(TransferCosts, SnapshotDownload) {
    std::ofstream(dir.file("remote.jpg")) << std::string(1 << 20, 'j');
    Start(R"({"mode": 0, "fault": "stall", "fault_at": 4096, "files": {"/mnt/snap/a.jpg": ")" +
          dir.file("remote.jpg") + R"("}})");
    const int taken = Taken(
        [&] { return Sdk().DownloadFile(device->lUserID(), 1, "/mnt/snap/a.jpg", dir.path().c_str()); });
    std::printf("a snapshot download took %d descriptors (budget %d)\n", taken, fdbudget::kPerTransfer);
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, fdbudget::kPerTransfer);
}

TEST_F(TransferCosts, FirmwareUpgrade) {
    std::ofstream(dir.file("fw.bin")) << std::string(4 << 20, 'f');
    Start(R"({"mode": 0, "fault": "stall", "fault_at": 65536})");
    const int taken =
        Taken([&] { return Sdk().UpgradeDevice(device->lUserID(), dir.file("fw.bin").c_str()); });
    std::printf("a firmware upgrade took %d descriptors (budget %d)\n", taken, fdbudget::kPerTransfer);
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, fdbudget::kPerTransfer);
}
