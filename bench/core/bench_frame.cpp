// Frames per second through SendFrame / RecvFrame on a loopback TCP pair, and header parses
// per second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/envelope.h"
#include "core/frame.h"
#include "core/unique_fd.h"
#include "core/xml_reply.h"

namespace {

using netsdk::UniqueFd;

// Measures framed transfer over a real TCP connection and, separately, header parsing in memory.
// This helper makes both ends in one thread: the connect completes against the listen backlog, so
// the accept after it finds the connection waiting. Binding to port 0 lets the kernel pick a free
// port, and getsockname writes it back into addr for the connect. In the frame benchmark a sender
// thread writes to a while the timed loop reads from b.
void MakePair(UniqueFd* a, UniqueFd* b) {
    UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener.get(), 1);
    socklen_t len = sizeof addr;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    a->reset(socket(AF_INET, SOCK_STREAM, 0));
    connect(a->get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    b->reset(accept(listener.get(), nullptr, nullptr));
    int one = 1;
    // Set on a only, the sending end, so small frames aren't held back to be merged.
    setsockopt(a->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One sender thread streams frames; the benchmark thread receives them.
void BM_FrameRoundTrip(benchmark::State& state) {
    const int size = int(state.range(0));
    UniqueFd a, b;
    MakePair(&a, &b);
    std::string payload(size_t(size), 'p');
    const int64_t total = 1 << 30;  // more than any run needs; the sender stops on close
    std::thread sender([&] {
        for (int64_t i = 0; i < total; ++i) {
            if (SendFrame(a.get(), payload.data(), size, 5000) != size) break;
        }
    });
    for (auto _ : state) {
        char* out = nullptr;
        int n = RecvFrame(b.get(), &out, 5000);
        if (n != size) state.SkipWithError("receive failed");
        // RecvFrame hands over a new buffer for each frame, which is freed here before the next.
        delete[] out;
    }
    // The sender may be blocked on a full socket buffer once nobody receives. Shutting down both
    // ends makes its SendFrame fail, which ends its loop; join must come after this or it could
    // wait.
    shutdown(b.get(), SHUT_RDWR);
    shutdown(a.get(), SHUT_RDWR);
    sender.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(size));
}
// Wall-clock time is used because this thread's CPU time leaves out the sender's work and the
// waiting.
BENCHMARK(BM_FrameRoundTrip)->Arg(200)->Arg(4096)->Arg(65536)->UseRealTime();

void BM_ParseMessageHeader(benchmark::State& state) {
    std::string reply;
    BuildMessageString(reply, "SYSTEM_CONFIG_GET_MESSAGE", "503", "0",
                       "<VideoEncode>\n<Stream Id=\"0\" Codec=\"H264\" Width=\"1920\" "
                       "Height=\"1080\" Fps=\"25\" Bitrate=\"4096\"/>\n<Stream Id=\"1\" "
                       "Codec=\"H264\" Width=\"640\" Height=\"360\"/>\n</VideoEncode>",
                       "12345");
    std::vector<char> text(reply.size() + 21);
    char type[256], code[256], flag[256];
    for (auto _ : state) {
        // Refilled with the text and its NUL before each parse, so every pass starts from the same
        // bytes; the copy is timed too. The size passed below is the buffer's capacity, not the
        // text length.
        std::memcpy(text.data(), reply.c_str(), reply.size() + 1);
        int rc = ParseMessageHeader(text.data(), text.size(), type, code, flag);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseMessageHeader);

}  // namespace

BENCHMARK_MAIN();
