// Test fixture that runs the device emulator (tools/device_emulator.py) on
// 127.0.0.1 (or a lab host's address), tells the test its ports, sends it
// commands over its control port and reads its JSON-lines log of received
// messages. Header-only; the emulator stops when this object is destroyed (and
// by itself after its lifetime).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Spawns a Python emulator as a child process in a fresh temporary folder and polls a JSON file
// there until the child has written its ports. From then on a test reaches it in two ways:
// commands go over a loopback TCP connection, and received messages are read back from a log file
// in that folder. One small JSON parser serves the ports file, the command answers and the log
// lines. Start has to succeed before commands or log queries mean anything, and log entries must
// be read before Stop, which forgets the folder and normally deletes it.
extern char** environ;

namespace netsdk::test {

// A minimal JSON value, enough to read the emulator's log and answers.
struct Json {
    // Null is also what a missing key and a failed parse look like, so callers test for the kind
    // they expect.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> arr;
    std::map<std::string, Json> obj;

    const Json& operator[](const std::string& key) const {
        // A shared null value stands in for an absent key, so chained lookups work on any kind
        // without a check. A found item is returned by reference and lives no longer than this
        // object.
        static const Json none;
        auto it = obj.find(key);
        return it == obj.end() ? none : it->second;
    }
    // Tells a key that holds null from one that is absent, which operator[] cannot.
    bool has(const std::string& key) const { return obj.count(key) != 0; }
    // String value, or the number printed as an integer; "" otherwise.
    std::string text() const {
        if (kind == String) return str;
        // The fraction is cut off, so 3.7 gives "3". Thanks to this a code compares equal whether
        // it was logged as 12 or "12".
        if (kind == Number) return std::to_string(static_cast<long long>(num));
        return "";
    }
    // A string of digits gives 0 too; nothing is converted.
    long long integer() const { return kind == Number ? static_cast<long long>(num) : 0; }

    // Reads one value and ignores what follows it, such as the line break after an answer. Empty
    // or cut-off text gives a Null value, which Start relies on while the ports file is
    // incomplete.
    static Json Parse(const std::string& s) {
        size_t pos = 0;
        Json v;
        if (!ParseValue(s, pos, v)) return Json{};
        return v;
    }

