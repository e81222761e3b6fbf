// Text helpers of the RTSP and SDP parsers.
#pragma once

#include <cctype>
#include <string>

namespace rtsp_text {

inline std::string lower(std::string s) {
    for (char& c : s) c = char(tolower((unsigned char)c));
    return s;
}

// Without surrounding blanks, tabs and line ends.
inline std::string trim(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

}  // namespace rtsp_text
