// Fixture of the search tests and benchmark: a namespace lab whose host 0 is the client and
// whose other hosts run tools/search_responder.py with emulated devices; the responder's log of
// received datagrams, read back; and a thread-safe collector of search-result callbacks.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netsdk/search_records.h>

#include "tests/support/wait_until.h"
#include "tools/netns/netns_lab.h"

namespace searchlab {

// One datagram the responder received.
struct Received {
    std::string from;  // "ip:port"
    int code = -1;
    std::string serial;
    std::string applied;    // the serial numbers that took it, as JSON list text
    std::string ip;         // IPAddress of a code-2 message, when it had one
    std::string videoPort;  // VideoPort of a code-2 message's StreamAccess, when it had one
};

using netsdk::test::WaitUntil;

class ResponderLab {
  public:
    // hosts: the client host 0 and hosts - 1 responder hosts.
    explicit ResponderLab(int hosts) : lab_(hosts) {
        if (!lab_.ok()) return;
        dir_ = std::string(NETSDK_BINARY_DIR) + "/search_lab_" + lab_.run();
        netns::RunProgram({"mkdir", "-p", dir_});
    }
    ~ResponderLab() {
        responders_.clear();  // ends them before the lab goes
        lab_.Destroy();
        if (!dir_.empty()) netns::RunProgram({"rm", "-rf", dir_});
    }

    netns::Lab& lab() { return lab_; }
    bool ok() const { return lab_.ok(); }
    const std::string& error() const { return lab_.error(); }

    // Starts the responder on host with {"devices": [devicesJson]} (and extra options of the
    // responder); waits until it listens.
    bool Start(int host, const std::string& devicesJson, int lifetimeS = 60,
               const std::vector<std::string>& extra = {}) {
        std::string base = dir_ + "/h" + std::to_string(host);
        std::ofstream(base + ".json") << "{\"devices\": [" << devicesJson << "]}";
        std::remove((base + ".ready").c_str());
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         "tools/search_responder.py",
                                         "--config",
                                         base + ".json",
                                         "--log",
                                         base + ".log",
                                         "--ready",
                                         base + ".ready",
                                         "--lifetime",
                                         std::to_string(lifetimeS)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        responders_.push_back(lab_.Spawn(host, argv, base + ".out"));
        netns::Child& child = responders_.back();
        return child.valid() &&
               WaitUntil([&] { return std::ifstream(base + ".ready").good() || !child.Alive(); }, 15000) &&
               child.Alive();
    }

    // The responder's log file of host (one JSON object a line).
    std::string LogPath(int host) const { return dir_ + "/h" + std::to_string(host) + ".log"; }

    std::vector<Received> Log(int host) const {
        std::vector<Received> out;
        std::ifstream in(dir_ + "/h" + std::to_string(host) + ".log");
        std::string line;
        while (std::getline(in, line)) {
            Received r;
            r.from = Field(line, "\"from\": \"", '"');
            std::string code = Field(line, "\"code\": ", ',');
            r.code = code.empty() ? -1 : std::stoi(code);
            r.serial = Field(line, "\"serial\": \"", '"');
            r.applied = "[" + Field(line, "\"applied\": [", ']') + "]";
            r.ip = Field(line, "\"IPAddress\": \"", '"');
            r.videoPort = Field(line, "\"VideoPort\": \"", '"');
            out.push_back(r);
        }
        return out;
    }

    // Datagrams of one code in host's log.
    std::vector<Received> LogOf(int host, int code) const {
        std::vector<Received> out;
        for (auto& r : Log(host))
            if (r.code == code) out.push_back(r);
        return out;
    }

  private:
    // The text after key up to end in one log line (the responder writes plain values).
    static std::string Field(const std::string& line, const std::string& key, char end) {
        size_t p = line.find(key);
        if (p == std::string::npos) return "";
        p += key.size();
        size_t q = line.find(end, p);
        return line.substr(p, q == std::string::npos ? std::string::npos : q - p);
    }

    netns::Lab lab_;
    std::string dir_;
    std::vector<netns::Child> responders_;
};

// A device of the responder's configuration as JSON; extra is appended inside the object.
inline std::string Device(const std::string& serial, const std::string& ip, const std::string& extra = "") {
    return "{\"serial\": \"" + serial + "\", \"ip\": \"" + ip + "\"" + (extra.empty() ? "" : ", " + extra) +
           "}";
}

struct Report {
    long kind;
    long index;
    IPC_SEARCH_ENTRY record;
};

// Collects search-result callbacks (they arrive on the search thread).
class Reports {
  public:
    static long Callback(long kind, long index, const void* record, void* user) {
        auto* self = static_cast<Reports*>(user);
        Report r{kind, index, {}};
        std::memcpy(&r.record, record, sizeof r.record);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->reports_.push_back(r);
        return 0;
    }
    std::vector<Report> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    size_t Count(long kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (auto& r : reports_) n += r.kind == kind;
        return n;
    }

  private:
    std::mutex mutex_;
    std::vector<Report> reports_;
};

}  // namespace searchlab
