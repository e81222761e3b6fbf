// Figures of this process from /proc/self/status, for benchmarks that report memory and threads.
#pragma once

#include <fstream>
#include <string>

namespace netsdk::test {

// A field of /proc/self/status ("VmRSS", "Threads"), in its own unit (kB for memory); -1 if absent.
inline long ProcStatus(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

}  // namespace netsdk::test
