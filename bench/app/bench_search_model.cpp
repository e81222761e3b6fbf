// 250 emulated devices in a namespace lab answering every search cycle: time from Start until
// all 250 are in the device model, CPU time of the GUI thread per second while the search runs
// (every device answers five times a second), and memory per device object. The SDK is the
// recording fake, so the figures are those of the search client and the model alone. Needs
// root; prints a note and exits without it.
//
//   app_bench_search_model [devices=250] [seconds=5]
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/app/thread_cpu.h"
#include "tests/app/support/fake_sdk.h"
#include "tests/app/support/search_lab_client.h"
#include "tests/discovery/search_lab.h"

namespace {

// Runs the GUI thread's event loop for ms milliseconds.
void RunLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Heap bytes in use.
size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 250;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (auto why = netns::SkipReason(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }

    // Memory per device object: the heap a model of N devices takes, divided by N.
    {
        IPC_ENTRY_QE e{};
        std::snprintf(e.deviceType, sizeof e.deviceType, "NVS");
        std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "10.200.101.1");
        apptest::FakeSdk sdk;
        const size_t before = HeapInUse();
        auto model = std::make_unique<DeviceClass>();
        for (int i = 0; i < devices; ++i) {
            std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "BENCH%d", i);
            model->InsertDeviceToDic(DeviceBase::initWithDevcieInfo(&e));
        }
        const size_t after = HeapInUse();
        std::printf("memory per device object: %.0f bytes (sizeof DeviceBase %zu, %d devices)\n",
                    static_cast<double>(after - before) / devices, sizeof(DeviceBase), devices);
    }

    searchlab::ResponderLab lab(2);
    if (!lab.ok()) {
        std::printf("lab failed: %s\n", lab.error().c_str());
        return 1;
    }
    std::vector<std::string> addresses;
    std::string json;
    for (int i = 0; i < devices; ++i) {
        std::string ip = "10.200.101." + std::to_string(i + 1);
        addresses.push_back(ip + "/16");
        json += (i ? "," : "") + searchlab::Device("BENCH" + std::to_string(i), ip, "\"type\": \"NVS\"");
    }
    if (!lab.lab().AddAddresses(1, addresses) || !lab.Start(1, json, 30 + seconds * 3)) {
        std::printf("responder failed\n");
        return 1;
    }
    netns::ScopedNetns in(lab.lab().Namespace(0));
    if (!in.ok() || !lab.lab().ThreadIsInside()) {
        std::printf("cannot enter the lab: %s\n", in.error().c_str());
        return 1;
    }

    apptest::FakeSdk sdk;
    apptest::ModelDelegate delegate;
    auto search = std::make_unique<SearchDevice>();
    search->setDelegate(&delegate);

    QElapsedTimer clock;
    const double cpu0 = ThreadCpuMs();
    clock.start();
    if (search->StartSearchDevice() != 0) {
        std::printf("start failed\n");
        return 1;
    }
    qint64 allMs = -1;
    QTimer poll;
    QEventLoop wait;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (delegate.model.getDeviceCount() >= devices || clock.elapsed() > 10000) wait.quit();
    });
    poll.start(1);
    wait.exec();
    poll.stop();
    if (delegate.model.getDeviceCount() >= devices) allMs = clock.elapsed();
    const double cpuToAll = ThreadCpuMs() - cpu0;
    std::printf("all %d devices in the model after %lld ms (%lld found; GUI thread CPU %.1f ms until then)\n",
                devices, static_cast<long long>(allMs),
                static_cast<long long>(delegate.model.getDeviceCount()), cpuToAll);

    // Steady state: every device answers every cycle.
    const long replies0 = delegate.replies;
    const quint64 cycles0 = search->cyclesSent();
    const double cpu1 = ThreadCpuMs();
    QElapsedTimer steady;
    steady.start();
    RunLoop(seconds * 1000);
    const double wallMs = static_cast<double>(steady.elapsed());
    const double cpuMs = ThreadCpuMs() - cpu1;
    const long replies = delegate.replies - replies0;
    search->StopSearchDevice();
    std::printf(
        "steady search: %.1f cycles/s, %.0f replies/s, GUI thread CPU %.2f%% of one core (%.1f us per "
        "reply)\n",
        (search->cyclesSent() - cycles0) * 1000.0 / wallMs, replies * 1000.0 / wallMs, cpuMs * 100.0 / wallMs,
        replies ? cpuMs * 1000.0 / replies : 0.0);
    std::printf("logins started: %zu\n", sdk.Count("Login"));
    search.reset();
    return 0;
}
