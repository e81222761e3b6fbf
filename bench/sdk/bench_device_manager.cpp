// 500 emulated devices logged in through the flat API (NetSdk_Login, default protocol
// timings): the time until every one has reported login OK on the message callback, memory
// and threads of the process once all are in, the time NetSdk_Cleanup takes (it only asks
// the sessions to stop), and the time until all are stopped and deleted (CloseAllDevices).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <netsdk/netsdk.h>

#include "tests/support/device_emulator.h"
#include "tests/support/process_status.h"

namespace {

using netsdk::test::ProcStatus;

std::atomic<long> g_loggedIn{0};
// Counts events, not devices: one device that fails to connect several times adds one for each
// event, so the total can exceed the number of devices.
std::atomic<long> g_failures{0};

// Runs while the benchmark thread sleeps in its wait loop, which is why both counters are atomic.
// Codes other than the four tested here are ignored.
long OnMessage(long, long code, void*, void*) {
    if (code == NETSDK_EVENT_LOGIN_OK) ++g_loggedIn;
    if (code == NETSDK_EVENT_CONNECT_FAILED || code == NETSDK_EVENT_SOCKET_ERROR ||
        code == NETSDK_EVENT_LOGIN_FAILED)
        ++g_failures;
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_FlatApiLogins(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    netsdk::test::DeviceEmulator emu;
    netsdk::test::DeviceEmulator::Options options;
    options.devices = devices;
    // Twice the 90 s login deadline used below.
    options.lifetimeSec = 180;
    options.scenarioJson = R"({"users": {"admin": "admin"}})";
    if (!emu.Start(options)) {
        state.SkipWithError("device emulator did not start");
        return;
    }
    double loginSeconds = 0, cleanupSeconds = 0, closeSeconds = 0;
    long rss = 0, threads = 0;
    for (auto _ : state) {
        NetSdk_Init();
        NetSdk_SetMessageCallback(OnMessage, nullptr);
        // Both counters are cleared before the first login is issued; clearing them later could
        // lose an event that had already arrived.
        g_loggedIn = 0;
        g_failures = 0;
        // The baselines are taken after NetSdk_Init, so what the SDK sets up there is not charged
        // to the devices.
        const long rssBefore = ProcStatus("VmRSS");
        const long threadsBefore = ProcStatus("Threads");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < devices; ++i)
            NetSdk_Login("127.0.0.1", static_cast<unsigned long>(emu.Port(i)), "admin", "admin");
        // The deadline counts from start, so the time spent issuing the logins is part of the 90
        // s.
        const auto deadline = start + std::chrono::seconds(90);
        // Polling every 5 ms makes the measured login time late by about that much at worst.
        while (g_loggedIn < devices && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loginSeconds = Seconds(start);
        // SkipWithError does not leave the loop body, so the sessions are still cleaned up and
        // closed below.
        if (g_loggedIn < devices) state.SkipWithError("not every device logged in");
        rss = ProcStatus("VmRSS") - rssBefore;
        threads = ProcStatus("Threads") - threadsBefore;

        auto t = std::chrono::steady_clock::now();
        NetSdk_Cleanup();
        cleanupSeconds = Seconds(t);
        t = std::chrono::steady_clock::now();
        NetSdk_CloseAllDevices();
        closeSeconds = Seconds(t);
    }
    state.counters["devices"] = devices;
    state.counters["all_logged_in_s"] = loginSeconds;
    // For example, a growth of 50000 KiB over 500 devices is reported as 100 KiB each.
    state.counters["rss_per_device_KiB"] = static_cast<double>(rss) / devices;
    state.counters["threads_per_device"] = static_cast<double>(threads) / devices;
    state.counters["cleanup_ms"] = cleanupSeconds * 1000;
    state.counters["close_all_ms"] = closeSeconds * 1000;
    state.counters["link_failures"] = static_cast<double>(g_failures);
}

// A single iteration suffices for the counters, which keep the values of the last pass. Real time
// is used because the benchmark thread mostly sleeps, so its CPU time would say little.
BENCHMARK(BM_FlatApiLogins)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
