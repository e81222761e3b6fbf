// The second-connection transfer: CFileTransportThread::Run and the socket work it does.
#include "link/file_transport_thread.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <netsdk/event_codes.h>

#include "core/unique_fd.h"

namespace {

using netsdk::TransferTimings;
using netsdk::UniqueFd;

// Outcome of one bounded wait on the channel socket.
enum class Wait { Ready, Idle, Stopped, Error };

// Waits in slices until sock is ready, the thread stops, or idleMs pass without readiness.
Wait WaitChannel(int sock, bool forWrite, const CThreadClass& runner, const TransferTimings& t, int idleMs) {
    uint64_t start = MonotonicMs();
    for (;;) {
        if (!runner.IsRunning()) return Wait::Stopped;
        pollfd p{sock, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        int rc = ::poll(&p, 1, t.sliceMs);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return Wait::Error;
        }
        if (rc > 0) {
            // A hang-up or error counts as ready for reading: recv then reports it (0 or -1).
            if (!forWrite) return Wait::Ready;
            if (p.revents & (POLLERR | POLLHUP)) return Wait::Error;
            return Wait::Ready;
        }
        if (MonotonicMs() - start >= static_cast<uint64_t>(idleMs)) return Wait::Idle;
    }
}

// Sends all of data; false on error, stall (idle limit) or stop.
bool SendAll(int sock, const void* data, size_t len, const CThreadClass& runner, const TransferTimings& t) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        if (WaitChannel(sock, true, runner, t, t.idleMs) != Wait::Ready) return false;
        ssize_t n = ::send(sock, p, len, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Receives exactly len bytes; false when the peer closes, fails, stalls or the thread stops.
bool RecvAll(int sock, void* data, size_t len, const CThreadClass& runner, const TransferTimings& t) {
    char* p = static_cast<char*>(data);
    while (len > 0) {
        if (WaitChannel(sock, false, runner, t, t.idleMs) != Wait::Ready) return false;
        ssize_t n = ::recv(sock, p, len, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// IPv4 address of a dotted text or, failing that, the first address of a host-name lookup.
bool ResolveIpv4(const std::string& host, in_addr* out) {
    if (inet_pton(AF_INET, host.c_str(), out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
    *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

// Result of opening the channel: a socket that could not be made is told apart from a
// connect that failed, because the two report different texts.
enum class Open { Ok, SocketFailed, ConnectFailed };

// Opens the channel socket (non-blocking, 40960-byte buffers) and connects within
// t.connectMs, giving up at once when the thread is asked to stop.
Open OpenChannel(const std::string& host, uint16_t port, const CThreadClass& runner, const TransferTimings& t,
                 UniqueFd& out) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd) return Open::SocketFailed;
    int buf = 40960, one = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return Open::SocketFailed;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return Open::SocketFailed;
    int flags = fcntl(fd.get(), F_GETFL, 0);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return Open::SocketFailed;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (!ResolveIpv4(host, &peer.sin_addr)) return Open::ConnectFailed;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) return Open::ConnectFailed;
        if (WaitChannel(fd.get(), true, runner, t, t.connectMs) != Wait::Ready) return Open::ConnectFailed;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return Open::ConnectFailed;
    }
    out = std::move(fd);
    return Open::Ok;
}

// Removes path; a missing file is fine.
void RemoveFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace

CFileTransportThread::CFileTransportThread(netsdk::TransferRunState& state, netsdk::TransferEventFn raise)
    : m_state(state), m_raise(std::move(raise)) {
    SetName("CFileTransportThread");
}

CFileTransportThread::~CFileTransportThread() { Stop(-1); }

bool CFileTransportThread::Launch(uint32_t id) {
    if (IsRunning() && m_runId.load() == id) return true;
    // A run of an earlier transfer may still be raising its result; Start waits for it.
    if (IsRunning()) Stop(-1);
    m_runId.store(id);
    return Start() == 0;
}

bool CFileTransportThread::Current(const Job& job) const { return m_state.CurrentTransfer() == job.id; }

void CFileTransportThread::Progress(const Job& job, uint32_t done, uint32_t size) {
    if (!m_state.Publish(job.id, done, size)) return;
    std::string text = netsdk::TransferProgressText(done, size, job.localPath, job.remoteName);
    m_raise(job.upload ? NETSDK_EVENT_UPLOAD_PROGRESS : NETSDK_EVENT_DOWNLOAD_PROGRESS, text.c_str());
}

void CFileTransportThread::RaiseResult(const Job& job, bool ok) {
    std::string text = job.upload ? netsdk::UploadResultText(job.fileType, job.localPath)
                                  : netsdk::DownloadResultText(job.remoteName, job.localPath);
    unsigned long code = job.upload ? (ok ? NETSDK_EVENT_UPLOAD_DONE : NETSDK_EVENT_UPLOAD_FAILED)
                                    : (ok ? NETSDK_EVENT_DOWNLOAD_DONE : NETSDK_EVENT_DOWNLOAD_FAILED);
    m_raise(code, text.c_str());
}

void CFileTransportThread::RaiseSocketFailure(const Job& job) {
    std::string text = job.upload ? netsdk::UploadSocketFailureText(job.fileType, job.localPath)
                                  : netsdk::DownloadSocketFailureText(job.remoteName, job.localPath);
    m_raise(job.upload ? NETSDK_EVENT_UPLOAD_FAILED : NETSDK_EVENT_DOWNLOAD_FAILED, text.c_str());
}

bool CFileTransportThread::WaitForPort(const Job& job, uint16_t& port) {
    uint64_t lastRequest = 0;
    bool first = true;
    while (IsRunning() && Current(job)) {
        port = m_state.Port();
        if (port != 0) return true;
        uint64_t now = MonotonicMs();
        if (first || now - lastRequest >= static_cast<uint64_t>(job.timings.portRequestMs)) {
            first = false;
            lastRequest = now;
            std::string body = job.upload ? netsdk::UploadRepeatBody(job.fileType, job.localPath)
                                          : netsdk::DownloadRepeatBody(job.remoteName);
            m_state.QueueRepeatRequest(job.upload ? "1022" : "1023", body);
        } else {
            SleepWhileRunning(10, 10);
        }
    }
    return false;
}

bool CFileTransportThread::Download(const Job& job, int sock) {
    const TransferTimings& t = job.timings;
    const std::string tmpPath = job.localPath + ".tmp";
    // The data land in the temporary file; the target is replaced only once the whole file
    // arrived and was acknowledged.
    FILE* raw = std::fopen(tmpPath.c_str(), "wb");
    if (raw == nullptr) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(raw, &std::fclose);

    unsigned char head[12];
    if (!RecvAll(sock, head, sizeof head, *this, t)) {
        file.reset();
        RemoveFile(tmpPath);
        return false;
    }
    uint64_t magic = 0;
    uint32_t length = 0;
    for (int i = 7; i >= 0; --i) magic = (magic << 8) | head[i];
    for (int i = 11; i >= 8; --i) length = (length << 8) | head[i];
    if (magic != FILE_TRANSFER_MAGIC) {
        file.reset();
        RemoveFile(tmpPath);
        return false;
    }
    m_state.Publish(job.id, 0, length);

    char buf[4096];
    uint32_t done = 0;
    bool ok = true;
    while (done < length) {
        if (WaitChannel(sock, false, *this, t, t.idleMs) != Wait::Ready) {
            ok = false;
            break;
        }
        size_t want = std::min<size_t>(sizeof buf, length - done);
        ssize_t n = ::recv(sock, buf, want, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // The peer closed or the receive failed before the announced length: a failure.
        if (n <= 0) {
            ok = false;
            break;
        }
        if (std::fwrite(buf, 1, static_cast<size_t>(n), file.get()) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
        done += static_cast<uint32_t>(n);
        Progress(job, done, length);
    }
    FILE* f = file.release();
    if (std::fclose(f) != 0) ok = false;
    if (!ok || done != length || !SendAll(sock, kFileTransportOk, kFileTransportOkLen, *this, t)) {
        RemoveFile(tmpPath);
        return false;
    }
    // Give the device a moment to read the acknowledgement before the socket closes; a peer
    // that closes first ends the wait.
    (void)WaitChannel(sock, false, *this, t, t.lingerMs);
    if (std::rename(tmpPath.c_str(), job.localPath.c_str()) != 0) {
        RemoveFile(tmpPath);
        return false;
    }
    return true;
}

bool CFileTransportThread::Upload(const Job& job, int sock) {
    const TransferTimings& t = job.timings;
    FILE* raw = std::fopen(job.localPath.c_str(), "rb");
    if (raw == nullptr) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(raw, &std::fclose);
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) return false;
    const uint32_t size = static_cast<uint32_t>(st.st_size);
    m_state.Publish(job.id, 0, size);

    unsigned char head[12];
    for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(FILE_TRANSFER_MAGIC >> (8 * i));
    for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<unsigned char>(size >> (8 * i));
    if (!SendAll(sock, head, sizeof head, *this, t)) return false;

    std::unique_ptr<char[]> buf(new char[16384]);
    uint32_t done = 0;
    while (done < size && IsRunning()) {
        size_t want = std::min<size_t>(16384, size - done);
        size_t n = std::fread(buf.get(), 1, want, file.get());
        if (n == 0) break;  // the file shrank or a read failed
        if (!SendAll(sock, buf.get(), n, *this, t)) break;
        done += static_cast<uint32_t>(n);
        Progress(job, done, size);
        if (t.uploadPauseMs > 0) SleepWhileRunning(t.uploadPauseMs, t.uploadPauseMs);
    }
    if (done != size) return false;

    // The receiver confirms with "FILE TRANSPORT OK!". Silence, a close without it or
    // anything else is a failed upload.
    char answer[256];
    size_t got = 0;
    while (got < static_cast<size_t>(kFileTransportOkLen)) {
        if (WaitChannel(sock, false, *this, t, t.idleMs) != Wait::Ready) break;
        ssize_t n = ::recv(sock, answer + got, sizeof answer - got, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got >= static_cast<size_t>(kFileTransportOkLen) &&
           std::memcmp(answer, kFileTransportOk, kFileTransportOkLen) == 0;
}

int CFileTransportThread::Run() {
    Job job;
    if (!m_state.BeginRun(m_runId.load(), job)) return 0;

    uint16_t port = 0;
    if (!WaitForPort(job, port)) {
        m_state.FinishRun(job.id);
        return 0;
    }

    UniqueFd sock;
    Open open = OpenChannel(m_state.DeviceAddress(), port, *this, job.timings, sock);
    if (open != Open::Ok) {
        if (open == Open::SocketFailed)
            RaiseSocketFailure(job);
        else
            RaiseResult(job, false);
        m_state.FinishRun(job.id);
        return 0;
    }

    bool ok = job.upload ? Upload(job, sock.get()) : Download(job, sock.get());
    sock.reset();
    // The state goes idle before the result is raised, so a callback that asks for the state
    // or starts the next transfer sees this one ended.
    m_state.FinishRun(job.id);
    RaiseResult(job, ok);
    return 0;
}
