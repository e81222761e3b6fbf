// Readers that take fields out of a received envelope (TinyXML), and the records they fill.
// Every text output is copied with a bound and always terminated; numbers are read with atoi /
// atol. The readers never throw and keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <netsdk/alarm_report.h>

static_assert(sizeof(ALARM_REPORT_RECORD) == 168, "alarm record layout");

struct TRANS_VIDEO_PARAM {
    char Encoder[256];
    int32_t Width;
    int32_t Height;
    int32_t Framerate;
    int32_t Bitrate;
    uint8_t Config[256];  // decoder configuration bytes
    int32_t ConfigLength;
};

struct TRANS_AUDIO_PARAM {
    char Encoder[256];
    int32_t SampleRate;
    int32_t SampleWidth;
    int32_t Channels;
    int32_t Bitrate;
};

// A stream description.
struct TRANS_STREAM_PARAM {
    int64_t StreamID;
    int32_t VideoStream;
    int32_t AudioEnable;
    int32_t Multicast;
    uint64_t MulticastAddress;  // IPv4 in network byte order, as inet_addr gives it
    int32_t VideoPort;
    int32_t AudioPort;
    int32_t UseTcp;
    TRANS_VIDEO_PARAM Video;
    TRANS_AUDIO_PARAM Audio;
};

// Size of each of the link's three header outputs (255 characters and the terminator).
constexpr size_t NETSDK_HEADER_FIELD_SIZE = 256;

// MESSAGE_HEADER Msg_type, Msg_code, Msg_flag. text holds textSize bytes (0 = strlen + 1).
// When the text does not parse, the body is emptied ("<MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>"
// from the first "<MESSAGE_BODY>" on) in a copy, and the copy is parsed; the repaired text is
// written back into text when it fits textSize.
// 0; -1 no envelope, refused alarm report, unparsable (also after the repair) or no memory;
// -2 no MESSAGE_HEADER; -3 Msg_type empty; -4 Msg_code empty; -5 Msg_flag empty.
int ParseMessageHeader(char* text, size_t textSize, char* type, size_t typeSize, char* code, size_t codeSize,
                       char* flag, size_t flagSize);
template <size_t A, size_t B, size_t C>
inline int ParseMessageHeader(char* text, size_t textSize, char (&type)[A], char (&code)[B],
                              char (&flag)[C]) {
    return ParseMessageHeader(text, textSize, type, A, code, B, flag, C);
}

// MESSAGE_HEADER Ipcs_stat. 0; -1; -2 no MESSAGE_HEADER; -3 empty or absent.
int ParseIpcsStat(const char* text, char* out, size_t outSize);

// USER_AUTH_RESPONSE Sessionid. 0; -1 unparsable; -2 no USER_AUTH_RESPONSE.
int ParseAuthSessionId(const char* text, std::string& out);

// USER_AUTH_RESPONSE MAXChannels. 0; -1; -2; -3 no MAXChannels attribute.
int ParseAuthMaxChannels(const char* text, char* out, size_t outSize);

// Every ALARM_ITEM of ALARM_REPORT_PARAM into *out = new ALARM_REPORT_RECORD[n] (delete[]).
// n (>= 1); -1; -2 no ALARM_REPORT_PARAM; -3 no ALARM_ITEM.
int ParseAlarmReport(const char* text, ALARM_REPORT_RECORD** out);

// RA_START_RESPONSE: codec (1 AAC, 0 PCM), sample rate, bits, channels, RTP receive port,
// connection type. 0; -1; -2 no RA_START_RESPONSE. Defaults 0, 8000, 16, 1, (port kept), 0.
int ParseTalkStartResponse(const char* text, int* rtpPort, int* codec, int* sampleRate, int* bitsPerSample,
                           int* channels, int* connectionType);

// Attributes Port, Type, FileLength of the root element of a body text. 0; -1; -2 no root.
int ParseTransferPort(const char* body, uint16_t* port, int* type, uint64_t* fileLength);

// The text between the first "<MESSAGE_BODY>" and the first "</MESSAGE_BODY>" into
// *out = new char[] (delete[]), zero-terminated. 0; -1 no body.
int ExtractMessageBody(const char* text, char** out);

// POS StartPos (+ FileStartPos, or defaultFileStart), DataLen. 0; -1; -2 no POS.
int ParseTransferPos(const char* text, uint64_t* startPos, int* dataLength, uint64_t defaultFileStart);

// TRANS_PARAM, VIDEO_PARAM, AUDIO_PARAM. 0; -1 unparsable or inconsistent; -2 element missing.
int ParseTransParam(const char* text, TRANS_STREAM_PARAM* out);

// Root attributes TimeZone, Year, Month, Day, Hour, Minute, Second. 0; -1; -2 no root.
int ParseDeviceTime(const char* text, int* timeZone, int* year, int* month, int* day, int* hour, int* minute,
                    int* second);
