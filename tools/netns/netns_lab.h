// Network-namespace labs for tests that broadcast or multicast (header only).
//
// A Lab is a set of hosts, each its own network namespace with one interface "eth0" on a
// bridge that lives in a namespace of its own (tools/netns/netns.sh builds and removes them).
// A test moves one of its threads into a host with ScopedNetns (threads that this thread
// starts afterwards are born in the same namespace) and starts peers inside hosts with
// Lab::Spawn. Nothing touches the namespace the test started in.
//
//   if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
//   netns::Lab lab(3);                       // hosts 0..2: 10.200.0.1, .2, .3
//   ASSERT_TRUE(lab.ok()) << lab.error();
//   netns::Child peer = lab.Spawn(1, {"python3", "tools/search_responder.py", ...}, logPath);
//   netns::ScopedNetns in(lab.Namespace(0));
//   ASSERT_TRUE(in.ok() && lab.ThreadIsInside()) << in.error();
//   ... broadcast from here ...
//
// Before sending anything to a broadcast or multicast address, check lab.ThreadIsInside():
// it is true only when the calling thread's network namespace is one of this lab's hosts.
#ifndef NETSDK_TOOLS_NETNS_NETNS_LAB_H
#define NETSDK_TOOLS_NETNS_NETNS_LAB_H

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef NETSDK_SOURCE_DIR
#error "netns_lab.h needs NETSDK_SOURCE_DIR (set for every test and benchmark program)"
#endif

namespace netns {

inline std::string ScriptPath() { return std::string(NETSDK_SOURCE_DIR) + "/tools/netns/netns.sh"; }

// Inode of a namespace file (0 when it cannot be read).
inline ino_t NamespaceInode(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return 0;
    return st.st_ino;
}
inline ino_t NamespaceInode(const std::string& path) { return NamespaceInode(path.c_str()); }

inline ino_t ThreadNamespaceInode() { return NamespaceInode("/proc/thread-self/ns/net"); }

// The network namespace the process started in, read once while the program loads (before
// any thread can have moved).
inline const ino_t kHomeNamespaceInode = NamespaceInode("/proc/self/ns/net");

// True when the calling thread is in the namespace the process started in, or in that of
// process 1 where that can be read: the places no test may broadcast from. Unknown counts
// as true.
inline bool InInitialNamespace() {
    ino_t self = ThreadNamespaceInode();
    ino_t init = NamespaceInode("/proc/1/ns/net");
    return self == 0 || kHomeNamespaceInode == 0 || self == kHomeNamespaceInode ||
           (init != 0 && init == self);
}

// Runs a program with arguments and waits for it; its exit status, or -1.
inline int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;  // built before fork: the child of a threaded program only execs
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Empty when labs can be made here; otherwise why not (for GTEST_SKIP).
inline std::string SkipReason() {
    if (geteuid() != 0) return "needs root to create network namespaces (CI runs as root)";
    if (access(ScriptPath().c_str(), R_OK) != 0) return "tools/netns/netns.sh not found";
    if (RunProgram({"sh", "-c", "command -v ip >/dev/null"}) != 0) return "iproute2 (ip) missing";
    return "";
}

// A process started inside a lab host. Destroying it ends it: SIGTERM, a bounded wait, then
// SIGKILL. It also dies with the test process (parent-death signal).
class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            Stop();
            pid_ = std::exchange(o.pid_, -1);
        }
        return *this;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    pid_t pid() const { return pid_; }
    bool valid() const { return pid_ > 0; }

    // True while the process has not ended.
    bool Alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return r == 0;
    }
    int exitStatus() const { return exitStatus_; }

    // Ends the process (SIGTERM, up to graceMs, then SIGKILL) and reaps it.
    void Stop(int graceMs = 2000) {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        while (Alive()) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                int status = 0;
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

// Moves the calling thread into a network namespace and back again when it goes.
class ScopedNetns {
  public:
    explicit ScopedNetns(const std::string& name) {
        original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || target < 0) {
            error_ = "cannot open namespace " + name + ": " + std::strerror(errno);
        } else if (setns(target, CLONE_NEWNET) != 0) {
            error_ = "setns " + name + ": " + std::strerror(errno);
        } else {
            entered_ = true;
        }
        if (target >= 0) close(target);
    }
    ScopedNetns(const ScopedNetns&) = delete;
    ScopedNetns& operator=(const ScopedNetns&) = delete;
    ~ScopedNetns() {
        if (entered_) setns(original_, CLONE_NEWNET);
        if (original_ >= 0) close(original_);
    }
    bool ok() const { return entered_ && !InInitialNamespace(); }
    const std::string& error() const { return error_; }

  private:
    int original_ = -1;
    bool entered_ = false;
    std::string error_;
};

