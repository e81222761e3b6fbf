// Byte strings of NAL units and Annex-B units for the stream sink and video codec tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace nal_test {

using Bytes = std::vector<uint8_t>;
inline const Bytes kSC = {0, 0, 0, 1};  // start code

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace nal_test
