// A buffer whose last byte lies just before an inaccessible page, so that any read past its end
// faults at once (without a sanitizer, and whatever lies behind it on the heap).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace netsdk::test {

class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page;
        length_ = (dataPages + 1) * page;
        void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<char*>(m);
        mprotect(base_ + dataPages * page, page, PROT_NONE);
        data_ = base_ + dataPages * page - size;
        std::memset(base_, 0x5A, dataPages * page);  // no zero anywhere before the guard
    }
    ~GuardedBuffer() {
        if (base_ != nullptr) munmap(base_, length_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    size_t length_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

}  // namespace netsdk::test
