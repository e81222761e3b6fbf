// Fixtures of the search client's lab tests and benchmark: a delegate that records every reply,
// one that fills a device model the way the main window does (a known serial is refreshed, a new
// one is added and logged in), and a capture socket that sees what goes out on the search
// channel from another host of the lab.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/model/device_class.h"
#include "app/search/search_device.h"
#include "tools/netns/netns_lab.h"

namespace apptest {

struct Found {
    IPC_ENTRY_QE entry;
    QString sender;
};

// Records every reply (on the GUI thread).
class RecordingDelegate : public SearchDeviceDelegate {
  public:
    void getSearchReslut(const IPC_ENTRY_QE* entry, const QString& sender) override {
        found.push_back({*entry, sender});
        serials.insert(entry->ipc_sn);
    }
    std::vector<Found> found;
    std::set<std::string> serials;
};

// Keeps the devices in a device model, as the main window does.
class ModelDelegate : public SearchDeviceDelegate {
  public:
    void getSearchReslut(const IPC_ENTRY_QE* entry, const QString& sender) override {
        ++replies;
        const QString sn =
            QString::fromUtf8(entry->ipc_sn, static_cast<qsizetype>(strnlen(entry->ipc_sn, 32)));
        if (auto known = model.getDeviceBySn(sn)) {
            model.ModifyDevcieInfo(known, entry, sender);
            return;
        }
        auto device = DeviceBase::initWithDevcieInfo(entry, sender);
        model.InsertDeviceToDic(device);
        device->Login();
    }
    DeviceClass model;
    long replies = 0;
};

// One datagram seen by the capture socket.
struct Datagram {
    std::string bytes;
    std::string fromIp;
    int fromPort = 0;
};

// A UDP socket on port 3001 of a lab host (made inside that host, used from anywhere).
class Capture {
  public:
    Capture(netns::Lab& lab, int host, int port = 3001) {
        netns::ScopedNetns in(lab.Namespace(host));
        if (!in.ok()) return;
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Capture() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Every datagram waiting now (waits up to waitMs for the first one).
    std::vector<Datagram> Take(int waitMs = 0) {
        std::vector<Datagram> out;
        if (waitMs > 0) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, waitMs);
        }
        char buf[65536];
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            out.push_back({std::string(buf, static_cast<size_t>(n)), ip, ntohs(from.sin_port)});
        }
        return out;
    }

  private:
    int fd_ = -1;
};

// Sends one datagram from a lab host.
inline bool SendFrom(netns::Lab& lab, int host, const std::string& toIp, int toPort,
                     const std::string& bytes) {
    netns::ScopedNetns in(lab.Namespace(host));
    if (!in.ok() || !lab.ThreadIsInside()) return false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(toPort));
    inet_pton(AF_INET, toIp.c_str(), &to.sin_addr);
    ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace apptest
