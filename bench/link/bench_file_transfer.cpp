// Throughput of file transfers on loopback against the device emulator, each set against a
// plain socat copy of the same number of bytes over one TCP connection (counter
// "vs_socat": transfer time / socat time, so 1.0 is as fast as socat).
//
// Uploads over the second connection pause 10 ms after every 16384-byte block, as the
// device protocol asks; the "NoPause" variant shows what the channel itself costs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "link/device_session.h"
#include "link/session_transfer.h"
#include "tests/link/link_test_support.h"
#include "tests/support/device_emulator.h"

namespace fs = std::filesystem;

namespace {

// Turns the session's event callbacks into something a benchmark can block on. Each counted event
// replaces last_ and raises count_ under mu_, then wakes the waiters. A caller takes Mark(),
// starts one transfer and calls WaitAfter() with that mark.
class Sink : public linktest::QuietSink {
  public:
    // Codes outside the login and the upload/download results return before the lock, so they
    // neither raise count_ nor overwrite last_. If they did, WaitAfter() would return on the first
    // such message instead of on the end of the transfer.
    int OnMessage(CPTZControlClass*, unsigned long code, const char*) override {
        // Only results (and the login) count.
        if (code != NETSDK_EVENT_LOGIN_OK &&
            (code < NETSDK_EVENT_UPLOAD_DONE || code > NETSDK_EVENT_DOWNLOAD_FAILED))
            return 0;
        std::lock_guard<std::mutex> lock(mu_);
        last_ = static_cast<long>(code);
        ++count_;
        cv_.notify_all();
        return 0;
    }

    // Waits for the next result after the mark; its code, or -1 on time-out.
    long WaitAfter(long mark, int timeoutMs) {
        // The predicate is tested before sleeping, so a result that came between Mark() and this
        // call is returned at once. What comes back is the latest code, which is the wanted one as
        // long as a single transfer runs per mark.
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return count_ > mark; }))
            return -1;
        return last_;
    }
    // Has to be taken before the request is sent. A mark taken afterwards could already include a
    // quick result, and WaitAfter() would then wait for a second one until its time-out.
    long Mark() {
        std::lock_guard<std::mutex> lock(mu_);
        return count_;
    }
    long WaitFor(unsigned long code, int timeoutMs) {
        // A fixed end time rather than a duration per wait: wake-ups for other codes go round the
        // loop without extending the total wait. Only the latest code is looked at, so this suits
        // the login, when no transfer is running yet.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(mu_);
        while (last_ != static_cast<long>(code)) {
            if (cv_.wait_until(lock, end) == std::cv_status::timeout) return -1;
        }
        return last_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    long last_ = -1;
    long count_ = 0;
};

// One emulated device, one logged-in session and the test files, for the whole run.
struct Bench {
    std::string dir;
    netsdk::test::DeviceEmulator emu;
    // Declared before session, which is given its address, so that the sink is destroyed after the
    // session.
    Sink sink;
    std::unique_ptr<CPTZControlClass> session;
    std::map<size_t, double> socatSeconds;

