// Test helper: sends one of the process's output descriptors (1 or 2) to a file for a while
// and gives back what was written there, to check that the library wrote nothing to an
// application's standard output or error output. A file, not a pipe: it cannot fill up.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace netsdk::test {

class OutputCapture {
  public:
    // Starts capturing descriptor fd (STDOUT_FILENO or STDERR_FILENO).
    explicit OutputCapture(int fd) : fd_(fd) {
        char name[] = "/tmp/netsdk_output_XXXXXX";
        const int file = mkstemp(name);
        if (file < 0) return;
        path_ = name;
        std::fflush(nullptr);
        saved_ = dup(fd_);
        if (saved_ < 0 || dup2(file, fd_) != fd_) {
            if (saved_ >= 0) close(saved_);
            saved_ = -1;
        }
        close(file);
    }
    ~OutputCapture() {
        Stop();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // true while the descriptor goes to the capture file.
    bool ok() const { return saved_ >= 0; }

    // Puts the descriptor back and returns everything written to it meanwhile.
    std::string Stop() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
        if (path_.empty()) return "";
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    int fd_;
    int saved_ = -1;
    std::string path_;
};

}  // namespace netsdk::test
