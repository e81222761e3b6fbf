// Reply dispatch of a device session: the login reply, and every other received message whose
// header parses is turned into calls on the event sink, on the link thread.
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <netsdk/stream_records.h>

#include "core/buffer_pool.h"
#include "core/codec.h"
#include "core/text.h"
#include "core/thread_class.h"
#include "core/xml_limits.h"
#include "core/xml_reply.h"
#include "link/device_session.h"
#include "link/link_thread.h"

namespace {

// Turns received messages into session state and sink callbacks. OnLoginReply settles a login
// attempt: it stores the session id and group, opens the request path by setting m_linkState to 2
// and announces a pending reboot or reset. DispatchMessage routes other messages by type; control
// and configuration replies end in OnSystemControlReply, replay replies in the OnReplay methods,
// which fill stream records or reassemble frames in m_replayBuffer. ReplayByFile and ReplayByTime
// must have created that buffer first, and they in turn need m_frontReplay, which the feature
// reply handled here sets to 1.
constexpr int kLoginBodyMax = 2047;  // login reply body handed with LOGIN_OK
// Little-endian packet header: timestamp at 0, sequence at 8, payload length at 10, kind at 12,
// key flag at 13, media at 14, frame id at 16.
constexpr int kReplayHeaderSize = 20;
// Four 32-bit words written behind a finished frame: the magic, zero, the frame id and a key frame
// id.
constexpr int kReplayTrailerSize = 16;
constexpr uint32_t kReplayEndMagic = 0x1a2b3c4d;
// Sizes of the older replay parameter layouts (36-character codec names).
constexpr int kOldVideoSize = 316;
// 36 codec bytes and five 32-bit numbers: 36 + 5 * 4 = 56.
constexpr int kOldAudioSize = 56;
constexpr int kOldCodecSize = 36;

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters. Each
// byte is widened before the shift; a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t ReadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void WriteU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
// Keeps the sign: four 0xFF bytes give -1, which lets StoreVideoPart see a negative length and
// clamp it.
int32_t ReadI32(const unsigned char* p) { return static_cast<int32_t>(ReadU32(p)); }

// The MESSAGE_BODY text of a message (empty and false when there is none).
bool BodyOf(const char* text, std::string& body) {
    char* out = nullptr;
    if (ExtractMessageBody(text, &out) != 0 || !out) {
        body.clear();
        return false;
    }
    // The extracted text is an array this function must free, so it is copied into the string
    // first and released right after.
    body = out;
    delete[] out;
    return true;
}

// Decodes a base64 attribute value; the bytes (at most the text's length).
std::string DecodeBase64(const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    std::string out(static_cast<size_t>(length) + 4, '\0');
    int n = Base64Decode(text, out.data(), length, static_cast<int>(out.size()));
    // A zero or negative decoder result becomes an empty string, which OnReplayControlReply turns
    // into a cleared bHaveVideo or bHaveAudio.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Copies a decoded video part into the record: the current layout whole, a short
// part unchanged, an older layout (36-character codec name) field by field.
const char* StoreVideoPart(VIDEO_STREAM_PARAM& v, const std::string& part) {
    const auto* p = reinterpret_cast<const unsigned char*>(part.data());
    if (part.size() == sizeof v) {
        std::memcpy(&v, p, sizeof v);
        return "video 1";
    }
    // Only the bytes received are copied; the rest of the record keeps what the caller put there,
    // which is zeros in OnReplayControlReply.
    if (part.size() < static_cast<size_t>(kOldVideoSize)) {
        std::memcpy(&v, p, part.size());
        return "video 3";
    }
    // The old layout has the codec at 0 to 35, five 32-bit numbers at 36 to 55, 256 bytes of
    // vol_data at 56 to 311 and its length at 312, so 316 bytes in all. The fields are moved one
    // by one because the record's codec field is longer, which shifts everything behind it.
    std::memcpy(v.codec, p, kOldCodecSize);
    v.codec[kOldCodecSize] = '\0';
    v.codec[sizeof v.codec - 1] = '\0';
    v.width = ReadI32(p + 36);
    v.height = ReadI32(p + 40);
    v.colorbits = ReadI32(p + 44);
    v.framerate = ReadI32(p + 48);
    v.bitrate = ReadI32(p + 52);
    std::memcpy(v.vol_data, p + 56, sizeof v.vol_data);
    int32_t volLength = ReadI32(p + 312);
    // Keeps the length within the 256 data bytes: -5 becomes 0 and 300 becomes 256.
    v.vol_length = volLength < 0 ? 0 : (volLength > 256 ? 256 : volLength);
    return "video 2";
}

// Chooses by size as StoreVideoPart does: the exact record size is copied whole, under 56 bytes is
// copied as a prefix, and any other size is read as the old layout. The returned text names the
// branch taken, and the caller raises it as a log event.
const char* StoreAudioPart(AUDIO_STREAM_PARAM& a, const std::string& part) {
    const auto* p = reinterpret_cast<const unsigned char*>(part.data());
    if (part.size() == sizeof a) {
        std::memcpy(&a, p, sizeof a);
        return "audio 1";
    }
    if (part.size() < static_cast<size_t>(kOldAudioSize)) {
        std::memcpy(&a, p, part.size());
        return "audio 3";
    }
    std::memcpy(a.codec, p, kOldCodecSize);
    a.codec[kOldCodecSize] = '\0';
    a.samplerate = ReadI32(p + 36);
    a.bitspersample = ReadI32(p + 40);
    a.channels = ReadI32(p + 44);
    a.framerate = ReadI32(p + 48);
    a.bitrate = ReadI32(p + 52);
    return "audio 2";
}

}  // namespace

// Returns true once the session is logged in. On failure it sleeps for waitMs itself before
// returning false; on success it does not sleep but sets waitMs to the delay the caller gets after
// a login.
bool CPTZControlClass::OnLoginReply(const char* text, const char* flag, const std::string& address,
                                    int& waitMs, uint64_t& talkRetryMs) {
    const int result = std::atoi(flag);
    std::string session;
    if (result == 0) ParseAuthSessionId(text, session);
    // A session id longer than the next login request can carry would leave every later attempt
    // unable to log in: such a reply is a failed login, and the next attempt goes without an id.
    const bool unusable = result == 0 && netsdk::XmlEscape(session).size() > size_t(kLoginSessionIdRoom);
    // The escaped length decides, because the id travels as escaped XML text: one ampersand in it
    // takes five characters.
    if (result != 0 || unusable) {
        // ReplayByFile and ReplayByTime demand exactly 1, so -1 refuses them until a feature list
        // arrives after a later login.
        m_frontReplay = -1;
        if (unusable) {
            // Just the unusable case drops the stored id; after an ordinary refusal the previous
            // one is kept.
            std::lock_guard<std::mutex> lock(m_accountMutex);
            m_sessionId.clear();
        }
        if (result == -1)
            RaiseFormatted(NETSDK_EVENT_AUTH_REJECTED, NETSDK_TEXT_AUTH_REJECTED, address.c_str(), flag);
        else
            RaiseFormatted(NETSDK_EVENT_LOGIN_FAILED, NETSDK_TEXT_AUTH_FAILED, address.c_str(), flag);
        SleepLink(m_linkThread, waitMs);
        return false;
    }
    // Only requests made before this reply are announced by it (a callback of the
    // events below may already ask for the next reboot).
    const bool afterReboot = m_rebootPending.exchange(0) != 0;
    const bool afterReset = m_resetPending.exchange(0) != 0;
    char okText[kLinkEventTextSize];
    std::snprintf(okText, sizeof okText, NETSDK_TEXT_AUTH_OK, address.c_str());
    std::string group = "Viewer";
    // Administrator is tested before Operator, and a reply naming neither leaves the group at
    // Viewer.
    if (std::strstr(text, "Group=\"Administrator\""))
        group = "Administrator";
    else if (std::strstr(text, "Group=\"Operator\""))
        group = "Operator";
    {
        std::lock_guard<std::mutex> lock(m_accountMutex);
        m_sessionId = session;
        m_userGroup = group;
    }
    // Must come before the SendMessage call below: CheckLinkState refuses requests while the state
    // is under 2, so the 1020 request would be turned down.
    m_linkState = 2;
    // A talk that was active before the login gets its retry time set to zero.
    if (m_talkActive) talkRetryMs = 0;
    SendMessage("SYSTEM_CONTROL_MESSAGE", "1020", "0", "");
    char channels[NETSDK_HEADER_FIELD_SIZE];
    const bool haveChannels = ParseAuthMaxChannels(text, channels, sizeof channels) == 0;
    if (haveChannels) RaiseMessage(NETSDK_EVENT_LOGIN_INFO, channels);
    m_loggedIn = 1;
    const char* open = std::strstr(text, "<MESSAGE_BODY>");
    const char* close = open ? std::strstr(open, "</MESSAGE_BODY>") : nullptr;
    // The fixed login text is used when the channel count was found or when there is no complete
    // body; otherwise the body itself goes to the application.
    if (haveChannels || !close) {
        RaiseMessage(NETSDK_EVENT_LOGIN_OK, okText);
    } else {
        open += std::strlen("<MESSAGE_BODY>");
        size_t n = static_cast<size_t>(close - open);
        // A longer body is cut, not refused: of 3000 bytes the first 2047 are passed on.
        if (n > kLoginBodyMax) n = kLoginBodyMax;
        RaiseMessage(NETSDK_EVENT_LOGIN_OK, std::string(open, n).c_str());
    }
    // The sink hears of the completed reboot first as a successful reply to the control code, then
    // as an event. This comes after LOGIN_OK, so the application already knows the session is up.
    if (afterReboot) {
        if (m_eventSink) m_eventSink->OnConfigReply(this, NETSDK_CTRL_REBOOT, 1, NETSDK_TEXT_REBOOT_LOGIN);
        RaiseMessage(NETSDK_EVENT_REBOOT_LOGIN, okText);
    }
    if (afterReset) {
        if (m_eventSink) m_eventSink->OnConfigReply(this, NETSDK_CTRL_RESET_WORK, 1, NETSDK_TEXT_RESET_LOGIN);
        RaiseMessage(NETSDK_EVENT_RESET_LOGIN, okText);
    }
    waitMs = m_timings.afterLoginDelayMs;
    return true;
}

// Compares the type with each known name in turn; a type that matches none is dropped without an
// event. The numeric code and flag come from atol, so a word such as PTZ_CMD gives 0 and has to be
// compared as text.
void CPTZControlClass::DispatchMessage(char* text, int frameLength, const char* type, const char* code,
                                       const char* flag) {
    const long codeNum = std::atol(code);
    const long flagNum = std::atol(flag);
    std::string body;

    if (Is(type, "AUXPTZ_HEARTBEAT_MESSAGE")) {
        char status[1024];
        // A heartbeat without a readable status, or with an empty one, is reported as all channels
        // up.
        if (ParseIpcsStat(text, status, sizeof status) != 0 || status[0] == '\0')
            netsdk::CopyText(status, NETSDK_TEXT_ALL_CHANNELS_UP);
        RaiseMessage(NETSDK_EVENT_CHANNEL_STATUS, status);
        m_authResendCount = 0;
        return;
    }
    if (Is(type, "MEDIA_DATA_MESSAGE")) {
        OnMediaDataMessage(codeNum, text, frameLength, m_socket);
        // Other media codes are finished after OnMediaDataMessage; only code 4 goes on to carry
        // replay data.
        if (codeNum != 4) return;
        uint64_t start = 0;
        int dataLength = 0;
        ParseTransferPos(text, &start, &dataLength, TransferDefaultStart());
        // A message announcing no data makes the session queue replay code 7 with position and
        // parameter zero.
        if (dataLength < 1) {
            ReplayControl(7, 0, 0);
            return;
        }
        // The data follow the text's terminating zero and three more bytes, and
        // must lie inside the frame.
        const long offset = static_cast<long>(std::strlen(text)) + 4;
        // With 300 characters of text the data start at offset 304, so a frame of 1000 bytes can
        // hold at most 696. The offset is tested first, so the subtraction cannot go negative, and
        // comparing with the remainder avoids adding an unchecked length.
        if (offset > frameLength || dataLength > frameLength - offset) return;
        OnReplayPacket(reinterpret_cast<const unsigned char*>(text) + offset, dataLength);
        return;
    }
    if (Is(type, "NVR_REPLAY_MESSAGE")) {
        if (!BodyOf(text, body)) {
            OnSystemControlReply(codeNum, flagNum, "");
            return;
        }
        // Only code 3012 carries stream parameters; other codes, and a message without a body, are
        // treated as ordinary control replies.
        if (codeNum != 3012) {
            OnSystemControlReply(codeNum, flagNum, body.c_str());
            return;
        }
        OnReplayParams(body.c_str(), codeNum, flagNum);
        return;
    }
    if (Is(type, "REPLAY_CONTROL_MESSAGE") || Is(type, "TIMELINE_REPLAY_CONTROL_MESSAGE")) {
        OnReplayControlReply(text, codeNum, flagNum);
        return;
    }
    if (Is(type, "REVERSE_AUDIO_MESSAGE")) {
        OnTalkReply(text, code, flag);
        return;
    }
    if (Is(type, "PTZ_CONTROL_MESSAGE")) {
        const bool haveBody = BodyOf(text, body);
        // A non-zero flag raises the failure event and ends here, so the sink's OnControlReply is
        // only called for success.
        if (flagNum != 0) {
            RaiseFormatted(NETSDK_EVENT_CMD_FAILED, NETSDK_TEXT_PTZ_FAILED, AddressText().c_str(), flag);
            return;
        }
        RaiseMessage(NETSDK_EVENT_CMD_SENT, text);
        if (Is(code, "PTZ_CMD")) {
            if (haveBody)
                RaiseMessage(NETSDK_EVENT_PTZ_REPLY, body.c_str());
            else
                RaiseMessage(NETSDK_EVENT_PTZ_REPLY_EMPTY, "");
        } else if (m_eventSink) {
            // When there was no body, BodyOf has cleared the string and the sink receives empty
            // text.
            m_eventSink->OnControlReply(this, codeNum, 0, body.c_str());
        }
        return;
    }
    if (Is(type, "ALARM_REPORT_MESSAGE")) {
        if (!Is(code, "CMD_REPORT_ALARM")) return;
        ALARM_REPORT_RECORD* records = nullptr;
        int n = ParseAlarmReport(text, &records);
        // Takes over the record array so it is freed on return. The sink gets pointers into it,
        // valid only during the callback.
        std::unique_ptr<ALARM_REPORT_RECORD[]> owner(records);
        for (int i = 0; i < n && records && m_eventSink; ++i) m_eventSink->OnAlarmReport(this, &records[i]);
        return;
    }
    if (Is(type, "SYSTEM_CONTROL_MESSAGE") || Is(type, "DECODER_CONTROL_MESSAGE") ||
        Is(type, "SYSTEM_CONFIG_GET_MESSAGE") || Is(type, "DECODER_CONFIG_GET_MESSAGE")) {
        if (!BodyOf(text, body)) {
            OnSystemControlReply(codeNum, flagNum, "");
            return;
        }
        if (codeNum == NETSDK_CTRL_FEATURES_1020) {
            // The added plus signs give the first and last feature a plus on both sides, so whole
            // names are matched: front_replay is found, but front_replay2 does not count as it.
            std::string features = StripWhitespace("+ " + body + " + ");
            m_frontReplay = features.find("+front_replay+") != std::string::npos ? 1 : 0;
            std::lock_guard<std::mutex> lock(m_accountMutex);
            m_deviceFeatures = std::move(features);
        }
        OnSystemControlReply(codeNum, flagNum, body.c_str());
        return;
    }
    if (Is(type, "SYSTEM_CONFIG_SET_MESSAGE")) {
        // The result can be ignored here because BodyOf leaves an empty string when there is no
        // body.
        BodyOf(text, body);
        OnSystemControlReply(codeNum, flagNum, body.c_str());
    }
}

// Applies the session's own side effects of a reply, then hands it to the sink and returns the
// sink's result, or -1 without a sink. Transfer codes leave early and return what their handler
// returns.
int CPTZControlClass::OnSystemControlReply(long code, long flag, const char* body) {
    if (!body) body = "";
    switch (code) {
        case NETSDK_CTRL_FILE_UPLOAD:
        case NETSDK_CTRL_FILE_DOWNLOAD:
            return OnTransferReply(code, flag, body);
        case 1024:
            return m_transfer.OnTransferNotice(flag);
        case NETSDK_CTRL_GET_USER_DEV_DATA: {
            TiXmlDocument doc;
            const TiXmlElement* root = netsdk::ParsePeerXml(doc, body) ? doc.FirstChildElement() : nullptr;
            {
                std::lock_guard<std::mutex> lock(m_userDevMutex);
                if (!root) {
                    // A length of 0 rather than a negative one ends the wait in GetUserDevData
                    // even though the reply could not be read.
                    m_userDevDataLen = 0;
                } else {
                    const char* hex = root->Attribute("UserDevData");
                    if (!hex) hex = "";
                    const unsigned length = static_cast<unsigned>(std::strlen(hex));
                    // Two digits make a byte, and an odd last digit is dropped: five digits give 2
                    // bytes. One more byte is allocated for the terminating zero.
                    const unsigned bytes = length / 2;
                    m_userDevData.reset(new char[bytes + 1]);
                    HexToBytes(hex, bytes * 2, reinterpret_cast<uint8_t*>(m_userDevData.get()), bytes);
                    m_userDevData[bytes] = '\0';
                    m_userDevDataLen = static_cast<int>(bytes);
                }
            }
            // Called after the lock's scope has closed, so a callback may use GetUserDevDataCopy,
            // which takes the same mutex.
            return m_eventSink ? m_eventSink->OnConfigReply(this, NETSDK_CTRL_GET_USER_DEV_DATA, flag, body)
                               : -1;
        }
        case NETSDK_CTRL_REQUEST_GRANT:
            m_granted = flag == 0 ? 1 : 0;
            break;
        default:
            break;
    }
    return m_eventSink ? m_eventSink->OnConfigReply(this, static_cast<int>(code), flag, body) : -1;
}

// Builds a stream record from the base64 parameters of a 3012 message. Without a readable
// document, or with neither attribute, nothing is delivered.
void CPTZControlClass::OnReplayParams(const char* body, long /*code*/, long /*flag*/) {
    TiXmlDocument doc;
    const TiXmlElement* root = netsdk::ParsePeerXml(doc, body) ? doc.FirstChildElement() : nullptr;
    if (!root) return;
    const char* video = root->Attribute("VideoParam");
    const char* audio = root->Attribute("AudioParam");
    if (!video && !audio) return;
    STREAM_AV_PARAM record;
    std::memset(&record, 0, sizeof record);
    if (video) {
        std::string part = DecodeBase64(video);
        // Bounded on both sides: a short part fills the start of the zeroed record and a long one
        // is cut at the record's size.
        std::memcpy(&record.videoParam, part.data(), std::min(part.size(), sizeof record.videoParam));
        record.bHaveVideo = 1;
    }
    if (audio) {
        std::string part = DecodeBase64(audio);
        std::memcpy(&record.audioParam, part.data(), std::min(part.size(), sizeof record.audioParam));
        const int bits = record.audioParam.bitspersample;
        // Beside video, audio counts only with a positive channel number and 8, 16 or 32 bits;
        // audio alone is flagged unchecked.
        if (!video || (record.audioParam.channels > 0 && (bits == 8 || bits == 16 || bits == 32)))
            record.bHaveAudio = 1;
    }
    // The type follows the attributes present, not the flags: 2 for both, 3 for video alone, 4 for
    // audio alone. Both attributes with an audio depth of 0 bits thus give type 2 with bHaveAudio
    // at 0.
    const long type = video && audio ? 2 : (video ? 3 : 4);
    FRAME_INFO info{};
    if (m_eventSink) m_eventSink->OnStreamData(this, type, &record, sizeof record, &info);
}

void CPTZControlClass::OnReplayControlReply(char* text, long code, long flag) {
    // The session's replay state follows the reply with or without a sink; only the
    // sink calls need one.
    auto replay = [&](long c, long f, const char* t) {
        if (m_eventSink) m_eventSink->OnReplayReply(this, c, f, t);
    };
    std::string body;
    // Replies to other codes, or without a body, are passed on with empty text and leave the
    // replay state alone.
    if (code != 0 || !BodyOf(text, body)) {
        replay(code, flag, "");
        return;
    }
    // Zero means not yet known; OnReplayPacket then takes the next timestamp it records as the
    // first one of this replay.
    m_replayFirstTs = 0;
    TiXmlDocument doc;
    const TiXmlElement* root = netsdk::ParsePeerXml(doc, body.c_str()) ? doc.FirstChildElement() : nullptr;
    if (root) {
        if (const char* seconds = root->Attribute("VideoSeconds")) m_replaySeconds = std::atoi(seconds);
        const char* video = root->Attribute("VideoParam");
        const char* audio = root->Attribute("AudioParam");
        // Stream parameters are delivered only as a pair. The sink sees them first, then reply 12,
        // and last the plain reply 0, which is sent even when the body could not be parsed.
        if (video && audio && m_eventSink) {
            STREAM_AV_PARAM record;
            std::memset(&record, 0, sizeof record);
            const std::string videoPart = DecodeBase64(video);
            const std::string audioPart = DecodeBase64(audio);
            RaiseMessage(NETSDK_EVENT_LOG, StoreVideoPart(record.videoParam, videoPart));
            RaiseMessage(NETSDK_EVENT_LOG, StoreAudioPart(record.audioParam, audioPart));
            record.bHaveVideo = videoPart.empty() ? 0 : 1;
            record.bHaveAudio = audioPart.empty() ? 0 : 1;
            RaiseMessage(NETSDK_EVENT_LOG, "stream ");
            FRAME_INFO info{};
            m_eventSink->OnStreamData(this, 2, &record, sizeof record, &info);
            replay(12, 0, body.c_str());
        }
    }
    replay(0, 0, body.c_str());
}

// Reassembles replay frames: kind 1 starts one, kind 0 continues it, kind 16 ends it and kind 17
// is a whole frame in one packet. Returns -1 without a buffer or for a malformed packet, and 0
// otherwise, also when a packet that does not continue the frame is dropped.
int CPTZControlClass::OnReplayPacket(const unsigned char* packet, int length) {
    unsigned char* buffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_accountMutex);
        buffer = m_replayBuffer.get();
    }
    if (!buffer || !packet || length < kReplayHeaderSize) return -1;
    const uint32_t timestamp = ReadU32(packet);
    const uint16_t sequence = ReadU16(packet + 8);
    const int payloadLength = ReadU16(packet + 10);
    const unsigned char kind = packet[12];
    const uint32_t frameId = ReadU32(packet + 16);
    // The payload length must lie inside the packet.
    if (payloadLength > length - kReplayHeaderSize) return -1;
    const unsigned char* payload = packet + kReplayHeaderSize;

    // The state before this packet: less than a header stored means no frame has been started.
    const bool buffered = m_replayAssembledLen >= static_cast<uint32_t>(kReplayHeaderSize);
    if (buffered && buffer[14] == 0) {
        // Takes the timestamp of the frame already stored, not of the packet just received, and
        // only when its media byte is 0.
        m_replayLastTs = ReadU32(buffer);
        if (m_replayFirstTs == 0) m_replayFirstTs = m_replayLastTs;
    }
    auto deliver = [&](uint32_t total) {
        const unsigned char media = buffer[14];
        const unsigned char key = buffer[13];
        // Noted before the trailer is written, so a key frame's trailer names the frame itself.
        // Later frames of media 0 repeat that id until the next key frame, while other media carry
        // their own frame id.
        if (media == 0 && key == 1) m_replayKeyFrameId = ReadU32(buffer + 16);
        unsigned char* marker = buffer + total;
        WriteU32(marker, kReplayEndMagic);
        WriteU32(marker + 4, 0);
        WriteU32(marker + 8, ReadU32(buffer + 16));
        WriteU32(marker + 12, media == 0 ? m_replayKeyFrameId : ReadU32(buffer + 16));
        m_replayFrameMs = static_cast<int64_t>(MonotonicMs());
        // The delivered length includes the trailer: a 20-byte header with 1000 payload bytes is
        // handed over as 1036.
        m_replayAssembledLen = total + kReplayTrailerSize;
        FRAME_INFO info{};
        info.bKeyFrame = key;
        info.timestamp = timestamp;
        if (m_eventSink) m_eventSink->OnStreamData(this, media, buffer, m_replayAssembledLen, &info);
    };
    // A middle or last packet belongs to the frame being assembled when its frame id
    // matches and its sequence number follows the last one stored.
    auto continues = [&]() {
        // Kind 17 in the stored header marks a delivered frame, which must not be extended behind
        // its trailer.
        if (!buffered || buffer[12] == 17 || ReadU32(buffer + 16) != frameId) return false;
        // Compared in 16 bits so the count may wrap: after 65535 comes 0. After a gap the stored
        // number stays behind, so the rest of that frame is dropped until a kind 1 or 17 packet
        // replaces it.
        if (static_cast<uint16_t>(ReadU16(buffer + 8) + 1) != sequence) return false;
        // Room for the trailer is counted here, since deliver writes it without a check of its
        // own.
        return m_replayAssembledLen + payloadLength + kReplayTrailerSize <=
               static_cast<uint32_t>(kReplayBufferSize);
    };

    switch (kind) {
        case 1:
            // Overwrites whatever was stored, so an unfinished earlier frame is discarded without
            // being delivered.
            std::memcpy(buffer, packet, static_cast<size_t>(kReplayHeaderSize + payloadLength));
            m_replayAssembledLen = static_cast<uint32_t>(kReplayHeaderSize + payloadLength);
            break;
        case 0:
            if (!continues()) break;
            std::memcpy(buffer + m_replayAssembledLen, payload, static_cast<size_t>(payloadLength));
            m_replayAssembledLen += static_cast<uint32_t>(payloadLength);
            // The stored header always holds the last accepted sequence number, which is what
            // continues compares the next packet with.
            buffer[8] = static_cast<unsigned char>(sequence);
            buffer[9] = static_cast<unsigned char>(sequence >> 8);
            break;
        case 16:
            if (!continues()) break;
            std::memcpy(buffer + m_replayAssembledLen, payload, static_cast<size_t>(payloadLength));
            m_replayAssembledLen += static_cast<uint32_t>(payloadLength);
            buffer[8] = static_cast<unsigned char>(sequence);
            buffer[9] = static_cast<unsigned char>(sequence >> 8);
            // Marks the stored frame as complete before it is delivered, so the sink sees the same
            // kind as for a single-packet frame.
            buffer[12] = 17;
            deliver(m_replayAssembledLen);
            break;
        case 17:
            std::memcpy(buffer, packet, static_cast<size_t>(kReplayHeaderSize + payloadLength));
            deliver(static_cast<uint32_t>(kReplayHeaderSize + payloadLength));
            break;
        default:
            break;
    }
    return 0;
}
