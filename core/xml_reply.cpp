/*
 * Takes fields out of received XML envelopes and copies them into the caller's buffers, strings
 * and records. The body and root readers share one path: the text passes the structure limits,
 * becomes a TinyXML tree that lives for one call, an element is looked up in it, and a small
 * lambda copies that element's attributes before the tree goes away. The two header readers walk
 * to MESSAGE_HEADER themselves because they accept a text whose body is damaged.
 * ExtractMessageBody cuts the body out of the raw characters without a tree. No state passes from
 * one call to the next, so the readers can be called in any order.
 */
#include "core/xml_reply.h"

#include <arpa/inet.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "core/codec.h"
#include "core/text.h"
#include "core/xml_limits.h"

namespace {

// These markers are matched as plain characters, so a root tag that carries an attribute or a
// space before its '>' does not count as one.
constexpr const char* kRootStart = "<XML_ZELKOR>";
constexpr const char* kRootEnd = "</XML_ZELKOR>";
constexpr const char* kBodyStart = "<MESSAGE_BODY>";
constexpr const char* kBodyEnd = "</MESSAGE_BODY>";
// Matches only when the two tags touch; a body that holds just a line break is a different text.
constexpr const char* kEmptyBodyPair = "<MESSAGE_BODY></MESSAGE_BODY>";
// What the header reader's repair puts in place of a body that does not parse.
constexpr std::string_view kRepairTail = "<MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>";

// atoi / atol as the system library reads them, without undefined behaviour on overflow.
int ReadInt(const char* s) { return s ? int(std::strtol(s, nullptr, 10)) : 0; }
// Reading stops at the first character that is no digit, so "12ab" gives 12, and a text without a
// leading number gives 0. Values out of range are clamped to the limits of long; ReadInt then
// keeps the low 32 bits of that.
long ReadLong(const char* s) { return s ? std::strtol(s, nullptr, 10) : 0; }

// Case-sensitive search of the whole text, including comments and attribute values.
bool Contains(const char* text, const char* what) { return std::strstr(text, what) != nullptr; }

// The envelope and alarm-report refusals shared by the header readers.
bool RefusedEnvelope(const char* text) {
    // Both markers must occur, but their order and nesting are left to the parser.
    if (!Contains(text, kRootStart) || !Contains(text, kRootEnd)) return true;
    // An alarm report is turned away before parsing when it holds the characters "0"" (a zero
    // value with a doubled closing quote) or an empty body. The same patterns in a message of
    // another kind pass.
    if (Contains(text, "ALARM_REPORT_MESSAGE") &&
        (Contains(text, "\"0\"\"") || Contains(text, kEmptyBodyPair)))
        return true;
    return false;
}

// false stands for a text beyond the limits as well as for a TinyXML error; callers cannot tell
// the two apart.
bool Parse(TiXmlDocument& doc, const char* text) { return netsdk::ParsePeerXml(doc, text); }

// Walks the root's children; inside each MESSAGE_BODY takes the first child named name; the
// last one found wins. -2 when the document has no root, the root no children, or no such
// element; else 0 with *found set.
int FindInBody(const TiXmlDocument& doc, const char* name, const TiXmlElement** found) {
    // FirstChild also counts text and comments, so a root holding only those gets past this test
    // and ends at the -2 after the loop.
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr || root->FirstChild() == nullptr) return -2;
    const TiXmlElement* result = nullptr;
    // Only direct children of a body are looked at. With two bodies that both hold the element the
    // second one's is returned; if the second lacks it, the first one's stays.
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "MESSAGE_BODY") continue;
        if (const TiXmlElement* e = child->FirstChildElement(name)) result = e;
    }
    // *found is written only on success, so the caller's own initial value survives a failure.
    if (result == nullptr) return -2;
    *found = result;
    return 0;
}

