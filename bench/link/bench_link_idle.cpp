// One process holding many device links to emulated devices on 127.0.0.1: the time until all
// are logged in, memory (resident and virtual: thread stacks, the 512000-byte work buffer) and
// threads per link once they are, and CPU and wake-ups (context switches of every thread of the
// process, from /proc) while the links idle with their heartbeats (protocol timings: a
// heartbeat every 10 s per link, which with its answer costs about 0.2 wake-ups per second).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/device_session.h"
#include "link/device_session_event.h"
#include "tests/link/link_test_support.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/device_emulator.h"
#include "tests/support/process_status.h"

namespace {

using netsdk::test::ProcStatus;

// A single sink serves all the links, so the counters are totals over them. They are atomic
// because the benchmark thread reads them while links report.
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

// User plus system time of the whole process, all threads together; over several cores it can grow
// faster than the wall clock.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Context switches (voluntary and not) of every thread of this process: each one is a wake-up.
long ContextSwitches() {
    // The sum covers the threads alive at the moment of the call. A thread that ends takes its
    // count with it, so the difference of two calls is meaningful only while the set of threads
    // stays the same.
    long total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // A thread may end after readdir has returned its name. The open then fails, no line is
        // read and nothing is added.
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(in, line)) {
            // rfind with position 0 is a prefix test, so each of the two lines matches just one of
            // the names, although one name contains the other. From
            // "voluntary_ctxt_switches:\t150" the part behind the colon is taken, and stol skips
            // the tab.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    closedir(dir);
    return total;
}

// Args are the number of links and the idle seconds. Logs all links in, takes memory and thread
// figures against a baseline, then measures one idle window.
void BM_IdleLinks(benchmark::State& state) {
    const int links = static_cast<int>(state.range(0));
    const int idleSeconds = static_cast<int>(state.range(1));
    // Grows with the number of links: 2000 links ask for 4256 descriptors.
    if (!netsdk::test::RaiseDescriptorLimit(2 * links + 256)) {
        state.SkipWithError("descriptor limit too low");
        return;
    }
    netsdk::test::DeviceEmulator emu;
    netsdk::test::DeviceEmulator::Options options;
    options.devices = links;
    // Has to outlast login, settling and the idle window: with 12 s idle that is at most about 73
    // s after the last Login call, against 132 s here.
    options.lifetimeSec = 120 + idleSeconds;
    if (!emu.Start(options)) {
        state.SkipWithError("device emulator did not start");
        return;
    }
    // Declared before the sessions, which hold its address, so it is destroyed after them on every
    // way out.
    CountingSink sink;
    // The baseline is read after the emulator has started, so whatever that added to this process
    // is not charged to the links.
    const long rssBefore = ProcStatus("VmRSS");
    const long vmBefore = ProcStatus("VmSize");
    const long threadsBefore = ProcStatus("Threads");
    std::vector<std::unique_ptr<CPTZControlClass>> sessions;
    const auto loginStart = std::chrono::steady_clock::now();
    for (int i = 0; i < links; ++i) {
        sessions.push_back(std::make_unique<CPTZControlClass>(&sink, 1));
        sessions.back()->Login("127.0.0.1", emu.Port(i), "admin", "admin");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until every link has reported its login, or gives up 60 s after the last Login call.
    // The 5 ms step is also the resolution of login_seconds.
    while (sink.loggedIn < links && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double loginSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loginStart).count();
    if (sink.loggedIn < links) state.SkipWithError("not every link logged in");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the feature requests settle
    const long rssAfter = ProcStatus("VmRSS");
    const long vmAfter = ProcStatus("VmSize");
    const long threadsAfter = ProcStatus("Threads");

    double cpu = 0, wall = 0;
    long heartbeats = 0, switches = 0;
    for (auto _ : state) {
        const long beatsBefore = sink.heartbeats;
        // ContextSwitches() reads a file per thread, which costs CPU itself. It therefore runs
        // before the first CPU reading and after the last one, which keeps its cost out of the
        // idle figure.
        const long switchesBefore = ContextSwitches();
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Assigned, not added up: with more than one iteration the counters would show the last
        // window only.
        cpu = CpuSeconds() - cpuStart;
        switches = ContextSwitches() - switchesBefore;
        heartbeats = sink.heartbeats - beatsBefore;
    }
    state.counters["links"] = links;
    state.counters["rss_per_link_KiB"] = static_cast<double>(rssAfter - rssBefore) / links;
    state.counters["virtual_per_link_KiB"] = static_cast<double>(vmAfter - vmBefore) / links;
    state.counters["threads_per_link"] = static_cast<double>(threadsAfter - threadsBefore) / links;
    state.counters["login_seconds"] = loginSeconds;
    // Percent of one core: 0.6 s of CPU in a 12 s window gives 5.
    state.counters["idle_cpu_percent"] = 100.0 * cpu / wall;
    // For example, 4800 switches over 2000 links in 12 s give 0.2.
    state.counters["wakeups_per_link_per_s"] = static_cast<double>(switches) / links / wall;
    // With a heartbeat every 10 s, a 12 s window catches one or two per link, depending on where
    // it falls.
    state.counters["heartbeats_per_link"] = static_cast<double>(heartbeats) / links;
    state.counters["link_failures"] = static_cast<double>(sink.failures);

    // Two passes, so that every link has had Close(0) before the first one gets Close(-1). Merging
    // the loops would change that order.
    for (auto& s : sessions) s->Close(0);
    for (auto& s : sessions) s->Close(-1);
    // Destroys the sessions while the sink and the emulator still exist.
    sessions.clear();
}

BENCHMARK(BM_IdleLinks)
    ->Args({500, 12})
    ->Args({2000, 12})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
