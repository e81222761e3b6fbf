// A scripted RTSP server on 127.0.0.1 for the pull's failure paths: every request goes to a
// handler that decides the answer, its delay, and interleaved RTP to send after it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtsp_test {

// Runs an RTSP server on a free loopback port, so a test can choose how each request is answered.
// The constructor starts one thread that accepts connections, gathers bytes per connection, cuts
// them into requests and calls the handler on that same thread. Replies go into a queue with a due
// time and are sent by a later step of the loop, so a delay holds up no other connection. Tests
// follow progress through a mutex-guarded request log; the connections and the queue belong to the
// thread until the destructor has joined it.
class FakeRtspServer {
  public:
    struct Request {
        int conn = 0;  // connection number, from 1
        std::string method, url, raw;
        unsigned cseq = 0;
        int64_t atMs = 0;  // since the server started
    };
    struct Reply {
        bool send = true;
        int delayMs = 0;
        std::string text;                // the whole answer (use Answer)
        std::vector<std::string> after;  // raw bytes sent right after the answer
    };
    using Handler = std::function<Reply(const Request&)>;

    static Reply Send(std::string text, int delayMs = 0) {
        Reply r;
        r.delayMs = delayMs;
        r.text = std::move(text);
        return r;
    }
    static Reply Silence() {
        Reply r;
        r.send = false;
        return r;
    }

    static std::string Answer(unsigned cseq, int status, const std::string& headers = "",
                              const std::string& body = "") {
        // Answer(3, 200) gives "RTSP/1.0 200 OK", "CSeq: 3" and the closing blank line. Each line
        // in headers must bring its own CRLF, since none is added after them.
        std::string s = "RTSP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                        "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
        if (!body.empty())
            s += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        return s + "\r\n" + body;
    }
    // One interleaved frame.
    static std::string Interleaved(unsigned char channel, const std::vector<uint8_t>& data) {
        // The length is 16 bits, high byte first: 300 bytes give 0x01 0x2c. data must therefore
        // stay within 65535 bytes.
        std::string s = {'$', char(channel), char(data.size() >> 8), char(data.size() & 0xff)};
        s.append(reinterpret_cast<const char*>(data.data()), data.size());
        return s;
    }
    // An RTP packet with the given payload.
    static std::vector<uint8_t> Rtp(unsigned char pt, uint16_t seq, uint32_t ts, bool marker,
                                    const std::vector<uint8_t>& payload, uint32_t ssrc = 0x1234) {
        // 0x80 is RTP version 2 with no padding, extension or CSRC list, which fixes the header at
        // 12 bytes. pt must be below 128, as the top bit of the second byte is the marker.
        const uint8_t head[12] = {0x80,
                                  uint8_t((marker ? 0x80 : 0) | pt),
                                  uint8_t(seq >> 8),
                                  uint8_t(seq),
                                  uint8_t(ts >> 24),
                                  uint8_t(ts >> 16),
                                  uint8_t(ts >> 8),
                                  uint8_t(ts),
                                  uint8_t(ssrc >> 24),
                                  uint8_t(ssrc >> 16),
                                  uint8_t(ssrc >> 8),
                                  uint8_t(ssrc)};
        // Sized once (growing a 12-byte vector by insert trips a false -Warray-bounds in GCC 12).
        std::vector<uint8_t> p(sizeof head + payload.size());
        std::copy(head, head + sizeof head, p.begin());
        std::copy(payload.begin(), payload.end(), p.begin() + sizeof head);
        return p;
    }

