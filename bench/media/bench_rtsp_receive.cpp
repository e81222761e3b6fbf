// Receive path as a user sees it: the SDK's pull as a whole process (bench/media/pull_process.c
// on the flat API) against FFmpeg and GStreamer as whole processes on the same 30 s 1080p25
// stream from GStreamer's RTSP server on 127.0.0.1, over TCP and UDP; and 32 and 64 concurrent
// pulls in one process against one FFmpeg process on that stream. Run once; the figures are
// the counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/gst_rtsp_server.h"

using namespace rtsp_test;

namespace {

// CPU (user + system, ms) and peak resident memory (KiB) of a child command run whole, and
// what it printed.
struct ProcessCost {
    double cpuMs = 0;
    long maxRssKiB = 0;
    std::string out;
};

ProcessCost RunProcess(const std::string& cmd, const std::string& outFile) {
    ProcessCost c;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", (cmd + " > '" + outFile + "' 2>/dev/null").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    c.cpuMs =
        (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    c.maxRssKiB = ru.ru_maxrss;
    c.out = RunCommand("cat '" + outFile + "'");
    return c;
}

long Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 1);
}

// 30 s of 1080p25 H.264 at about 4 Mb/s (one key picture a second), served by GStreamer's RTSP
// server from a file; made once per run.
constexpr int kSeconds = 30;
constexpr int kUnits = kSeconds * 25;

struct HdStream {
    TempDir dir;
    GstServer server;
    std::string url;
    static HdStream& Get() {
        static HdStream s;
        return s;
    }

  private:
    HdStream() {
        const std::string video = dir.file("hd30.mp4");
        if (system(("ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t " +
                    std::to_string(kSeconds) +
                    " -c:v libx264 -preset ultrafast -b:v 4M -maxrate 4M -bufsize 4M -g 25 -bf 0 "
                    "-pix_fmt yuv420p '" +
                    video + "'")
                       .c_str()) != 0)
            return;
        GstServer::Options o;
        o.lifetime = 3600;
        o.mounts = {{"/hd", "filesrc location=" + video +
                                " ! qtdemux ! h264parse ! rtph264pay config-interval=-1 pt=96 name=pay0"}};
        const int port = server.Start(o);
        if (port != 0) url = "rtsp://127.0.0.1:" + std::to_string(port) + "/hd";
    }
};

std::string PullCommand(const std::string& url, int mode, int pulls) {
    return std::string(NETSDK_BINARY_DIR) + "/bench/media/netsdk_pull_process '" + url + "' " +
           std::to_string(mode) + " " + std::to_string(kUnits) + " " + std::to_string(pulls) + " " +
           std::to_string(kSeconds * 3);
}

std::string FfmpegCommand(const std::string& url, int mode) {
    return std::string("timeout 120 ffmpeg -nostdin -loglevel error -rtsp_transport ") +
           (mode == 1 ? "tcp" : "udp") + " -i '" + url + "' -c copy -f null -";
}

std::string GstCommand(const std::string& url, int mode) {
    return "timeout 120 gst-launch-1.0 -q rtspsrc location='" + url +
           "' protocols=" + (mode == 1 ? "tcp" : "udp") + " ! rtph264depay ! h264parse ! fakesink";
}

// One stream, whole process against whole process: the SDK's pull (a plain C program on the flat
// API), ffmpeg -c copy -f null and gst-launch rtspsrc ! depay ! parse ! fakesink on the same
// 30 s stream; each figure includes its program's start-up. Arg: 1 TCP, 0 UDP.
void BM_WholeProcessVsFfmpegAndGstreamer(benchmark::State& state) {
    HdStream& hd = HdStream::Get();
    if (hd.url.empty()) {
        state.SkipWithError("no 1080p stream");
        return;
    }
    const int mode = int(state.range(0));
    for (auto _ : state) {
        const ProcessCost ours = RunProcess(PullCommand(hd.url, mode, 1), hd.dir.file("ours.txt"));
        const ProcessCost ffmpeg = RunProcess(FfmpegCommand(hd.url, mode), hd.dir.file("ffmpeg.txt"));
        const ProcessCost gst = RunProcess(GstCommand(hd.url, mode), hd.dir.file("gst.txt"));
        state.counters["ours_cpu_ms"] = ours.cpuMs;
        state.counters["ffmpeg_cpu_ms"] = ffmpeg.cpuMs;
        state.counters["gst_cpu_ms"] = gst.cpuMs;
        state.counters["cpu_ratio_to_ffmpeg"] = ffmpeg.cpuMs > 0 ? ours.cpuMs / ffmpeg.cpuMs : 0;
        state.counters["cpu_ratio_to_gst"] = gst.cpuMs > 0 ? ours.cpuMs / gst.cpuMs : 0;
        state.counters["ours_rss_KiB"] = double(ours.maxRssKiB);
        state.counters["ffmpeg_rss_KiB"] = double(ffmpeg.maxRssKiB);
        state.counters["gst_rss_KiB"] = double(gst.maxRssKiB);
        state.counters["rss_ratio_to_ffmpeg"] =
            ffmpeg.maxRssKiB > 0 ? double(ours.maxRssKiB) / ffmpeg.maxRssKiB : 0;
        state.counters["units"] = double(Field(ours.out, "units"));
        state.counters["lost_units"] = double(Field(ours.out, "lost"));
    }
}
BENCHMARK(BM_WholeProcessVsFfmpegAndGstreamer)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Many pulls of the same 30 s stream in one SDK process, against the anchor of one ffmpeg
// process on that stream: CPU per stream over ffmpeg's, and every unit of every pull received.
// Args: pulls, 1 TCP / 0 UDP.
void BM_ConcurrentPullsVsOneFfmpeg(benchmark::State& state) {
    HdStream& hd = HdStream::Get();
    if (hd.url.empty()) {
        state.SkipWithError("no 1080p stream");
        return;
    }
    const int pulls = int(state.range(0));
    const int mode = int(state.range(1));
    for (auto _ : state) {
        const ProcessCost ours = RunProcess(PullCommand(hd.url, mode, pulls), hd.dir.file("many.txt"));
        const ProcessCost ffmpeg = RunProcess(FfmpegCommand(hd.url, mode), hd.dir.file("anchor.txt"));
        state.counters["cpu_ms_per_pull"] = ours.cpuMs / pulls;
        state.counters["ffmpeg_cpu_ms"] = ffmpeg.cpuMs;
        state.counters["cpu_per_pull_to_ffmpeg"] = ffmpeg.cpuMs > 0 ? ours.cpuMs / pulls / ffmpeg.cpuMs : 0;
        state.counters["ours_rss_KiB"] = double(ours.maxRssKiB);
        state.counters["units"] = double(Field(ours.out, "units"));
        state.counters["lost_units"] = double(Field(ours.out, "lost"));
    }
}
BENCHMARK(BM_ConcurrentPullsVsOneFfmpeg)
    ->Args({32, 1})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
