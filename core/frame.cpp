#include "core/frame.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "core/thread_class.h"

namespace {

constexpr int kWaitSliceMs = 300;
// Bytes looked at per receive while searching a stream for the magic.
constexpr size_t kResyncBlockSize = 64 * 1024;

bool Retryable(int err) { return err == EINTR || err == EAGAIN || err == EWOULDBLOCK; }

// The end of a receive that gave r <= 0: errno 0 for the peer's orderly close (recv's own error
// stays otherwise).
int ClosedOrFailed(ssize_t r) {
    if (r == 0) errno = 0;
    return NETSDK_ERR_SELECT;
}

// The socket's pending error into errno (for poll's error report on it).
void TakeSocketError(int sock) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    errno = err != 0 ? err : EIO;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly n bytes, waiting before each recv. > 0 done; otherwise the wait result or
// NETSDK_ERR_SELECT (peer closed or recv failed).
int ReadExact(int sock, uint8_t* p, size_t n, uint64_t start, int limitMs, const CThreadClass* runner) {
    size_t got = 0;
    while (got < n) {
        int rc = WaitSocket(0, sock, start, limitMs, runner);
        if (rc <= 0) return rc;
        ssize_t r = recv(sock, p + got, n - got, MSG_DONTWAIT);
        if (r < 0 && Retryable(errno)) continue;
        if (r <= 0) return ClosedOrFailed(r);
        got += size_t(r);
    }
    return 1;
}

// Consumes the stream up to and including the next magic: a four-byte window slides over the
// stream, and the bytes before the magic are dropped. The bytes waiting on the socket are looked
// at a block at a time and only those up to the magic are taken, so a stream without a magic
// costs a few receives per block, and the frame after the magic stays on the socket.
// > 0 found; otherwise the wait result or NETSDK_ERR_SELECT.
int SkipToMagic(int sock, uint64_t start, int limitMs, const CThreadClass* runner) {
    // A synchronised stream has the magic first: a small block finds it; a larger one is taken
    // only when the stream needs a resynchronisation.
    uint8_t first[64];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* block = first;
    size_t blockSize = sizeof first;
    uint32_t window = 0;
    for (;;) {
        int rc = WaitSocket(0, sock, start, limitMs, runner);
        if (rc <= 0) return rc;
        ssize_t seen = recv(sock, block, blockSize, MSG_PEEK | MSG_DONTWAIT);
        if (seen < 0 && Retryable(errno)) continue;
        if (seen <= 0) return ClosedOrFailed(seen);
        size_t take = 0;
        while (take < size_t(seen) && window != NETSDK_FRAME_MAGIC)
            window = (window >> 8) | uint32_t(block[take++]) << 24;
        // The bytes looked at are on the socket: taking them cannot block.
        for (size_t taken = 0; taken < take;) {
            ssize_t r = recv(sock, block, take - taken, MSG_DONTWAIT);
            if (r < 0 && Retryable(errno)) continue;
            if (r <= 0) return ClosedOrFailed(r);
            taken += size_t(r);
        }
        if (window == NETSDK_FRAME_MAGIC) return 1;
        if (!large) {
            large.reset(new (std::nothrow) uint8_t[kResyncBlockSize]);
            if (large) {
                block = large.get();
                blockSize = kResyncBlockSize;
            }
        }
    }
}

}  // namespace

int WaitSocket(int forWrite, int sock, uint64_t startMs, int limitMs, const CThreadClass* runner) {
    for (;;) {
        if (runner != nullptr && !runner->IsRunning()) {
            errno = EINTR;
            return 0;
        }
        int slice = kWaitSliceMs;
        if (limitMs >= 0) {
            uint64_t elapsed = MonotonicMs() - startMs;
            if (elapsed >= uint64_t(limitMs)) {
                errno = ETIMEDOUT;
                return 0;
            }
            uint64_t left = uint64_t(limitMs) - elapsed;
            if (left < uint64_t(slice)) slice = int(left);
        }
        pollfd p{};
        p.fd = sock;
        p.events = forWrite ? POLLOUT : POLLIN;
        int rc = poll(&p, 1, slice);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return NETSDK_ERR_SELECT;
        }
        if (rc == 0) continue;
        if (p.revents & (forWrite ? POLLOUT : POLLIN)) return 1;
        if (p.revents & (POLLERR | POLLNVAL)) {
            if (p.revents & POLLNVAL)
                errno = EBADF;
            else
                TakeSocketError(sock);
            return NETSDK_ERR_SELECT;
        }
        // Hung up: a reader sees the end in its recv; a writer cannot go on.
        if (p.revents & POLLHUP) {
            if (!forWrite) return 1;
            errno = EPIPE;
            return NETSDK_ERR_SELECT;
        }
    }
}

int SendFrame(int sock, const void* data, int length, int timeoutMs, const CThreadClass* runner) {
    if (length > 0 && data == nullptr) return -1;
    const uint64_t start = MonotonicMs();
    int rc = WaitSocket(1, sock, start, timeoutMs, runner);
    if (rc <= 0) return rc;
    uint8_t header[sizeof(NETSDK_FRAME_HEADER)];
    PutLe32(header, NETSDK_FRAME_MAGIC);
    PutLe32(header + 4, uint32_t(length));
    ssize_t n;
    do {
        n = send(sock, header, sizeof header, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof header)) {
        if (n >= 0) errno = EPIPE;  // a part of the header only: the stream is out of step
        return -1;
    }
    if (length <= 0) return 0;

    const auto* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        rc = WaitSocket(1, sock, start, timeoutMs, runner);
        if (rc <= 0) return rc;
        // Take what fits now, so that a full send buffer cannot hold the frame past its limit.
        n = send(sock, p + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && Retryable(errno)) continue;
        if (n == 0) errno = EPIPE;
        if (n <= 0) return int(n);
        sent += int(n);
        if (sent < length) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sent;
}

int RecvFrame(int sock, char** out, int timeoutMs, const CThreadClass* runner) {
    if (out == nullptr) return NETSDK_ERR_SELECT;
    *out = nullptr;
    const uint64_t start = MonotonicMs();

    int rc = SkipToMagic(sock, start, timeoutMs, runner);
    if (rc <= 0) return rc;

    uint8_t lengthBytes[4];
    rc = ReadExact(sock, lengthBytes, sizeof lengthBytes, start, timeoutMs, runner);
    if (rc <= 0) return rc;
    const int32_t length = int32_t(GetLe32(lengthBytes));
    if (length <= 0) return -4;
    if (length > NETSDK_FRAME_MAX_LENGTH) return -5;

    char* payload = nullptr;
    for (;;) {
        payload = new (std::nothrow) char[size_t(length) + NETSDK_FRAME_SPARE];
        if (payload != nullptr) break;
        // No memory now: try again while the frame's time and the runner allow.
        if (runner != nullptr && !runner->IsRunning()) return 0;
        if (timeoutMs >= 0 && MonotonicMs() - start >= uint64_t(timeoutMs)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::memset(payload + length, 0, NETSDK_FRAME_SPARE);
    *out = payload;
    rc = ReadExact(sock, reinterpret_cast<uint8_t*>(payload), size_t(length), start, timeoutMs, runner);
    if (rc <= 0) return rc;
    return length;
}
