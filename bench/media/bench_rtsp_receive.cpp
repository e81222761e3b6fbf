// Receive path (RTSP client + sinks) against ffmpeg on the same 1080p stream from GStreamer's
// RTSP server on 127.0.0.1, and 32 concurrent pulls from one server. Run once; the figures are
// the counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <thread>

#include "media/rtsp_object_list.h"
#include "tests/media/rtsp_test_support.h"

using namespace rtsp_test;

namespace {

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU of a child command (user + system), in ms.
double ChildCpuMs(const std::string& cmd) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

struct Counter {
    std::atomic<long> units{0}, records{0}, bytes{0};
    static long Callback(CRtspPullClass*, long type, void*, long length, FRAME_INFO* info) {
        auto* c = static_cast<Counter*>(info->user);
        if (type == STREAM_DATA_AV_PARAM) {
            ++c->records;
        } else if (type == STREAM_DATA_VIDEO && c->records.load() == 1) {
            ++c->units;
            c->bytes += length;
        }
        return 0;
    }
};

void BM_ReceivePath1080pVsFfmpeg(benchmark::State& state) {
    TempDir dir;
    const std::string video = dir.file("hd.mp4");
    if (system(("ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 8 "
                "-c:v libx264 -preset ultrafast -b:v 6M -g 25 -bf 0 -pix_fmt yuv420p '" +
                video + "'")
                   .c_str()) != 0) {
        state.SkipWithError("cannot make the 1080p fixture");
        return;
    }
    GstServer server;
    GstServer::Options o;
    o.mounts = {{"/hd", "filesrc location=" + video +
                            " ! qtdemux ! h264parse ! rtph264pay config-interval=-1 pt=96 name=pay0"}};
    const int port = server.Start(o);
    if (port == 0) {
        state.SkipWithError("no RTSP server");
        return;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/hd";
    const int frames = 8 * 25;
    for (auto _ : state) {
        Counter c;
        CRtspObjectList manager;
        const double cpu0 = ProcessCpuMs();
        const REALPLAY_HANDLE h = manager.OpenUrl(url.c_str(), "", "", 1, &Counter::Callback, &c);
        for (int i = 0; i < 1500 && c.units.load() < frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager.CloseStream(h);
        const double ours = ProcessCpuMs() - cpu0;
        const double ffmpeg = ChildCpuMs("ffmpeg -nostdin -loglevel error -rtsp_transport tcp -i '" + url +
                                         "' -c copy -f null - > /dev/null 2>&1");
        state.counters["ours_cpu_ms"] = ours;
        state.counters["ffmpeg_cpu_ms"] = ffmpeg;
        state.counters["ratio_ours_to_ffmpeg"] = ffmpeg > 0 ? ours / ffmpeg : 0;
        state.counters["units"] = double(c.units.load());
        state.counters["MiB"] = double(c.bytes.load()) / (1 << 20);
    }
}
BENCHMARK(BM_ReceivePath1080pVsFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConcurrentPulls(benchmark::State& state) {
    Fixtures& fx = Fixtures::Get();
    if (!fx.ok()) {
        state.SkipWithError("no fixtures");
        return;
    }
    const int pulls = int(state.range(0));
    const int mode = int(state.range(1));
    GstServer server;
    GstServer::Options o;
    o.mounts = {{"/mpeg4", LaunchH264Pcma(fx)}};
    const int port = server.Start(o);
    if (port == 0) {
        state.SkipWithError("no RTSP server");
        return;
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<Counter>> counters;
        std::vector<REALPLAY_HANDLE> handles;
        CRtspObjectList manager;
        const double cpu0 = ProcessCpuMs();
        for (int i = 0; i < pulls; ++i) {
            counters.push_back(std::make_unique<Counter>());
            handles.push_back(manager.OpenStream(0, "127.0.0.1", "", "", mode, port, &Counter::Callback,
                                                 counters.back().get()));
        }
        auto all = [&] {
            for (auto& c : counters)
                if (c->units.load() < 50) return false;
            return true;
        };
        for (int i = 0; i < 1000 && !all(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        long lost = 0;
        for (auto& c : counters) lost += 50 - std::min(50L, c->units.load());
        manager.CloseAllStreams();
        state.counters["lost_units"] = double(lost);
        state.counters["cpu_ms_per_pull"] = (ProcessCpuMs() - cpu0) / pulls;
    }
}
BENCHMARK(BM_ConcurrentPulls)
    ->Args({32, 0})
    ->Args({32, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
