/*
 * Composes the XML text of a device message in one shared routine, which the buffer and string
 * builders call with their own header ending. The string builders compose straight into the
 * caller's string. The buffer builders compose into a temporary string first and copy it only once
 * its size is known to fit, so a caller's buffer never holds a cut envelope.
 */
#include "core/envelope.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/text.h"

namespace {

// The wire texts of the TCP envelope.
constexpr std::string_view kDeclaration = "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n";
constexpr std::string_view kRootAndHeader = "<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=\"";
constexpr std::string_view kCodeAttr = "\" Msg_code=\"";
constexpr std::string_view kFlagAttr = "\" Msg_flag=\"";
constexpr std::string_view kSessionAttr = "\" Sessionid=\"";
constexpr std::string_view kHeaderEndBuffer = "\"  />\n";  // buffer form: two blanks
constexpr std::string_view kHeaderEndString = "\"/>\n";    // string form
constexpr std::string_view kBodyStart = "<MESSAGE_BODY>\n";
constexpr std::string_view kBodyEnd = "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
// Unlike kBodyEnd, this ends without a line feed, so the two forms differ in their last byte.
constexpr std::string_view kEmptyBody = "<MESSAGE_BODY/>\n</XML_ZELKOR>";

// Building a string_view from a null pointer is undefined, hence the test.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

void Compose(std::string& out, const char* type, const char* code, const char* flag, const char* body,
             const char* sessionId, std::string_view headerEnd) {
    // Cleared before the arguments are read, so none of them may point into out.
    out.clear();
    std::string_view b = Text(body);
    // The 128 is an allowance for the attribute names and values; longer values only make the
    // string grow again.
    out.reserve(kDeclaration.size() + kRootAndHeader.size() + 128 + b.size() + kBodyEnd.size() +
                kBodyStart.size());
    out += kDeclaration;
    out += kRootAndHeader;
    netsdk::AppendXmlEscaped(out, Text(type));
    out += kCodeAttr;
    netsdk::AppendXmlEscaped(out, Text(code));
    out += kFlagAttr;
    netsdk::AppendXmlEscaped(out, Text(flag));
    out += kSessionAttr;
    netsdk::AppendXmlEscaped(out, Text(sessionId));
    out += headerEnd;
    if (b.empty()) {
        out += kEmptyBody;
    } else {
        out += kBodyStart;
        out += b;
        out += kBodyEnd;
    }
}

}  // namespace

int BuildMessageXml(char* buffer, int bufferSize, const char* type, const char* code, const char* flag,
                    const char* body, const char* sessionId) {
    if (buffer == nullptr || bufferSize <= 0) return -1;
    std::string text;
    Compose(text, type, code, flag, body, sessionId, kHeaderEndBuffer);
    // The terminator needs room too: a text of 200 characters needs a bufferSize of at least 201.
    if (text.size() + 1 > size_t(bufferSize)) {
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text.data(), text.size() + 1);
    return int(text.size());
}

int BuildMessageXmlText(std::string& out, const char* type, const char* code, const char* flag,
                        const char* body, const char* sessionId) {
    Compose(out, type, code, flag, body, sessionId, kHeaderEndBuffer);
    return int(out.size());
}

int BuildMessageString(std::string& out, const char* type, const char* code, const char* flag,
                       const char* body, const char* sessionId) {
    Compose(out, type, code, flag, body, sessionId, kHeaderEndString);
    return int(out.size());
}

int BuildMessageStringCode(std::string& out, const char* type, int code, const char* flag, const char* body,
                           const char* sessionId) {
    char codeText[16];
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes
    // hold any code.
    std::snprintf(codeText, sizeof codeText, "%d", code);
    return BuildMessageString(out, type, codeText, flag, body, sessionId);
}

int BuildAudioDataMessage(char* buffer, int bufferSize, const void* audio, int audioLength) {
    // A negative length must stop here: as size_t, -1 would wrap and make total one less than the
    // text size, passing the size check.
    if (buffer == nullptr || bufferSize <= 0 || audioLength < 0) return -1;
    if (audioLength > 0 && audio == nullptr) return -1;
    char body[64];
    std::snprintf(body, sizeof body, "<RA_DATA_PARAM\nDataLength=\"%d\"/>", audioLength);
    std::string text;
    Compose(text, "REVERSE_AUDIO_MESSAGE", "CMD_RA_DATA", "0", body, "", kHeaderEndBuffer);
    const size_t total = text.size() + size_t(audioLength);
    if (text.size() + 1 > size_t(bufferSize) || total > size_t(bufferSize)) {
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text.data(), text.size());
    // Audio may fill the buffer to its last byte, and then no terminator follows; callers must go
    // by the returned length.
    if (total < size_t(bufferSize)) buffer[total] = '\0';
    if (audioLength > 0) std::memcpy(buffer + text.size(), audio, size_t(audioLength));
    return int(total);
}