// Parses text and hands the first element named name inside a MESSAGE_BODY to use, whose
// result is the reader's. -1 no text, unparsable or no memory; -2 as FindInBody.
template <typename F>
int WithBodyElement(const char* text, const char* name, F&& use) {
    if (text == nullptr) return -1;
    // The handler covers the lambda too: a failed allocation inside use, such as the alarm
    // records, also ends as -1.
    try {
        // The tree owns the element and its attribute strings. Whatever use wants to keep must be
        // copied before it returns.
        TiXmlDocument doc;
        if (!Parse(doc, text)) return -1;
        const TiXmlElement* e = nullptr;
        if (int rc = FindInBody(doc, name, &e)) return rc;
        // doc goes along so that a reader can look up further elements in the same tree, as
        // ParseTransParam does.
        return use(doc, e);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The same for the document's root element: -1 unparsable, -2 no root.
template <typename F>
int WithRootElement(const char* text, F&& use) {
    // No envelope markers are asked for here and the root may have any name, so a body fragment on
    // its own is accepted.
    if (text == nullptr) return -1;
    try {
        TiXmlDocument doc;
        if (!Parse(doc, text)) return -1;
        const TiXmlElement* root = doc.RootElement();
        if (root == nullptr) return -2;
        return use(root);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Null when the attribute is absent; otherwise a pointer into the tree, valid as long as the
// document is.
const char* Attr(const TiXmlElement* e, const char* name) { return e->Attribute(name); }

// An absent attribute leaves *out alone, so whatever was stored there before acts as the default.
// An attribute that is present but not numeric stores 0.
void ReadIntAttr(const TiXmlElement* e, const char* name, int32_t* out) {
    if (const char* v = e->Attribute(name)) *out = ReadInt(v);
}

// A null out marks a result the caller does not want. T is deduced from both arguments, which must
// agree exactly; hence casts such as uint16_t(0) at the calls.
template <typename T>
void Put(T* out, T value) {
    if (out) *out = value;
}

// Run before the first possible return, so that a failed call leaves an empty string and not old
// content.
void Clear(char* out, size_t size) {
    if (out && size) out[0] = '\0';
}

}  // namespace

int ParseMessageHeader(char* text, size_t textSize, char* type, size_t typeSize, char* code, size_t codeSize,
                       char* flag, size_t flagSize) {
    Clear(type, typeSize);
    Clear(code, codeSize);
    Clear(flag, flagSize);
    if (text == nullptr || RefusedEnvelope(text)) return -1;
    try {
        TiXmlDocument doc;
        // The repair is also tried for a text refused by the limits, since dropping the body may
        // bring it back within them.
        if (!Parse(doc, text)) {
            // Keep the header, empty the body. The repaired text is built apart from the caller's
            // buffer and written back only when it fits there.
            const char* body = std::strstr(text, kBodyStart);
            // Without a body marker there is nothing to cut off, so the damage cannot be separated
            // from the header.
            if (body == nullptr) return -1;
            std::string repaired(text, size_t(body - text));
            repaired += kRepairTail;
            TiXmlDocument again;
            if (!Parse(again, repaired.c_str())) return -1;
            // With 100 bytes before the body, the 42-character tail makes 142, or 143 with the
            // terminator. A smaller buffer keeps its original text, yet the header is still read
            // from the repaired tree and the call can succeed.
            const size_t capacity = textSize ? textSize : std::strlen(text) + 1;
            if (repaired.size() + 1 <= capacity) std::memcpy(text, repaired.c_str(), repaired.size() + 1);
            // Copies the repaired tree, because again is destroyed at the end of this block.
            doc = again;
        }
        const TiXmlElement* root = doc.RootElement();
        const TiXmlElement* header = root ? root->FirstChildElement("MESSAGE_HEADER") : nullptr;
        if (header == nullptr) return -2;
        if (type) netsdk::CopyText(type, typeSize, Attr(header, "Msg_type"));
        if (code) netsdk::CopyText(code, codeSize, Attr(header, "Msg_code"));
        if (flag) netsdk::CopyText(flag, flagSize, Attr(header, "Msg_flag"));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // A null output counts as empty, so 0 needs all three buffers. The checks run in a fixed order
    // and report the first gap only; fields already copied stay filled.
    if (!type || type[0] == '\0') return -3;
    if (!code || code[0] == '\0') return -4;
    if (!flag || flag[0] == '\0') return -5;
    return 0;
}

int ParseIpcsStat(const char* text, char* out, size_t outSize) {
    Clear(out, outSize);
    if (text == nullptr || RefusedEnvelope(text)) return -1;
    try {
        // A text beyond the structure limits is refused whole; a body that does not parse still
        // leaves the header that came before it.
        if (!netsdk::WithinXmlLimits(text, netsdk::kEnvelopeXmlLimits)) return -1;
        TiXmlDocument doc;
        doc.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
        // TinyXML keeps the nodes it built before an error. The error is overlooked only when a
        // body marker is present; the header lookup below then decides whether enough was read.
        if (doc.Error() && !Contains(text, kBodyStart)) return -1;
        const TiXmlElement* root = doc.RootElement();
        const TiXmlElement* header = root ? root->FirstChildElement("MESSAGE_HEADER") : nullptr;
        if (header == nullptr) return -2;
        if (out) netsdk::CopyText(out, outSize, Attr(header, "Ipcs_stat"));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // A null out gives -3 even when the attribute exists.
    return (out && out[0]) ? 0 : -3;
}

// A response element without Sessionid still gives 0, with out empty, so a caller that needs the
// id has to test for that.
int ParseAuthSessionId(const char* text, std::string& out) {
    out.clear();
    return WithBodyElement(text, "USER_AUTH_RESPONSE", [&](const TiXmlDocument&, const TiXmlElement* e) {
        if (const char* v = Attr(e, "Sessionid")) out = v;
        return 0;
    });
}

int ParseAuthMaxChannels(const char* text, char* out, size_t outSize) {
    Clear(out, outSize);
    return WithBodyElement(text, "USER_AUTH_RESPONSE", [&](const TiXmlDocument&, const TiXmlElement* e) {
        const char* v = Attr(e, "MAXChannels");
        // Only an absent attribute is -3; one that is present but empty gives 0 and an empty text.
        if (v == nullptr) return -3;
        if (out) netsdk::CopyText(out, outSize, v);
        return 0;
    });
}

int ParseAlarmReport(const char* text, ALARM_REPORT_RECORD** out) {
    // Checked ahead of the parse, so that *out is null on each later failure and can be passed to
    // delete[] regardless.
    if (out == nullptr) return -1;
    *out = nullptr;
    return WithBodyElement(text, "ALARM_REPORT_PARAM", [&](const TiXmlDocument&, const TiXmlElement* param) {
        const TiXmlElement* first = param->FirstChildElement("ALARM_ITEM");
        if (first == nullptr) return -3;
        int count = 0;
        // A first pass counts the items so that the array is allocated once at its exact size; the
        // second pass fills it with the same walk and filter, which keeps i below count.
        for (const TiXmlElement* item = first; item; item = item->NextSiblingElement("ALARM_ITEM")) ++count;
        // The trailing () zeroes the records, so attributes that are missing from an item read as
        // 0 or empty.
        auto* records = new ALARM_REPORT_RECORD[count]();
        int i = 0;
        for (const TiXmlElement* item = first; item; item = item->NextSiblingElement("ALARM_ITEM")) {
            ALARM_REPORT_RECORD& r = records[i++];
            // ALARM_TIME and ALARM_INFO may come in either order, and other children are ignored.
            // If one is repeated, later attributes overwrite earlier ones.
            for (const TiXmlElement* c = item->FirstChildElement(); c; c = c->NextSiblingElement()) {
                if (c->ValueStr() == "ALARM_TIME") {
                    ReadIntAttr(c, "Year", &r.Year);
                    ReadIntAttr(c, "Month", &r.Month);
                    ReadIntAttr(c, "Day", &r.Day);
                    ReadIntAttr(c, "WDay", &r.WDay);
                    ReadIntAttr(c, "Hour", &r.Hour);
                    ReadIntAttr(c, "Minute", &r.Minute);
                    ReadIntAttr(c, "Second", &r.Second);
                } else if (c->ValueStr() == "ALARM_INFO") {
                    ReadIntAttr(c, "Alarm_code", &r.Alarm_code);
                    ReadIntAttr(c, "Alarm_flag", &r.Alarm_flag);
                    ReadIntAttr(c, "Alarm_level", &r.Alarm_level);
                    if (const char* v = Attr(c, "Alarm_data")) netsdk::CopyText(r.Alarm_data, v);
                }
            }
        }
        *out = records;
        return count;
    });
}

int ParseTalkStartResponse(const char* text, int* rtpPort, int* codec, int* sampleRate, int* bitsPerSample,
                           int* channels, int* connectionType) {
    return WithBodyElement(text, "RA_START_RESPONSE", [&](const TiXmlDocument&, const TiXmlElement* e) {
        // The defaults are written only once the element was found; on -1 or -2 the outputs keep
        // the caller's values. rtpPort gets no default, so a caller should set it beforehand.
        Put(codec, 0);
        Put(sampleRate, 8000);
        Put(bitsPerSample, 16);
        Put(channels, 1);
        Put(connectionType, 0);
        if (const char* v = Attr(e, "AudioCodec")) {
            // Substring match in which AAC wins: "AAC-LC" gives 1 and "PCMU" gives 0. A name with
            // neither keeps the default 0.
            if (std::strstr(v, "AAC"))
                Put(codec, 1);
            else if (std::strstr(v, "PCM"))
                Put(codec, 0);
        }
        if (const char* v = Attr(e, "Samplerate")) Put(sampleRate, ReadInt(v));
        if (const char* v = Attr(e, "BitsPerSample")) Put(bitsPerSample, ReadInt(v));
        if (const char* v = Attr(e, "Channels")) Put(channels, ReadInt(v));
        if (const char* v = Attr(e, "RTPRecvPort")) Put(rtpPort, ReadInt(v));
        if (const char* v = Attr(e, "ConnectionType")) Put(connectionType, ReadInt(v));
        return 0;
    });
}

int ParseTransferPort(const char* body, uint16_t* port, int* type, uint64_t* fileLength) {
    return WithRootElement(body, [&](const TiXmlElement* root) {
        // Zeroed after the root was found, so a failed parse leaves the outputs as they were.
        Put(port, uint16_t(0));
        Put(type, 0);
        Put(fileLength, uint64_t(0));
        if (const char* v = Attr(root, "Port")) Put(port, uint16_t(ReadInt(v)));
        if (const char* v = Attr(root, "Type")) Put(type, ReadInt(v));
        if (const char* v = Attr(root, "FileLength")) Put(fileLength, uint64_t(int64_t(ReadInt(v))));
        return 0;
    });
}

int ExtractMessageBody(const char* text, char** out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (text == nullptr) return -1;
    // Searching the raw characters returns the body exactly as received, well formed or not. The
    // first closing marker ends it, even if it stands inside a comment or CDATA section.
    const char* open = std::strstr(text, kBodyStart);
    const char* close = std::strstr(text, kBodyEnd);
    if (open == nullptr || close == nullptr || close <= open) return -1;
    const char* from = open + std::strlen(kBodyStart);
    if (close < from) return -1;
    const size_t n = size_t(close - from);
    // No handler surrounds this function, so the allocation reports failure by null. An empty body
    // still gets an array of one character, the terminator.
    char* copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr) return -1;
    std::memcpy(copy, from, n);
    copy[n] = '\0';
    *out = copy;
    return 0;
}

int ParseTransferPos(const char* text, uint64_t* startPos, int* dataLength, uint64_t defaultFileStart) {
    // Set before the parse, so a failure leaves a start of all ones and a length of 0.
    Put(startPos, ~uint64_t(0));
    Put(dataLength, 0);
    return WithBodyElement(text, "POS", [&](const TiXmlDocument&, const TiXmlElement* e) {
        uint64_t pos = ~uint64_t(0);
        if (const char* v = Attr(e, "StartPos")) pos = uint64_t(ReadLong(v));
        // FileStartPos is an offset added to StartPos: 1000 with FileStartPos 500 gives 1500.
        // Without that attribute a defaultFileStart of 200 gives 1200.
        if (const char* v = Attr(e, "FileStartPos"))
            pos += uint64_t(ReadLong(v));
        else
            pos += defaultFileStart;
        Put(startPos, pos);
        if (const char* v = Attr(e, "DataLen")) Put(dataLength, int(ReadLong(v)));
        return 0;
    });
}

int ParseTransParam(const char* text, TRANS_STREAM_PARAM* out) {
    if (out == nullptr) return -1;
    // Zeroing first makes each absent attribute read as 0. A later failure can leave the record
    // partly filled, so it should be used only after a 0.
    std::memset(out, 0, sizeof *out);
    return WithBodyElement(text, "TRANS_PARAM", [&](const TiXmlDocument& doc, const TiXmlElement* t) {
        if (const char* v = Attr(t, "StreamID")) out->StreamID = std::strtoll(v, nullptr, 10);
        ReadIntAttr(t, "VideoStream", &out->VideoStream);
        ReadIntAttr(t, "AudioEnable", &out->AudioEnable);
        ReadIntAttr(t, "Multicast", &out->Multicast);
        if (const char* v = Attr(t, "MulticastAddress")) out->MulticastAddress = inet_addr(v);
        ReadIntAttr(t, "VideoPort", &out->VideoPort);
        ReadIntAttr(t, "AudioPort", &out->AudioPort);
        ReadIntAttr(t, "UseTcp", &out->UseTcp);
        // Without TCP the addressing must be complete: multicast needs an address and enabled
        // audio needs a port. With UseTcp set neither is required.
        if (out->UseTcp == 0) {
            if (out->Multicast && out->MulticastAddress == 0) return -1;
            if (out->AudioEnable && out->AudioPort == 0) return -1;
        }
        // Looked up from the root again, not below TRANS_PARAM, because the parameter elements are
        // siblings inside a MESSAGE_BODY. A missing one gives -2.
        const TiXmlElement* video = nullptr;
        if (int rc = FindInBody(doc, "VIDEO_PARAM", &video)) return rc;
        if (const char* v = Attr(video, "Encoder")) netsdk::CopyText(out->Video.Encoder, v);
        ReadIntAttr(video, "Width", &out->Video.Width);
        ReadIntAttr(video, "Height", &out->Video.Height);
        ReadIntAttr(video, "Framerate", &out->Video.Framerate);
        ReadIntAttr(video, "Bitrate", &out->Video.Bitrate);
        // An absent Config leaves ConfigLength at 0 from the initial clearing.
        if (const char* v = Attr(video, "Config")) {
            // The configuration bytes must fit their field.
            int n = HexToBytes(v, unsigned(std::strlen(v)), out->Video.Config, sizeof out->Video.Config);
            if (n < 0) return -1;
            out->Video.ConfigLength = n;
        }
        // AUDIO_PARAM is demanded only for enabled audio; otherwise the Audio part stays zeroed.
        if (out->AudioEnable == 0) return 0;
        const TiXmlElement* audio = nullptr;
        if (int rc = FindInBody(doc, "AUDIO_PARAM", &audio)) return rc;
        if (const char* v = Attr(audio, "Encoder")) netsdk::CopyText(out->Audio.Encoder, v);
        ReadIntAttr(audio, "SampleRate", &out->Audio.SampleRate);
        ReadIntAttr(audio, "SampleWidth", &out->Audio.SampleWidth);
        ReadIntAttr(audio, "Channels", &out->Audio.Channels);
        ReadIntAttr(audio, "Bitrate", &out->Audio.Bitrate);
        return 0;
    });
}

int ParseDeviceTime(const char* text, int* timeZone, int* year, int* month, int* day, int* hour, int* minute,
                    int* second) {
    return WithRootElement(text, [&](const TiXmlElement* root) {
        // Pairs each attribute with its output, so a new field needs just one more entry. An
        // absent attribute leaves the caller's value, a null output is skipped, and the numbers
        // are not checked against calendar ranges.
        const struct {
            const char* name;
            int* out;
        } fields[] = {{"TimeZone", timeZone}, {"Year", year},     {"Month", month},  {"Day", day},
                      {"Hour", hour},         {"Minute", minute}, {"Second", second}};
        for (const auto& f : fields) {
            if (const char* v = Attr(root, f.name)) Put(f.out, ReadInt(v));
        }
        return 0;
    });
}
