// MD5 (RFC 1321), used for RTSP Digest authentication (RFC 2617).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Md5 {
  public:
    Md5();
    void update(const void* data, size_t size);
    void final(uint8_t digest[16]);
    // Lower-case hex digest of text.
    static std::string hex(std::string_view text);

  private:
    void block(const uint8_t* p);
    uint32_t a_, b_, c_, d_;
    uint64_t bytes_ = 0;
    uint8_t buf_[64];
    size_t used_ = 0;
};
