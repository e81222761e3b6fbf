// Frames over a real TCP connection on loopback: wire form, split writes, junk before the
// magic, length limits, a close in the middle, time limits, a stopped runner, high descriptors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame.h"
#include "core/thread_class.h"
#include "core/unique_fd.h"
#include "core/xml_reply.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/guarded_buffer.h"

namespace {

using netsdk::UniqueFd;
using Bytes = std::vector<uint8_t>;

// A connected TCP pair on 127.0.0.1.
struct TcpPair {
    UniqueFd a, b;
};

TcpPair MakePair() {
    UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_TRUE(listener.valid());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener.get(), 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    UniqueFd client(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    UniqueFd server(accept(listener.get(), nullptr, nullptr));
    EXPECT_TRUE(server.valid());
    int one = 1;
    setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {std::move(client), std::move(server)};
}

Bytes Header(uint32_t magic, int32_t length) {
    Bytes h(8);
    for (int i = 0; i < 4; ++i) h[i] = uint8_t(magic >> (8 * i));
    for (int i = 0; i < 4; ++i) h[4 + i] = uint8_t(uint32_t(length) >> (8 * i));
    return h;
}

Bytes Frame(const std::string& payload) {
    Bytes f = Header(NETSDK_FRAME_MAGIC, int32_t(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

void WriteAll(int fd, const Bytes& b) {
    size_t off = 0;
    while (off < b.size()) {
        ssize_t n = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        off += size_t(n);
    }
}

// Receives one frame and returns its payload as text (empty on failure), with the result.
std::string Receive(int fd, int* result, int timeoutMs = 2000) {
    char* out = nullptr;
    *result = RecvFrame(fd, &out, timeoutMs);
    std::unique_ptr<char[]> owned(out);
    if (*result <= 0) return {};
    out[*result] = '\0';  // the spare bytes hold the terminator
    return std::string(out, size_t(*result));
}

Bytes ReadExactly(int fd, size_t n) {
    Bytes b(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, b.data() + got, n - got, 0);
        if (r <= 0) break;
        got += size_t(r);
    }
    b.resize(got);
    return b;
}

}  // namespace

TEST(Frame, SendWritesMagicLittleEndianLengthAndPayload) {
    TcpPair p = MakePair();
    const std::string text = "<XML_ZELKOR/>";
    ASSERT_EQ(SendFrame(p.a.get(), text.data(), int(text.size()), 1000), int(text.size()));
    Bytes wire = ReadExactly(p.b.get(), 8 + text.size());
    Bytes expect = {0x58, 0x91, 0x58, 0x51, uint8_t(text.size()), 0, 0, 0};
    expect.insert(expect.end(), text.begin(), text.end());
    EXPECT_EQ(wire, expect);

    // Length 0: the header alone goes out and the result is 0.
    EXPECT_EQ(SendFrame(p.a.get(), nullptr, 0, 1000), 0);
    EXPECT_EQ(ReadExactly(p.b.get(), 8), Header(NETSDK_FRAME_MAGIC, 0));
}

// A received frame is a terminated text however dirty the heap it lands on: its spare bytes are
// zero. A text that ends in the lead byte of a four-byte UTF-8 sequence made TinyXML step over a
// single terminator into the uncleared spare bytes and on into foreign memory; here the array
// is copied in front of a guard page, so any read past it faults.
TEST(Frame, ReceivedPayloadIsFollowedByZeroSpareBytes) {
    TcpPair p = MakePair();
    const std::string text =
        "<?xml version=\"1.0\"?><XML_ZELKOR><MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"1\" Msg_flag=\"0\"/>"
        "<MESSAGE_BODY>x</MESSAGE_BODY></XML_ZELKOR><b>\xF0";
    for (const std::string& payload : {text, text + "\xF0\xF0", std::string(3000, '\xF0')}) {
        const size_t size = payload.size() + NETSDK_FRAME_SPARE;
        for (int i = 0; i < 8; ++i) {  // leave freed arrays of this size full of lead bytes
            std::unique_ptr<char[]> dirty(new char[size]);
            std::memset(dirty.get(), 0xF0, size);
        }
        WriteAll(p.a.get(), Frame(payload));
        char* out = nullptr;
        ASSERT_EQ(RecvFrame(p.b.get(), &out, 2000), int(payload.size()));
        std::unique_ptr<char[]> holder(out);
        EXPECT_EQ(std::string(out + payload.size(), NETSDK_FRAME_SPARE),
                  std::string(NETSDK_FRAME_SPARE, '\0'));

        netsdk::test::GuardedBuffer guarded(size);
        ASSERT_NE(guarded.data(), nullptr);
        std::memcpy(guarded.data(), out, size);
        char type[256], code[256], flag[256];
        ParseMessageHeader(guarded.data(), size, type, code, flag);
        char stat[64];
        ParseIpcsStat(guarded.data(), stat, sizeof stat);
    }
}

TEST(Frame, RoundTripsPayloadsOfManySizes) {
    TcpPair p = MakePair();
    for (size_t n : {1, 2, 100, 4096, 70000, 1000000}) {
        std::string payload(n, '\0');
        for (size_t i = 0; i < n; ++i) payload[i] = char('a' + i % 26);
        std::thread sender([&] { EXPECT_EQ(SendFrame(p.a.get(), payload.data(), int(n), 5000), int(n)); });
        int rc;
        EXPECT_EQ(Receive(p.b.get(), &rc, 5000), payload) << n;
        EXPECT_EQ(rc, int(n));
        sender.join();
    }
}

TEST(Frame, ReceiveCopesWithSplitWritesJunkAndRefusedLengths) {
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;  // written one by one with a short pause between them
        int result;
        std::string payload;
    } cases[] = {
        {"byte by byte", {}, 5, "hello"},
        {"junk before the magic", {{1, 2, 3, 0x58, 0x91, 0x58, 0x58, 0x91}, Frame("abc")}, 3, "abc"},
        {"header and payload apart", {Header(NETSDK_FRAME_MAGIC, 4), {'w', 'x'}, {'y', 'z'}}, 4, "wxyz"},
        {"length 0", {Header(NETSDK_FRAME_MAGIC, 0)}, -4, ""},
        {"negative length", {Header(NETSDK_FRAME_MAGIC, INT32_MIN)}, -4, ""},
        {"length above the limit", {Header(NETSDK_FRAME_MAGIC, NETSDK_FRAME_MAX_LENGTH + 1)}, -5, ""},
        {"magic after a long junk run", {}, 3, "abc"},
    };
    Bytes hello = Frame("hello");
    for (uint8_t b : hello) cases[0].pieces.push_back({b});
    // A long junk run is searched in blocks (64 bytes, then 64 KiB): the magic straddles where
    // those end, after a false start of three magic bytes.
    Bytes straddling(64 + 65536 - 5, 0x51);
    for (uint8_t b : {0x58, 0x91, 0x58}) straddling.push_back(b);
    for (uint8_t b : Frame("abc")) straddling.push_back(b);
    cases[6].pieces.push_back(straddling);

    for (auto& c : cases) {
        TcpPair p = MakePair();
        std::thread writer([&] {
            for (const Bytes& piece : c.pieces) {
                WriteAll(p.a.get(), piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        int rc;
        std::string got = Receive(p.b.get(), &rc);
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(got, c.payload) << c.name;
        writer.join();
        // A refused frame does not spoil the stream: the next frame is found.
        WriteAll(p.a.get(), Frame("next"));
        EXPECT_EQ(Receive(p.b.get(), &rc), "next") << c.name;
    }
}

TEST(Frame, LargestLengthIsAccepted) {
    TcpPair p = MakePair();
    const int n = NETSDK_FRAME_MAX_LENGTH;
    std::vector<char> payload(size_t(n), 'q');
    payload[0] = 'A';
    payload[size_t(n) - 1] = 'Z';
    std::thread sender([&] { EXPECT_EQ(SendFrame(p.a.get(), payload.data(), n, 20000), n); });
    char* out = nullptr;
    int rc = RecvFrame(p.b.get(), &out, 20000);
    std::unique_ptr<char[]> owned(out);
    sender.join();
    ASSERT_EQ(rc, n);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[n - 1], 'Z');
    out[n] = '\0';
}

TEST(Frame, CloseInTheMiddleAndTimeLimits) {
    {  // closed inside the payload: the array is handed over for release
        TcpPair p = MakePair();
        Bytes part = Header(NETSDK_FRAME_MAGIC, 100);
        part.insert(part.end(), 10, 'x');
        WriteAll(p.a.get(), part);
        p.a.reset();
        char* out = nullptr;
        EXPECT_EQ(RecvFrame(p.b.get(), &out, 2000), NETSDK_ERR_SELECT);
        EXPECT_NE(out, nullptr);
        delete[] out;
    }
    {  // closed inside the header
        TcpPair p = MakePair();
        WriteAll(p.a.get(), {0x58, 0x91, 0x58, 0x51, 7});
        p.a.reset();
        char* out = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(RecvFrame(p.b.get(), &out, 2000), NETSDK_ERR_SELECT);
        EXPECT_EQ(out, nullptr);
    }
    {  // a frame that does not complete within the limit
        TcpPair p = MakePair();
        Bytes part = Header(NETSDK_FRAME_MAGIC, 50);
        part.insert(part.end(), 20, 'y');
        WriteAll(p.a.get(), part);
        char* out = nullptr;
        uint64_t t0 = MonotonicMs();
        EXPECT_EQ(RecvFrame(p.b.get(), &out, 250), 0);
        uint64_t waited = MonotonicMs() - t0;
        EXPECT_GE(waited, 245u);
        EXPECT_LT(waited, 2000u);
        delete[] out;
    }
    {  // nothing at all within the limit
        TcpPair p = MakePair();
        int rc;
        Receive(p.b.get(), &rc, 100);
        EXPECT_EQ(rc, 0);
    }
}

TEST(Frame, StoppedRunnerEndsTheWait) {
    TcpPair p = MakePair();
    CThreadClass notRunning;
    char* out = nullptr;
    uint64_t t0 = MonotonicMs();
    EXPECT_EQ(RecvFrame(p.b.get(), &out, 5000, &notRunning), 0);
    EXPECT_EQ(SendFrame(p.a.get(), "x", 1, 5000, &notRunning), 0);
    EXPECT_EQ(WaitSocket(0, p.b.get(), MonotonicMs(), -1, &notRunning), 0);
    EXPECT_LT(MonotonicMs() - t0, 1000u);
    EXPECT_EQ(out, nullptr);
}

TEST(Frame, SendToAClosedOrStuckPeer) {
    {  // the peer went away: an error, and no SIGPIPE kills the process
        TcpPair p = MakePair();
        p.b.reset();
        std::vector<char> data(1 << 20, 'd');
        int rc = 1;
        for (int i = 0; i < 20 && rc > 0; ++i) rc = SendFrame(p.a.get(), data.data(), int(data.size()), 2000);
        EXPECT_TRUE(rc == -1 || rc == NETSDK_ERR_SELECT) << rc;
    }
    {  // the peer never reads: the frame gives up at its limit
        TcpPair p = MakePair();
        int small = 4096;
        setsockopt(p.a.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(p.b.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::vector<char> data(8 << 20, 'e');
        uint64_t t0 = MonotonicMs();
        EXPECT_EQ(SendFrame(p.a.get(), data.data(), int(data.size()), 300), 0);
        uint64_t waited = MonotonicMs() - t0;
        EXPECT_GE(waited, 295u);
        EXPECT_LT(waited, 3000u);
    }
    EXPECT_EQ(WaitSocket(1, 1 << 20, MonotonicMs(), 100, nullptr), NETSDK_ERR_SELECT)
        << "a descriptor that is not open";
}

// A failed frame call leaves the cause of its failure in errno (callers print it in their event
// texts), never an older value: each case starts with a stale EINPROGRESS.
TEST(Frame, FailuresLeaveTheirCauseInErrno) {
    struct Case {
        const char* name;
        std::function<int(TcpPair&)> call;
        int result;
        int error;
    };
    auto resetPeer = [](UniqueFd& fd) {
        const linger hard{1, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        fd.reset();
    };
    const Case cases[] = {
        {"orderly close before a frame",
         [](TcpPair& p) {
             p.a.reset();
             int rc;
             Receive(p.b.get(), &rc);
             return rc;
         },
         NETSDK_ERR_SELECT, 0},
        {"orderly close inside a frame",
         [](TcpPair& p) {
             WriteAll(p.a.get(), Header(NETSDK_FRAME_MAGIC, 100));
             p.a.reset();
             int rc;
             Receive(p.b.get(), &rc);
             return rc;
         },
         NETSDK_ERR_SELECT, 0},
        {"peer reset before a frame",
         [&](TcpPair& p) {
             resetPeer(p.a);
             int rc;
             Receive(p.b.get(), &rc);
             return rc;
         },
         NETSDK_ERR_SELECT, ECONNRESET},
        {"nothing within the limit",
         [](TcpPair& p) {
             int rc;
             Receive(p.b.get(), &rc, 50);
             return rc;
         },
         0, ETIMEDOUT},
        {"stopped runner",
         [](TcpPair& p) {
             CThreadClass notRunning;
             return SendFrame(p.a.get(), "x", 1, 1000, &notRunning);
         },
         0, EINTR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPair p = MakePair();
        errno = EINPROGRESS;
        EXPECT_EQ(c.call(p), c.result);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
    {  // a send to a reset peer: the send's own error
        TcpPair p = MakePair();
        resetPeer(p.b);
        std::vector<char> data(1 << 16, 'r');
        int rc = 1;
        errno = EINPROGRESS;
        for (int i = 0; i < 20 && rc > 0; ++i) rc = SendFrame(p.a.get(), data.data(), int(data.size()), 2000);
        EXPECT_LE(rc, 0);
        EXPECT_TRUE(errno == ECONNRESET || errno == EPIPE) << std::strerror(errno);
    }
}

TEST(Frame, WorksOnDescriptorsAbove1023) {
    if (!netsdk::test::RaiseDescriptorLimit(2100)) GTEST_SKIP() << "descriptor limit too low";
    TcpPair p = MakePair();
    UniqueFd high(dup2(p.b.get(), 2000));
    ASSERT_EQ(high.get(), 2000);
    WriteAll(p.a.get(), Frame("high"));
    int rc;
    EXPECT_EQ(Receive(high.get(), &rc), "high");
    EXPECT_EQ(SendFrame(high.get(), "back", 4, 1000), 4);
    EXPECT_EQ(Receive(p.a.get(), &rc), "back");
}