class Lab {
  public:
    // Creates hosts 0..hosts-1 under a name unique to this process and lab.
    explicit Lab(int hosts) : hosts_(hosts) {
        static std::atomic<int> counter{0};
        char tag[32];
        std::snprintf(tag, sizeof tag, "t%d_%d", static_cast<int>(getpid()), counter++);
        run_ = tag;
        std::string why = SkipReason();
        if (!why.empty()) {
            error_ = why;
            return;
        }
        int rc = RunProgram({"bash", ScriptPath(), "create", run_, std::to_string(hosts), "--owner",
                             std::to_string(getpid())});
        if (rc != 0) {
            error_ = "netns.sh create failed (" + std::to_string(rc) + ")";
            return;
        }
        for (int i = 0; i < hosts; ++i) inodes_.push_back(NamespaceInode("/run/netns/" + Namespace(i)));
        ok_ = true;
    }
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;
    ~Lab() { Destroy(); }

    // Kills what still runs in the lab and removes its namespaces. Idempotent.
    void Destroy() {
        if (!destroyed_ && !run_.empty()) RunProgram({"bash", ScriptPath(), "destroy", run_});
        destroyed_ = true;
        ok_ = false;
    }

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& run() const { return run_; }
    int hosts() const { return hosts_; }
    std::string Namespace(int i) const { return "nsdk-" + run_ + "-h" + std::to_string(i); }

    // Host i's first address: 10.200.(i/250).(i%250+1).
    static std::string HostIp(int i) {
        return "10.200." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    }

    // True only when the calling thread is inside one of this lab's hosts.
    bool ThreadIsInside() const {
        if (!ok_ || InInitialNamespace()) return false;
        ino_t self = ThreadNamespaceInode();
        for (ino_t n : inodes_)
            if (n != 0 && n == self) return true;
        return false;
    }

    // Adds addresses ("10.200.100.7/16") to eth0 of host i.
    bool AddAddresses(int i, const std::vector<std::string>& cidrs) {
        std::vector<std::string> argv{"bash", ScriptPath(), "addr", run_, std::to_string(i)};
        argv.insert(argv.end(), cidrs.begin(), cidrs.end());
        return ok_ && RunProgram(argv) == 0;
    }

    // Starts argv inside host i with stdout and stderr appended to logPath (or /dev/null).
    // Relative program paths are resolved from the source root.
    Child Spawn(int i, const std::vector<std::string>& argv, const std::string& logPath = "") {
        if (!ok_ || i < 0 || i >= hosts_ || argv.empty()) return Child();
        // Everything the child needs is prepared here: after fork it only makes system calls.
        const std::string nsPath = "/run/netns/" + Namespace(i);
        const std::string out = logPath.empty() ? "/dev/null" : logPath;
        const ino_t target = NamespaceInode(nsPath);
        const ino_t home = kHomeNamespaceInode;
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid < 0) return Child();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(126);
            int fd = open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(125);
            ino_t now = NamespaceInode("/proc/thread-self/ns/net");
            if (target == 0 || now != target || now == home) _exit(125);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (o >= 0) {
                dup2(o, 1);
                dup2(o, 2);
            }
            if (chdir(NETSDK_SOURCE_DIR) != 0) _exit(124);
            execvp(args[0], args.data());
            _exit(127);
        }
        return Child(pid);
    }

  private:
    int hosts_ = 0;
    std::string run_;
    std::string error_;
    std::vector<ino_t> inodes_;
    bool ok_ = false;
    bool destroyed_ = false;
};

}  // namespace netns

#endif
