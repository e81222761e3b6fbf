// One 1080p25 H.264 stream (10 s, made by ffmpeg) decoded by VideoDecoder, against
// "ffmpeg -threads 1 -i <same file> -f null -": CPU time per picture of each and the throughput
// ratio. Run by hand: build/release/bench/player/player_bench_video_decode [seconds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "player/video_decoder.h"
#include "tests/player/decode_test_support.h"

namespace {

double CpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Counts the pictures and reports each one back to the decoder through PictureTaken(). decoder
// must be set before the first unit is queued, since ReceivePicture() uses it unchecked.
class Counter : public IVideoPictureDelegate {
  public:
    VideoDecoder* decoder = nullptr;
    std::atomic<int> pictures{0};
    void ReceivePicture(long, const Nv12Picture&) override {
        pictures.fetch_add(1);
        decoder->PictureTaken();
    }
};

// CPU seconds of one run of ffmpeg decoding the file with one thread.
double FfmpegCpu(const std::string& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-f", "h264", "-i",
               file.c_str(), "-f", "null", "-", static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit leaves without running the parent's exit handlers or
        // flushing its copied output buffers a second time.
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 returns the usage of this one child, whereas RUSAGE_CHILDREN would add up every ffmpeg
    // run so far, including the one that made the file.
    wait4(pid, &status, 0, &ru);
    return CpuSeconds(ru);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    rtsp_test::TempDir dir;
    const std::string file = dir.file("hd.h264");
    // aud=1 makes x264 write the access unit delimiters at which the file is split below. At 25
    // pictures a second, -g 50 gives a key picture at least every 2 s.
    const std::string cmd =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t " +
        std::to_string(seconds) +
        " -pix_fmt yuv420p -c:v libx264 -preset veryfast -b:v 6M -g 50 -bf 0 -x264-params "
        "aud=1 -f h264 '" +
        file + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
    const auto units = decode_test::SplitAtDelimiters(decode_test::ReadFile(file), false);
    if (units.empty()) return 1;

    double best = 1e9, ffBest = 1e9;
    int pictures = 0;
    for (int run = 0; run < 3; ++run) {
        // d is declared first and so outlives c, its delegate. That is why CloseDecoder() is
        // called explicitly below, while c still exists.
        VideoDecoder d;
        Counter c;
        c.decoder = &d;
        d.setDelegate(&c);
        rusage r0{}, r1{};
        // RUSAGE_SELF leaves child processes out, so ffmpeg's time never enters the decoder's
        // figure. Set-up and closing of the decoder are inside the measured span.
        getrusage(RUSAGE_SELF, &r0);
        d.SetupDecoder("H264");
        for (const auto& u : units) {
            // Keep the queue short of its bound, as a live stream does.
            while (d.queuedFrames() > 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            d.DecodeFrame(u.bytes.data(), long(u.bytes.size()), u.key);
        }
        while (d.queuedFrames() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // An empty queue does not mean that the unit taken last is finished; this leaves it time
        // to come out as a picture before the decoder is closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d.CloseDecoder();
        getrusage(RUSAGE_SELF, &r1);
        best = std::min(best, CpuSeconds(r1) - CpuSeconds(r0));
        pictures = c.pictures.load();
        ffBest = std::min(ffBest, FfmpegCpu(file));
    }
    // Each side is divided by its own count, in ms: 1.0 s over 249 pictures delivered is 4.016,
    // and 1.0 s over 250 units is 4.0 for ffmpeg.
    const double ours = best / pictures * 1000, theirs = ffBest / double(units.size()) * 1000;
    std::printf("1080p25 H.264, %zu access units, %d pictures out (the decoder holds its last back)\n",
                units.size(), pictures);
    std::printf("VideoDecoder (decode + NV12): %.3f ms CPU per picture (best of 3)\n", ours);
    std::printf("ffmpeg -threads 1 -f null:    %.3f ms CPU per picture (best of 3)\n", theirs);
    // A ratio of CPU times, not of elapsed time. Above 1 the decoder needs less CPU per picture
    // than ffmpeg: 4.0 ms against 5.0 ms of ours prints 0.800x.
    std::printf("throughput vs ffmpeg: %.3fx\n", theirs / ours);
    return 0;
}
