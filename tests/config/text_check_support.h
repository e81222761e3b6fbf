// Helpers of the section tests on top of libxml2_check.h: owned writer texts, a null-safe
// well-formedness check, zeroed heap records (some records are tens of kilobytes) and
// bounded copies of test data into fixed fields.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include <netsdk/netsdk_config_api.h>

#include "libxml2_check.h"

namespace sections_test {

using OwnedText = netsdk::config::test::TextPtr;

inline std::string Str(const OwnedText& t) { return t ? std::string(t.get()) : std::string("<null>"); }

// libxml2 as an independent parser: the text must be one well-formed element tree.
inline bool WellFormedXml(const char* text) {
    return text != nullptr && netsdk::config::test::WellFormed(text);
}

// Value of attribute `name` of the first element `element` as libxml2 resolves it.
inline std::string LibxmlAttribute(const char* text, const char* element, const char* name) {
    const auto attrs = netsdk::config::test::Libxml2Attributes(text, element);
    if (!attrs) return "<no element>";
    const auto it = attrs->find(name);
    return it != attrs->end() ? it->second : "<no attribute>";
}

template <class T>
std::unique_ptr<T> NewZeroed() {
    auto p = std::make_unique<T>();
    std::memset(p.get(), 0, sizeof(T));
    return p;
}

template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Copies a C string into a fixed field, cut to the field and zero-terminated.
template <size_t N>
void Set(char (&field)[N], const char* value) {
    std::memset(field, 0, N);
    std::memcpy(field, value, strnlen(value, N - 1));
}

}  // namespace sections_test
