// The live-view window with 16 and 64 cells of 640x360 H.264 at 25 fps from GStreamer's RTSP
// server on 127.0.0.1 (one shared source), through the SDK: CPU of the whole process and of the
// GUI thread, and pictures received and shown per cell against the 25 a second the source sends;
// then the sound of one cell: how long its packets wait from arrival until they go to the output,
// and how many buffers are queued ahead of them.
// Run: xvfb-run -a -s "-screen 0 1600x1000x24" build/release/bench/app/app_bench_live_grid [seconds]
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/live/play_manager.h"
#include "tests/app/live/live_test_support.h"
#include "tests/media/rtsp_test_support.h"

namespace {

double ProcessCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Pump(int ms) {
    QDeadlineTimer d(ms);
    while (!d.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void RunGrid(int port, int cells, int seconds, bool withSound) {
    PlayManager pm;
    pm.resize(1280, 760);
    pm.show();
    pm.style(cells == 16 ? 3 : 7);
    std::vector<std::shared_ptr<DeviceBase>> devices;
    for (int i = 0; i < cells; ++i) {
        auto d = livetest::MakeDevice(("B" + std::to_string(i)).c_str(), port);
        d->RealPlay(0, pm.GetDecoderWithIndex(i));
        pm.SetPlayWndDevice(i, d);
        devices.push_back(d);
    }
    Pump(4000);  // connect and reach a key picture
    std::vector<uint64_t> rx0(static_cast<size_t>(cells)), sh0(static_cast<size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        rx0[size_t(i)] = pm.cell(i)->picturesReceived();
        sh0[size_t(i)] = pm.cell(i)->picturesShown();
    }
    const double cpu0 = ProcessCpu(), gui0 = ThreadCpu();
    Pump(seconds * 1000);
    const double cpu = ProcessCpu() - cpu0, gui = ThreadCpu() - gui0;
    uint64_t rxMin = UINT64_MAX, shMin = UINT64_MAX, rxSum = 0, shSum = 0;
    for (int i = 0; i < cells; ++i) {
        const uint64_t rx = pm.cell(i)->picturesReceived() - rx0[size_t(i)];
        const uint64_t sh = pm.cell(i)->picturesShown() - sh0[size_t(i)];
        rxMin = std::min(rxMin, rx);
        shMin = std::min(shMin, sh);
        rxSum += rx;
        shSum += sh;
    }
    std::printf("%d cells, %d s: process CPU %.1f%% of one core, GUI thread %.1f%% of one core\n", cells,
                seconds, 100 * cpu / seconds, 100 * gui / seconds);
    std::printf("  per cell: source sent %d pictures; received min %llu avg %.1f; shown min %llu avg %.1f\n",
                25 * seconds, static_cast<unsigned long long>(rxMin), double(rxSum) / cells,
                static_cast<unsigned long long>(shMin), double(shSum) / cells);
    if (withSound) {
        pm.SetWndFocus(0);
        pm.OpenAudio();
        const auto audio = pm.audioDecoder();
        Pump(1000);
        int queuedMax = 0;
        for (int i = 0; i < seconds * 10; ++i) {
            Pump(100);
            queuedMax = std::max(queuedMax, audio->queuedOutputBuffers());
        }
        const auto w = audio->packetWaits();
        const double bufferMs = 1000.0 * 320 / (2 * 8000);  // one 160-byte PCMA frame per buffer
        std::printf(
            "sound (PCMA 8 kHz, 20 ms frames, %s output): %llu packets; list wait avg %.2f ms, max %.2f ms; "
            "%d buffers queued (so up to %d x %.0f ms ahead of a packet): arrival to output about %.1f ms\n",
            audio->outputIsNull() ? "null" : "ALSA", static_cast<unsigned long long>(w.packets),
            w.packets ? w.sumMs / double(w.packets) : 0.0, w.maxMs, queuedMax, AudioOutput::kBufferCount - 1,
            bufferMs,
            (w.packets ? w.sumMs / double(w.packets) : 0.0) + (AudioOutput::kBufferCount - 1) * bufferMs);
    }
    pm.close();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    rtsp_test::GstServer server;
    rtsp_test::GstServer::Options o;
    o.mounts = {{"/mpeg4", livetest::LiveBarsLaunch(640, 360)}};
    o.shared = true;
    o.lifetime = 600;
    const int port = server.Start(o);
    if (port <= 0) {
        std::fprintf(stderr, "RTSP server did not start\n");
        return 1;
    }
    std::printf("platform %s, %d cores\n", qPrintable(QGuiApplication::platformName()),
                QThread::idealThreadCount());
    RunGrid(port, 16, seconds, true);
    RunGrid(port, 64, seconds, false);
    return 0;
}
