// Builders of the XML envelope of the TCP device link:
//   "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n"
//   "<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=... Msg_code=... Msg_flag=... Sessionid=...  />\n"
//   "<MESSAGE_BODY>\n%s\n</MESSAGE_BODY>\n</XML_ZELKOR>\n"   or   "<MESSAGE_BODY/>\n</XML_ZELKOR>"
// The header values are escaped for an attribute (&, <, >, "); the body is XML and goes out
// as given. A null text counts as empty.
#pragma once

#include <string>

// The buffer form (two blanks before "/>" in the header). Returns the text length, or -1 when
// the envelope does not fit bufferSize (the buffer then holds the empty text).
int BuildMessageXml(char* buffer, int bufferSize, const char* type, const char* code, const char* flag,
                    const char* body, const char* sessionId);
// The buffer form into a string as long as the message (no buffer bound); replaces out's
// content and returns its length.
int BuildMessageXmlText(std::string& out, const char* type, const char* code, const char* flag,
                        const char* body, const char* sessionId);

// The string form (header ends "\"/>\n" right after the Sessionid value); replaces out's
// content and returns its length.
int BuildMessageString(std::string& out, const char* type, const char* code, const char* flag,
                       const char* body, const char* sessionId);
// BuildMessageString with the code printed in decimal.
int BuildMessageStringCode(std::string& out, const char* type, int code, const char* flag, const char* body,
                           const char* sessionId);

// A REVERSE_AUDIO_MESSAGE / CMD_RA_DATA envelope with the body
// "<RA_DATA_PARAM\nDataLength=\"%d\"/>", followed directly by the raw audio bytes.
// Returns text length + audioLength, or -1 when it does not fit (or audioLength < 0).
int BuildAudioDataMessage(char* buffer, int bufferSize, const void* audio, int audioLength);
