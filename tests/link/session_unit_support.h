// Shared pieces of the session tests without a device: a device-style envelope, feeding a
// received message through the session's dispatch as the link loop does, and a fixture with a
// recording sink and a session that is not linked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml_reply.h"
#include "link_test_support.h"

namespace sessiontest {

inline std::string Envelope(const char* type, const char* code, const char* flag, const char* body,
                            const std::string& extraHeader = "") {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=\"";
    text += type;
    text += "\" Msg_code=\"";
    text += code;
    text += "\" Msg_flag=\"";
    text += flag;
    text += "\" Sessionid=\"S1\" " + extraHeader + "/>\n";
    if (body && *body)
        text += std::string("<MESSAGE_BODY>\n") + body + "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
    else
        text += "<MESSAGE_BODY/>\n</XML_ZELKOR>";
    return text;
}

// Feeds one received message through the session's dispatch as the link loop does.
inline void Feed(CPTZControlClass& s, std::string text, const std::vector<unsigned char>& tail = {}) {
    std::vector<char> frame(text.begin(), text.end());
    frame.insert(frame.end(), tail.begin(), tail.end());
    const int length = static_cast<int>(frame.size());
    frame.resize(frame.size() + 20, '\0');
    frame[length] = '\0';
    char type[256], code[256], flag[256];
    ASSERT_EQ(0, ParseMessageHeader(frame.data(), frame.size(), type, code, flag)) << text;
    s.DispatchMessage(frame.data(), length, type, code, flag);
}

class Session : public ::testing::Test {
  protected:
    linktest::RecordingSink sink;
    CPTZControlClass s{&sink, 0};
    void LoggedIn() { s.m_linkState = 2; }
};

}  // namespace sessiontest
