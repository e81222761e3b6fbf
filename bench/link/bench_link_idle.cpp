// One process holding many device links to emulated devices on 127.0.0.1: memory
// (resident and virtual: thread stacks, the 512000-byte work buffer) and threads per
// link once all are logged in, and CPU while the links idle with
// their heartbeats (protocol timings: a heartbeat every 10 s per link).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/device_session.h"
#include "link/device_session_event.h"
#include "tests/link/link_test_support.h"
#include "tests/support/device_emulator.h"
#include "tests/support/process_status.h"

namespace {

using netsdk::test::ProcStatus;

class CountingSink : public linktest::QuietSink {
  public:
    std::atomic<long> loggedIn{0}, heartbeats{0}, failures{0};
    int OnMessage(CPTZControlClass*, unsigned long code, const char*) override {
        if (code == NETSDK_EVENT_LOGIN_OK) ++loggedIn;
        if (code == NETSDK_EVENT_CHANNEL_STATUS) ++heartbeats;
        if (code == NETSDK_EVENT_SOCKET_ERROR || code == NETSDK_EVENT_CONNECT_FAILED) ++failures;
        return 0;
    }
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_IdleLinks(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    const int idleSeconds = static_cast<int>(state.range(1));
    netsdk::test::DeviceEmulator emu;
    netsdk::test::DeviceEmulator::Options options;
    options.devices = links;
    options.lifetimeSec = 120 + idleSeconds;
    if (!emu.Start(options)) {
        state.SkipWithError("device emulator did not start");
        return;
    }
    CountingSink sink;
    const long rssBefore = ProcStatus("VmRSS");
    const long vmBefore = ProcStatus("VmSize");
    const long threadsBefore = ProcStatus("Threads");
    std::vector<std::unique_ptr<CPTZControlClass>> sessions;
    for (int i = 0; i < links; ++i) {
        sessions.push_back(std::make_unique<CPTZControlClass>(&sink, 1));
        sessions.back()->Login("127.0.0.1", emu.Port(i), "admin", "admin");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink.loggedIn < links && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (sink.loggedIn < links) state.SkipWithError("not every link logged in");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the feature requests settle
    const long rssAfter = ProcStatus("VmRSS");
    const long vmAfter = ProcStatus("VmSize");
    const long threadsAfter = ProcStatus("Threads");

    double cpu = 0, wall = 0;
    long heartbeats = 0;
    for (auto _ : state) {
        const long beatsBefore = sink.heartbeats;
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = CpuSeconds() - cpuStart;
        heartbeats = sink.heartbeats - beatsBefore;
    }
    state.counters["links"] = links;
    state.counters["rss_per_link_KiB"] = static_cast<double>(rssAfter - rssBefore) / links;
    state.counters["virtual_per_link_KiB"] = static_cast<double>(vmAfter - vmBefore) / links;
    state.counters["threads_per_link"] = static_cast<double>(threadsAfter - threadsBefore) / links;
    state.counters["idle_cpu_percent"] = 100.0 * cpu / wall;
    state.counters["heartbeats_per_link"] = static_cast<double>(heartbeats) / links;
    state.counters["link_failures"] = static_cast<double>(sink.failures);

    for (auto& s : sessions) s->Close(0);
    for (auto& s : sessions) s->Close(-1);
    sessions.clear();
}

BENCHMARK(BM_IdleLinks)->Args({500, 12})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
