// Lets a test open descriptors up to a given number (tests of descriptors above 1023).
#pragma once

#include <sys/resource.h>

namespace netsdk::test {

// Raises the soft descriptor limit to at least `count`; false when the hard limit is lower
// (the test then skips) or the raise is refused.
inline bool RaiseDescriptorLimit(rlim_t count) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_max < count) return false;
    if (lim.rlim_cur >= count) return true;
    lim.rlim_cur = count;
    return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

}  // namespace netsdk::test