  private:
    static void Skip(const std::string& s, size_t& p) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
    }
    // Expects p at the opening quote and, on success, leaves it just past the closing one. Text is
    // appended to out, so callers pass an empty string; after a failure out may hold a part.
    static bool ParseString(const std::string& s, size_t& p, std::string& out) {
        if (p >= s.size() || s[p] != '"') return false;
        ++p;
        while (p < s.size() && s[p] != '"') {
            char c = s[p++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p >= s.size()) return false;
            char e = s[p++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (p + 4 > s.size()) return false;
                    // Four hex digits make one byte: 00e9 is 233, stored as the single byte 0xE9
                    // and not as two bytes of UTF-8.
                    unsigned code = static_cast<unsigned>(std::stoul(s.substr(p, 4), nullptr, 16));
                    p += 4;
                    // The emulator decodes bytes as Latin-1, so every code is one byte.
                    out += static_cast<char>(code & 0xFF);
                    break;
                }
                // An escaped quote, backslash or slash stands for itself.
                default:
                    out += e;
                    break;
            }
        }
        // The loop also ends when the text runs out; without a closing quote the string is
        // incomplete.
        if (p >= s.size()) return false;
        ++p;
        return true;
    }
    // Recursive descent: on success p stands just past the value. The caller passes a fresh v,
    // because items are added to it; on failure v may be half filled, and Parse then drops it.
    static bool ParseValue(const std::string& s, size_t& p, Json& v) {
        Skip(s, p);
        if (p >= s.size()) return false;
        char c = s[p];
        if (c == '{') {
            v.kind = Object;
            ++p;
            Skip(s, p);
            // The empty object is handled before the loop, since the loop insists on a key. The
            // comma expression steps over the brace and returns true.
            if (p < s.size() && s[p] == '}') return ++p, true;
            for (;;) {
                Skip(s, p);
                std::string key;
                if (!ParseString(s, p, key)) return false;
                Skip(s, p);
                if (p >= s.size() || s[p] != ':') return false;
                ++p;
                Json item;
                if (!ParseValue(s, p, item)) return false;
                // A repeated key overwrites the earlier value, so the last one wins.
                v.obj[key] = std::move(item);
                Skip(s, p);
                if (p < s.size() && s[p] == ',') {
                    // Another key must follow the comma, so {"a":1,} is refused.
                    ++p;
                    continue;
                }
                if (p < s.size() && s[p] == '}') return ++p, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = Array;
            ++p;
            Skip(s, p);
            if (p < s.size() && s[p] == ']') return ++p, true;
            for (;;) {
                Json item;
                if (!ParseValue(s, p, item)) return false;
                v.arr.push_back(std::move(item));
                Skip(s, p);
                if (p < s.size() && s[p] == ',') {
                    ++p;
                    continue;
                }
                if (p < s.size() && s[p] == ']') return ++p, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = String;
            return ParseString(s, p, v.str);
        }
        // compare stops at the end of the text, so a short tail simply differs and cannot be read
        // past.
        if (s.compare(p, 4, "true") == 0) return v.kind = Bool, v.b = true, p += 4, true;
        if (s.compare(p, 5, "false") == 0) return v.kind = Bool, p += 5, true;
        if (s.compare(p, 4, "null") == 0) return v.kind = Null, p += 4, true;
        char* end = nullptr;
        v.num = std::strtod(s.c_str() + p, &end);
        // No character consumed means that this is no number, which also refuses unknown words and
        // a stray bracket after a comma.
        if (end == s.c_str() + p) return false;
        v.kind = Number;
        p = static_cast<size_t>(end - s.c_str());
        return true;
    }
};

class DeviceEmulator {
  public:
    struct Options {
        std::string scenarioJson = "{}";     // scenario (see tools/devemu/README.md)
        int devices = 1;                     // number of emulated devices (one port each)
        double lifetimeSec = 120;            // the emulator stops by itself after this
        std::vector<std::string> extraArgs;  // options of emulator plug-ins
        // Address the devices' link ports listen on; another than 127.0.0.1 only from a thread
        // inside a tools/netns lab host (the emulator starts in the namespace of the calling
        // thread). The control port stays on 127.0.0.1 of that namespace: Command() (and
        // Actions()) connect to 127.0.0.1 in the namespace of the thread that calls them, so for
        // an emulator started in a lab host they must be called from a thread inside that host,
        // or they reach another loopback (nothing there, or another emulator).
        std::string listenAddress = "127.0.0.1";
    };

    DeviceEmulator() = default;
    // The result of Start is dropped here. Ports() tells it afterwards: it is empty exactly when
    // the start failed.
    explicit DeviceEmulator(const Options& options) { Start(options); }
    ~DeviceEmulator() { Stop(); }
    // The object owns a child process and a folder; a copy would stop and delete them a second
    // time.
    DeviceEmulator(const DeviceEmulator&) = delete;
    DeviceEmulator& operator=(const DeviceEmulator&) = delete;

    // Starts the emulator and waits (at most 15 s) until it has written its ports.
    bool Start(const Options& options) {
        Stop();
        char tmpl[] = "/tmp/devemu.XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir_ = tmpl;
        const std::string scenarioPath = dir_ + "/scenario.json";
        std::ofstream(scenarioPath) << options.scenarioJson;
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(NETSDK_SOURCE_DIR) + "/tools/device_emulator.py",
                                         "--port-file",
                                         dir_ + "/ports.json",
                                         "--log",
                                         LogPath(),
                                         "--scenario",
                                         scenarioPath,
                                         "--devices",
                                         std::to_string(options.devices),
                                         "--lifetime",
                                         std::to_string(options.lifetimeSec),
                                         "--watch-parent"};
        if (options.listenAddress != "127.0.0.1") {
            args.push_back("--listen");
            args.push_back(options.listenAddress);
        }
        args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string outPath = dir_ + "/stdout.txt";
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 1500; ++i) {
            std::ifstream in(dir_ + "/ports.json");
            std::stringstream ss;
            ss << in.rdbuf();
            Json info = Json::Parse(ss.str());
            if (info.kind == Json::Object) {
                ports_.clear();
                for (auto& p : info["ports"].arr) ports_.push_back(static_cast<int>(p.integer()));
                control_ = static_cast<int>(info["control"].integer());
                return !ports_.empty();
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Stops the emulator (SIGTERM, then SIGKILL after 3 s) and removes its folder.
    void Stop() {
        // The guard matters: kill with -1 would signal all processes this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            bool gone = false;
            for (int i = 0; i < 300 && !gone; ++i) {
                if (waitpid(pid_, &status, WNOHANG) == pid_)
                    gone = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!gone) {
                kill(pid_, SIGKILL);
                // SIGKILL cannot be caught, so a blocking wait is fine here, and it reaps the
                // child.
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (!dir_.empty() && !keepDir_) {
            // The error_code overload reports failure without throwing, which a call from the
            // destructor needs.
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
        // Cleared even when the folder is kept, so LogPath() no longer leads to it; a test that
        // wants the folder must note the path earlier.
        dir_.clear();
        ports_.clear();
    }

    // True from the spawn until the child is reaped: an emulator that ended by itself after Start
    // still counts as running until Stop.
    bool Running() const { return pid_ > 0; }
    // Devices count from 0 and must not be negative; one past the list gives port 0.
    int Port(int device = 0) const { return device < static_cast<int>(ports_.size()) ? ports_[device] : 0; }
    const std::vector<int>& Ports() const { return ports_; }
    int ControlPort() const { return control_; }
    std::string LogPath() const { return dir_ + "/log.jsonl"; }
    // Keep the folder (log, stdout) after Stop, for a failing test to inspect.
    void KeepFiles(bool keep) { keepDir_ = keep; }

    // One control command (a JSON object, may span lines); returns the emulator's answer.
    Json Command(const std::string& json) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return Json{};
        // The 5 s apply to each recv, not to the whole answer. A timeout ends the read loop, and
        // what has arrived is parsed.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(control_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // One command per line: line breaks between JSON tokens become blanks.
            std::string line = json;
            for (char& ch : line)
                if (ch == '\n' || ch == '\r') ch = ' ';
            line += "\n";
            // MSG_NOSIGNAL turns a connection closed by the emulator into an error instead of a
            // SIGPIPE that would end the test. A partial send counts as failed.
            if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
                char buf[4096];
                ssize_t n;
                while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
                    answer.append(buf, static_cast<size_t>(n));
                    if (answer.find('\n') != std::string::npos) break;
                }
            }
        }
        close(fd);
        // A failed connect or send leaves the answer empty, so the caller gets a Null value.
        return Json::Parse(answer);
    }
    // Runs actions (a JSON array text) on every connection of a device (-1: all devices).
    bool Actions(const std::string& actionsJson, int device = -1, const std::string& conn = "\"all\"") {
        // conn is inserted as raw JSON, so a string needs its own quotes. Actions("[]", 0) sends
        // {"actions": [], "conn": "all", "dev": 0}.
        std::string cmd = "{\"actions\": " + actionsJson + ", \"conn\": " + conn;
        if (device >= 0) cmd += ", \"dev\": " + std::to_string(device);
        cmd += "}";
        return Command(cmd)["ok"].b;
    }

    // Every log entry so far, in order.
    std::vector<Json> Log() const {
        std::vector<Json> out;
        std::ifstream in(LogPath());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            Json j = Json::Parse(line);
            // A last line still being written does not parse and is skipped; a later call picks it
            // up whole.
            if (j.kind == Json::Object) out.push_back(std::move(j));
        }
        return out;
    }
    // Received messages (log entries with event "message"), optionally of one type.
    std::vector<Json> Messages(const std::string& type = "") const {
        std::vector<Json> out;
        for (auto& e : Log())
            if (e["event"].text() == "message" && (type.empty() || e["type"].text() == type))
                out.push_back(e);
        return out;
    }
    // Log entries of one event kind ("connect", "disconnect", "refusing", ...).
    std::vector<Json> Events(const std::string& event) const {
        std::vector<Json> out;
        for (auto& e : Log())
            if (e["event"].text() == event) out.push_back(e);
        return out;
    }
    // Polls the log every 20 ms until pred holds for it, at most timeoutMs.
    bool WaitLog(const std::function<bool(const std::vector<Json>&)>& pred, int timeoutMs) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The log is checked at least once, even with a timeout of 0. pred may run many times,
        // each time on the full log.
        do {
            if (pred(Log())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        // One last look catches entries that came during the final sleep.
        return pred(Log());
    }
    // Waits until at least `count` messages of `type` (and code, when given) were received.
    bool WaitMessages(const std::string& type, size_t count, int timeoutMs,
                      const std::string& code = "") const {
        // Counts from the start of the log, not from this call: to wait for a second message of a
        // type, pass 2.
        return WaitLog(
            [&](const std::vector<Json>& log) {
                size_t n = 0;
                for (auto& e : log)
                    if (e["event"].text() == "message" && e["type"].text() == type &&
                        (code.empty() || e["code"].text() == code))
                        ++n;
                return n >= count;
            },
            timeoutMs);
    }

  private:
    pid_t pid_ = -1;
    std::string dir_;
    std::vector<int> ports_;
    int control_ = 0;
    // Stays set across Stop and Start until KeepFiles changes it.
    bool keepDir_ = false;
};

}  // namespace netsdk::test