    Bench() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/transfer_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        netsdk::test::DeviceEmulator::Options opt;
        opt.lifetimeSec = 900;
        emu.Start(opt);
        session = std::make_unique<CPTZControlClass>(&sink, 0);
        // Set before Login so that these shorter waits are in place when the link comes up.
        session->m_timings.cycleWaitMs = 20;
        session->m_timings.idleSleepMs = 5;
        session->Login("127.0.0.1", emu.Port(), "admin", "admin");
        // Waits up to 5 s for the login. The login raises the sink's count too, so it has to be in
        // before the first Mark(), or it would pass for the result of a transfer.
        sink.WaitFor(NETSDK_EVENT_LOGIN_OK, 5000);
    }
    // The session is closed and destroyed while the emulator still runs, and the directory goes
    // last. The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Bench() {
        session->Close(-1);
        session.reset();
        emu.Stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Makes the test file on first use and finds it by its size afterwards. The generator is
    // seeded with the size, so a given size has the same bytes in every run.
    std::string File(size_t size) {
        std::string path = dir + "/data" + std::to_string(size);
        if (!fs::exists(path)) {
            std::mt19937 gen(static_cast<unsigned>(size));
            std::string data(size, '\0');
            for (auto& c : data) c = static_cast<char>(gen() & 0xFF);
            // The temporary stream is closed at the end of this statement, so the data is in the
            // file before the path is handed out.
            std::ofstream(path, std::ios::binary) << data;
        }
        return path;
    }

    // extra: more settings of the emulator's transfer side (",\"port\": N").
    void Configure(int mode, size_t size, const std::string& extra = "") {
        // extra is pasted behind the files object, still inside the value object, so a non-empty
        // one must begin with a comma. File(size) is also called here, which creates the test file
        // before any timing starts.
        emu.Actions("[{\"do\": \"set\", \"key\": \"transfer\", \"value\": {\"mode\": " +
                    std::to_string(mode) + ", \"chunk\": 163840, \"upload_to\": \"" + dir +
                    "/uploaded\", \"files\": {\"/mnt/f\": \"" + File(size) + "\"}" + extra + "}}]");
    }

    // The file as the second connection carries it: magic, length, bytes.
    std::string Framed(size_t size) {
        std::string path = dir + "/framed" + std::to_string(size);
        if (!fs::exists(path)) {
            std::ofstream out(path, std::ios::binary);
            unsigned char head[12] = {};
            // Both numbers go out lowest byte first: eight bytes of magic, then four of length.
            // For 32 MiB, 0x02000000, the length bytes are 00 00 00 02. Four bytes limit the
            // length to less than 4 GiB.
            for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(FILE_TRANSFER_MAGIC >> (8 * i));
            for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<unsigned char>(size >> (8 * i));
            out.write(reinterpret_cast<char*>(head), sizeof head);
            out << std::ifstream(File(size), std::ios::binary).rdbuf();
        }
        return path;
    }

    // Seconds socat takes to copy the file over one loopback TCP connection.
    double Socat(size_t size) {
        // Each size is measured once and then served from socatSeconds, so benchmarks of the same
        // size are set against the same figure.
        auto it = socatSeconds.find(size);
        if (it != socatSeconds.end()) return it->second;
        const std::string src = File(size);
        const std::string dst = dir + "/socat_copy";
        // The fastest of three rounds is kept, which drops rounds slowed by other load on the
        // machine.
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            // Without this, a full-length copy from an earlier round could make a failed round
            // pass the size check below.
            fs::remove(dst);
            const std::string p = std::to_string(linktest::ClosedLoopbackPort());
            std::string listenArg = "TCP-LISTEN:" + p + ",bind=127.0.0.1,reuseaddr";
            std::string fileArg = "FILE:" + src;
            // The two processes start together, so the receiver may try to connect before the
            // sender listens. It tries again every 10 ms, up to 100 times, which gives the
            // listener about a second.
            std::string connectArg = "TCP:127.0.0.1:" + p + ",retry=100,interval=0.01";
            std::string createArg = "CREATE:" + dst;
            char u[] = "-u";
            char socat[] = "/usr/bin/socat";
            char* sender[] = {socat, u, fileArg.data(), listenArg.data(), nullptr};
            char* receiver[] = {socat, u, connectArg.data(), createArg.data(), nullptr};
            pid_t a = 0, b = 0;
            // The clock starts before the spawns and stops after both processes have been reaped,
            // so the start-up of both socats is part of the figure.
            auto t0 = std::chrono::steady_clock::now();
            posix_spawn(&a, socat, nullptr, nullptr, sender, environ);
            posix_spawn(&b, socat, nullptr, nullptr, receiver, environ);
            int status;
            waitpid(b, &status, 0);
            waitpid(a, &status, 0);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Only a copy of the full length counts; a failed or cut-off round leaves best as it
            // was.
            if (fs::exists(dst) && fs::file_size(dst) == size) best = std::min(best, s);
        }
        socatSeconds[size] = best;
        return best;
    }
};

// Built on the first call and kept until the process exits, so merely listing the benchmarks
// starts no emulator.
Bench& B() {
    static Bench bench;
    return bench;
}

