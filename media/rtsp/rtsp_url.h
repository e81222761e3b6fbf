// URLs of RTSP: the parts of an "rtsp://" URL, the URL of a control attribute, and the URL as
// it may be shown.
#pragma once

#include <string>

// The parts of an "rtsp://" URL. User name and password given in the URL are taken apart so
// that they are never sent or printed as part of it.
struct RtspUrl {
    std::string host;
    unsigned short port = 554;
    std::string username, password;
    std::string withoutCredentials;  // the URL as sent in requests
};
bool parseRTSPURL(const char* url, RtspUrl& out);
// The URL for a control attribute: absolute controls stand, "*" or empty is the base itself,
// otherwise the control is joined to the base with one "/".
std::string resolveControlUrl(const std::string& base, const std::string& control);
// The URL with any user name and password removed, for logs and texts.
std::string urlForDisplay(const char* url);