    explicit FakeRtspServer(Handler h, int lifetimeMs = 30000) : handler_(std::move(h)) {
        lfd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the system picks a free one; getsockname below reads it
        // back for port().
        bind(lfd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(lfd_, 16);
        socklen_t len = sizeof sa;
        getsockname(lfd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        // Set before the thread starts, because Loop reads it through NowMs at once.
        start_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this, lifetimeMs] { Loop(lifetimeMs); });
    }
    ~FakeRtspServer() {
        // The thread must be joined before the sockets are closed, as it polls and reads them.
        // Replies still queued are dropped.
        stop_ = true;
        thread_.join();
        for (auto& c : conns_)
            if (c.fd >= 0) close(c.fd);
        close(lfd_);
    }
    int port() const { return port_; }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> l(mu_);
        return requests_;
    }
    std::vector<Request> Requests(const std::string& method) {
        std::vector<Request> out;
        for (auto& r : Requests())
            if (r.method == method) out.push_back(r);
        return out;
    }
    // Waits until pred holds for the requests so far, at most timeoutMs.
    bool WaitFor(const std::function<bool(const std::vector<Request>&)>& pred, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (pred(Requests())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A last look catches a request that came during the final sleep, and gives a timeout of 0
        // one check.
        return pred(Requests());
    }
    int64_t NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_)
            .count();
    }

  private:
    struct Conn {
        int fd;
        int id;
        std::string in;
    };
    struct Pending {
        int64_t dueMs;
        int fd;
        std::string bytes;
    };

    void Loop(int lifetimeMs) {
        while (!stop_ && NowMs() < lifetimeMs) {
            // Entry 0 is the listener and entry i is conns_[i - 1]. A connection accepted below
            // has no entry yet and waits for the next pass.
            std::vector<pollfd> fds = {{lfd_, POLLIN, 0}};
            for (auto& c : conns_) fds.push_back({c.fd, POLLIN, 0});
            // The 10 ms timeout bounds how long an idle loop takes to notice stop_ or a reply
            // falling due.
            poll(fds.data(), fds.size(), 10);
            if (fds[0].revents & POLLIN) {
                const int fd = accept(lfd_, nullptr, nullptr);
                if (fd >= 0) conns_.push_back(Conn{fd, ++connCount_, ""});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                Conn& c = conns_[i - 1];
                char buf[8192];
                const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(c.fd);
                    // Only marked here: erasing now would shift conns_ against fds for the rest of
                    // the pass.
                    c.fd = -1;
                    continue;
                }
                c.in.append(buf, size_t(n));
                Parse(c);
            }
            conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [](const Conn& c) { return c.fd < 0; }),
                         conns_.end());
            const int64_t now = NowMs();
            for (auto it = pending_.begin(); it != pending_.end();) {
                // Due replies go out in queue order, yet a later one with a shorter delay can
                // overtake an earlier one.
                if (it->dueMs <= now) {
                    send(it->fd, it->bytes.data(), it->bytes.size(), MSG_NOSIGNAL);
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    void Parse(Conn& c) {
        for (;;) {
            // Interleaved frames from the client are skipped whole; a length of 0x01 0x2c removes
            // 304 bytes. A partial frame stays in the buffer until more arrives.
            if (!c.in.empty() && c.in[0] == '$') {
                if (c.in.size() < 4) return;
                const size_t len = size_t((unsigned char)c.in[2]) << 8 | (unsigned char)c.in[3];
                if (c.in.size() < 4 + len) return;
                c.in.erase(0, 4 + len);
                continue;
            }
            const size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) return;
            Request r;
            r.conn = c.id;
            r.raw = c.in.substr(0, end + 4);
            c.in.erase(0, end + 4);
            const size_t sp1 = r.raw.find(' '), sp2 = r.raw.find(' ', sp1 + 1);
            r.method = r.raw.substr(0, sp1);
            r.url = r.raw.substr(sp1 + 1, sp2 - sp1 - 1);
            const size_t cs = r.raw.find("CSeq: ");
            if (cs != std::string::npos) r.cseq = unsigned(strtoul(r.raw.c_str() + cs + 6, nullptr, 10));
            r.atMs = NowMs();
            {
                // The lock ends before the handler runs, so the handler may call Requests(), which
                // takes the same mutex and already includes this request.
                std::lock_guard<std::mutex> l(mu_);
                requests_.push_back(r);
            }
            Reply rep = handler_(r);
            if (!rep.send) continue;
            std::string bytes = rep.text;
            for (const auto& a : rep.after) bytes += a;
            // The delay counts from the handler's return. The answer and its trailing frames share
            // one entry, so no other reply is sent between them.
            pending_.push_back(Pending{NowMs() + rep.delayMs, c.fd, bytes});
        }
    }

    Handler handler_;
    int lfd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
    std::vector<Conn> conns_;
    std::vector<Pending> pending_;
    int connCount_ = 0;
    std::mutex mu_;
    std::vector<Request> requests_;
};

}  // namespace rtsp_test
