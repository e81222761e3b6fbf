// Exact, case-sensitive comparison of an element's name, as the section readers match
// child elements.
#pragma once

#include <cstring>

namespace netsdk::config {

inline bool IsNamed(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }

}  // namespace netsdk::config
