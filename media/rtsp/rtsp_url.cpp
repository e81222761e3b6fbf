#include "media/rtsp/rtsp_url.h"

#include <strings.h>

#include <cstdlib>

bool parseRTSPURL(const char* url, RtspUrl& out) {
    out = RtspUrl{};
    if (url == nullptr || strncasecmp(url, "rtsp://", 7) != 0) return false;
    const std::string rest(url + 7);
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    // The last '@' ends the credentials, so "u:p@x@cam" gives user "u", password "p@x" and host
    // "cam".
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string cred = authority.substr(0, at);
        const size_t colon = cred.find(':');
        out.username = cred.substr(0, colon);
        if (colon != std::string::npos) out.password = cred.substr(colon + 1);
        authority = authority.substr(at + 1);
    }
    std::string host = authority;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority[0] == ':') {
            const unsigned long p = strtoul(authority.c_str() + 1, nullptr, 10);
            if (p == 0 || p > 65535) return false;
            out.port = (unsigned short)p;
        }
    } else {
        const size_t colon = authority.rfind(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            char* end = nullptr;
            const unsigned long p = strtoul(authority.c_str() + colon + 1, &end, 10);
            // strtoul yields 0 without digits, so "cam:" fails here, as does "cam:554x" through
            // its unread tail.
            if (p == 0 || p > 65535 || (end != nullptr && *end != '\0')) return false;
            out.port = (unsigned short)p;
        }
    }
    if (host.empty()) return false;
    out.host = host;
    // authority began as a prefix of rest, so the index `at` is valid in both.
    out.withoutCredentials = "rtsp://" + (at == std::string::npos ? rest : rest.substr(at + 1));
    return true;
}

std::string resolveControlUrl(const std::string& base, const std::string& control) {
    if (control.empty() || control == "*") return base;
    if (strncasecmp(control.c_str(), "rtsp://", 7) == 0 || strncasecmp(control.c_str(), "rtsps://", 8) == 0)
        return control;
    if (!base.empty() && base.back() == '/') return base + (control[0] == '/' ? control.substr(1) : control);
    return base + (control[0] == '/' ? "" : "/") + control;
}

std::string urlForDisplay(const char* url) {
    RtspUrl u;
    // Text that failed to parse may still hold a password, so at most seven characters are shown.
    if (!parseRTSPURL(url, u)) return url ? std::string(url).substr(0, 7) + "..." : std::string();
    return u.withoutCredentials;
}
