// The system's iconv program as the reference for a conversion: bytes converted from one
// encoding to another by /usr/bin/iconv (glibc), independent of the code under test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace netsdk::test {

// The converted bytes, or "<iconv failed>" when the program fails.
inline std::string IconvTool(const std::string& bytes, const char* from, const char* to) {
    char path[] = "/tmp/netsdk_iconv_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "<iconv failed>";
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    std::string out = "<iconv failed>";
    if (written) {
        const std::string command = std::string("/usr/bin/iconv -f ") + from + " -t " + to + " " + path;
        if (FILE* p = popen(command.c_str(), "r")) {
            std::string got;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
            if (pclose(p) == 0) out = got;
        }
    }
    unlink(path);
    return out;
}

}  // namespace netsdk::test
