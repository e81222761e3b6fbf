// Figures of this process from /proc/self/status, for benchmarks that report memory and threads,
// and the number of its threads and descriptors as /proc lists them.
#pragma once

#include <dirent.h>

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

// Entries of a folder of /proc without "." and "..": "/proc/self/task" lists the process's threads,
// "/proc/self/fd" its descriptors (the one the listing itself holds open among them); -1 if unreadable.
inline long ProcEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return -1;
    long n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

}  // namespace netsdk::test
