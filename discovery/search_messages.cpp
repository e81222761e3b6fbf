/*
 * Builds the XML text of the search messages as strings, in two layers. The element functions turn
 * configuration structs into body fragments, writing each attribute through TextLine or IntLine,
 * and the two message functions wrap a finished body in the declaration, header and closing tags.
 * Text values are escaped while an element is built, so a body must already be valid XML when it
 * reaches the wrapper, which copies it unchanged. Nothing here keeps state between calls.
 */
#include "discovery/search_messages.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/text.h"

namespace netsdk::search {
namespace {

constexpr const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n";

// The SDK form, around the Msg_code value and the body.
constexpr const char kSdkHead[] =
    "<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"";
// The front end's form: the Msg_type and Msg_code lines begin with one blank.
constexpr const char kFrontEndHead[] =
    "<XML_ZELKOR>\n<MESSAGE_HEADER\n Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"";
constexpr const char kHeadEnd[] = "\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n";
constexpr const char kTail[] = "</MESSAGE_BODY>\n</XML_ZELKOR>";

// A null body leaves the MESSAGE_BODY element without content, while an empty string still adds
// one blank line.
std::string Message(const char* head, int code, const char* body) {
    std::string out(kDeclaration);
    out += head;
    out += std::to_string(code);
    out += kHeadEnd;
    if (body) {
        out += body;
        out += '\n';
    }
    out += kTail;
    return out;
}

// Stops at the first zero byte or after size bytes, so a field filled to its end without a
// terminator is not read past. Null yields an empty view.
std::string_view Field(const char* text, size_t size) {
    return text ? std::string_view(text, strnlen(text, size)) : std::string_view();
}
template <size_t N>
std::string_view Field(const char (&field)[N]) {
    return Field(field, N);
}

// name="value"\r\n with the value escaped.
void TextLine(std::string& out, const char* name, std::string_view value) {
    out += name;
    out += "=\"";
    AppendXmlEscaped(out, value);
    out += "\"\r\n";
}
void IntLine(std::string& out, const char* name, long value) {
    // The longest name used, RTPOverRTSP, needs 11 + 5 characters around at most 20 for a 64-bit
    // long, well within 96.
    char line[96];
    std::snprintf(line, sizeof line, "%s=\"%ld\"\r\n", name, value);
    out += line;
}

}  // namespace

std::string SdkSearchMessage(int code, const char* body) { return Message(kSdkHead, code, body); }

// An empty body is passed on as null, so unlike the SDK form it adds no blank line.
std::string FrontEndSearchMessage(int code, const char* body) {
    return Message(kFrontEndHead, code, body && *body ? body : nullptr);
}

std::string SerialNumberElement(const char* serial, size_t fieldSize) {
    std::string out = "<IPC_SERIALNUMBER\r\n";
    TextLine(out, "SerialNumber", Field(serial, fieldSize));
    out += "/>\r\n";
    return out;
}

std::string LanConfigElement(const DEV_LAN_CFG& lan) {
    std::string out = "<LANConfig\r\n";
    TextLine(out, "MacAddress", Field(lan.MACAddress));
    IntLine(out, "DHCP", lan.dhcpEnable);
    TextLine(out, "IPAddress", Field(lan.IPAddress));
    TextLine(out, "Netmask", Field(lan.netMask));
    TextLine(out, "Gateway", Field(lan.gateWay));
    TextLine(out, "DNS1", Field(lan.DNS1));
    TextLine(out, "DNS2", Field(lan.DNS2));
    out += "/>\r\n";
    return out;
}

std::string StreamAccessElement(const DEV_MEDIA_STREAM_CFG& stream) {
    std::string out = "<MediaStreamConfig>\r\n<StreamAccess\r\n";
    IntLine(out, "Auth", stream.rtsp_auth);
    IntLine(out, "VideoPort", stream.videoPort);
    IntLine(out, "RTPOverRTSP", stream.rtpoverrtsp);
    IntLine(out, "PTZPort", stream.ptzPort);
    IntLine(out, "WEBPort", stream.webPort);
    out += "/>\r\n</MediaStreamConfig>\r\n";
    return out;
}

std::string UserConfigElement(const DEV_USER_CFG& users) {
    // Clamped before it indexes accounts: -1 gives an empty UserConfig element, and a count above
    // the maximum writes just the first DEV_USER_MAX_ACCOUNTS accounts.
    int count = users.count < 0                       ? 0
                : users.count > DEV_USER_MAX_ACCOUNTS ? DEV_USER_MAX_ACCOUNTS
                                                      : users.count;
    std::string out = "<UserConfig>\r\n";
    for (int i = 0; i < count; ++i) {
        const DEV_USER_ACCOUNT& a = users.accounts[i];
        out += "<Account\r\n";
        TextLine(out, "Username", Field(a.userName));
        TextLine(out, "Password", Field(a.password));
        TextLine(out, "Group", Field(a.group.groupName));
        TextLine(out, "Status", Field(a.status));
        out += "/>\r\n";
    }
    out += "</UserConfig>\r\n";
    return out;
}

}  // namespace netsdk::search