// Common body of the upload and download benchmarks. The emulator is configured once, then each
// iteration sends one request, waits for its result event and lets the transfer go idle before the
// next.
void Run(benchmark::State& state, int mode, bool upload, int pauseMs) {
    Bench& b = B();
    const size_t size = static_cast<size_t>(state.range(0));
    netsdk::TransferTimings t;
    // The session is shared, so the timings are set on every run; otherwise the pause of the
    // previous benchmark would stay in force.
    t.uploadPauseMs = pauseMs;
    b.session->Transfer().SetTimings(t);
    b.Configure(mode, size);
    const std::string local = b.dir + "/local";
    double seconds = 0;
    for (auto _ : state) {
        long mark = b.sink.Mark();
        auto t0 = std::chrono::steady_clock::now();
        // File(size) costs only an existence check here, since Configure() has already created the
        // file.
        int rc = upload ? b.session->UploadFile(1, b.File(size).c_str())
                        : b.session->DownloadFile(1, "/mnt/f", local.c_str());
        // A request refused at once (rc not 0) counts as failed without spending the two-minute
        // wait on a result.
        long ev = rc == 0 ? b.sink.WaitAfter(mark, 120000) : -1;
        auto dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Covers only request to result. The wait for the idle state below falls outside it,
        // though it does count in the real time that the benchmark library reports.
        seconds += dt;
        if (ev != (upload ? NETSDK_EVENT_UPLOAD_DONE : NETSDK_EVENT_DOWNLOAD_DONE)) {
            state.SkipWithError("transfer failed");
            break;
        }
        // The next request may only start once this one is idle.
        while (b.session->GetTransferState(upload ? 1 : 0) != 101)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    // Mean transfer time over socat's best: 0.6 s for 3 iterations is 0.2 s each, and with socat
    // at 0.1 s the counter reads 2.0. Socat() runs after the loop, so its copies are not part of
    // the timed iterations.
    if (state.iterations() > 0)
        state.counters["vs_socat"] = seconds / static_cast<double>(state.iterations()) / b.Socat(size);
}

void BM_UploadSecondConnection(benchmark::State& s) { Run(s, 0, true, 10); }
void BM_UploadSecondConnectionNoPause(benchmark::State& s) { Run(s, 0, true, 0); }
void BM_DownloadSecondConnection(benchmark::State& s) { Run(s, 0, false, 10); }
void BM_UploadOverLink(benchmark::State& s) { Run(s, 1, true, 10); }
void BM_DownloadOverLink(benchmark::State& s) { Run(s, 1, false, 10); }

// The download over the second connection with socat as the device's sender, so that only
// the SDK's side is measured (the emulator's Python sender is out of the way).
void BM_DownloadSecondConnectionSocatPeer(benchmark::State& state) {
    Bench& b = B();
    const size_t size = static_cast<size_t>(state.range(0));
    // Puts the default timings back, whatever an earlier Run() has set on the shared session.
    b.session->Transfer().SetTimings(netsdk::TransferTimings{});
    const std::string framed = b.Framed(size);
    const std::string local = b.dir + "/local";
    double seconds = 0;
    for (auto _ : state) {
        // This socat serves one connection and exits, so every iteration starts a new one on a new
        // port, and Configure() has to be repeated inside the loop to pass that port on.
        const int port = linktest::ClosedLoopbackPort();
        std::string fileArg = "OPEN:" + framed + ",rdonly";
        std::string listenArg = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
        char u[] = "-u";
        char socat[] = "/usr/bin/socat";
        char* sender[] = {socat, u, fileArg.data(), listenArg.data(), nullptr};
        pid_t pid = 0;
        posix_spawn(&pid, socat, nullptr, nullptr, sender, environ);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // socat listens
        b.Configure(0, size, ", \"port\": " + std::to_string(port));
        long mark = b.sink.Mark();
        auto t0 = std::chrono::steady_clock::now();
        int rc = b.session->DownloadFile(1, "/mnt/f", local.c_str());
        long ev = rc == 0 ? b.sink.WaitAfter(mark, 120000) : -1;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Ends a sender that is still waiting or sending, so that waitpid cannot block after a
        // failed download. One that has already exited keeps its pid until it is reaped, so the
        // signal cannot reach another process.
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        if (ev != NETSDK_EVENT_DOWNLOAD_DONE) {
            state.SkipWithError("transfer failed");
            break;
        }
        while (b.session->GetTransferState(0) != 101)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    if (state.iterations() > 0)
        state.counters["vs_socat"] = seconds / static_cast<double>(state.iterations()) / b.Socat(size);
}

// Reports socat's own time as the manual iteration time. The cached figure is erased first to
// force a new measurement, and the last one stays in the cache for the benchmarks that follow.
void BM_SocatCopy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    B().socatSeconds.erase(size);
    double s = 0;
    for (auto _ : state) {
        B().socatSeconds.erase(size);
        s = B().Socat(size);
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

constexpr int64_t kMiB = 1024 * 1024;
// Registered first, with the two sizes used below, so in a full run the later benchmarks find
// their socat figures already cached.
BENCHMARK(BM_SocatCopy)
    ->Arg(4 * kMiB)
    ->Arg(32 * kMiB)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The pauses alone set a floor here: 4 MiB is 256 blocks of 16384 bytes, so 256 pauses of 10 ms
// take about 2.56 s. At 32 MiB it would be over 20 s per upload.
BENCHMARK(BM_UploadSecondConnection)
    ->Arg(4 * kMiB)
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadSecondConnectionNoPause)
    ->Arg(32 * kMiB)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadSecondConnection)
    ->Arg(32 * kMiB)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadSecondConnectionSocatPeer)
    ->Arg(32 * kMiB)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadOverLink)->Arg(32 * kMiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadOverLink)->Arg(32 * kMiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
