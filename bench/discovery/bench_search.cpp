// 250 emulated devices in a namespace lab: time from the first search to all 250 in the list,
// and CPU time of the search thread (until then, and per second while the devices keep
// answering every search). Needs root; prints a note and exits without it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "discovery/search_device.h"
#include "tests/discovery/search_lab.h"

namespace {

constexpr int kDevices = 250;

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Records the CPU time of the search thread when the last device arrives and when it ends.
class MeasuredSearch : public CSearchDevice {
  public:
    std::atomic<double> cpuAtAll{0}, cpuAtEnd{0};
    std::atomic<long> reported{0};
    int Run() override {
        int r = CSearchDevice::Run();
        cpuAtEnd = ThreadCpuMs();
        return r;
    }
    ~MeasuredSearch() override { Stop(-1); }
    static long OnResult(long kind, long, const void*, void* user) {
        auto* self = static_cast<MeasuredSearch*>(user);
        if (kind == NETSDK_SEARCH_KIND_NEW && ++self->reported == kDevices) self->cpuAtAll = ThreadCpuMs();
        return 0;
    }
};

std::unique_ptr<searchlab::ResponderLab> MakeLab() {
    auto lab = std::make_unique<searchlab::ResponderLab>(2);
    if (!lab->ok()) return nullptr;
    std::vector<std::string> addresses;
    std::string devices;
    for (int i = 0; i < kDevices; ++i) {
        std::string ip = "10.200.101." + std::to_string(i + 1);
        addresses.push_back(ip + "/16");
        devices += (i ? "," : "") + searchlab::Device("BENCH" + std::to_string(i), ip, "\"type\": \"NVS\"");
    }
    if (!lab->lab().AddAddresses(1, addresses) || !lab->Start(1, devices, 300)) return nullptr;
    return lab;
}

void BM_Find250Devices(benchmark::State& state) {
    if (auto why = netns::SkipReason(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto lab = MakeLab();
    if (!lab) {
        state.SkipWithError("lab or responder did not start");
        return;
    }
    netns::ScopedNetns in(lab->lab().Namespace(0));
    if (!in.ok() || !lab->lab().ThreadIsInside()) {
        state.SkipWithError("not inside the lab");
        return;
    }
    double cpuToAll = 0, cpuPerSecond = 0, rounds = 0;
    for (auto _ : state) {
        MeasuredSearch search;
        search.SetResultCallback(MeasuredSearch::OnResult, &search);
        auto start = std::chrono::steady_clock::now();
        if (search.StartThread() != 0) {
            state.SkipWithError("search thread did not start");
            return;
        }
        bool all = searchlab::WaitUntil([&] { return search.GetCount() >= kDevices; }, 30000);
        auto found = std::chrono::steady_clock::now();
        // Steady state: every device answers every search (about one a second).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        search.StopThread();
        auto end = std::chrono::steady_clock::now();
        if (!all) {
            state.SkipWithError("not all devices were found within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(found - start).count());
        double total = std::chrono::duration<double>(end - start).count();
        double steady = std::chrono::duration<double>(end - found).count();
        cpuToAll += search.cpuAtAll;
        cpuPerSecond += (search.cpuAtEnd - search.cpuAtAll) / steady;
        rounds += 1;
        (void)total;
    }
    state.counters["devices"] = kDevices;
    state.counters["cpu_ms_until_all"] = cpuToAll / rounds;
    state.counters["cpu_ms_per_s_steady"] = cpuPerSecond / rounds;
}
BENCHMARK(BM_Find250Devices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
