// Request builders of a device session, its four queues and the send pump.
// Builders run on application threads and only queue complete message texts;
// the link thread sends at most one queued message per cycle.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/envelope.h"
#include "core/frame.h"
#include "core/text.h"
#include "core/thread_class.h"
#include "link/device_session.h"

namespace {

// Builds message texts, queues them and sends them one at a time. A builder checks its arguments
// and the link state, forms the text and puts it on the reset, action, request or PTZ list under
// that list's named lock; HasQueuedCommand and SendQueuedCommand then drain the lists. Results of
// 0 mean queued, not answered: replies arrive later through the dispatch code, and GetUserDevData
// is the method that waits for one. The replay starters must run before ReplayControl, which needs
// the file name they store.
constexpr const char* kLockAux = "m_auxPtzList";
// One lock name per list, except that m_resetList shares the m_auxPtzList lock.
constexpr const char* kLockPtz = "m_ptzCmdList";
constexpr const char* kLockAction = "m_ipcActionList";

constexpr int kResetBufferSize = 5120;
constexpr int kPtzBufferSize = 20480;
constexpr int kReplayBufferTextSize = 10240;
constexpr int kUserDevBodySize = 10240;
// Longest user data whose hex body fits kUserDevBodySize.
constexpr int kUserDevDataMax = 5095;

// Message types SendMessage accepts.
constexpr const char* kQueueableTypes[] = {
    "NVR_REPLAY_MESSAGE",      "SYSTEM_CONFIG_SET_MESSAGE", "SYSTEM_CONFIG_GET_MESSAGE",
    "DECODER_CONTROL_MESSAGE", "SYSTEM_CONTROL_MESSAGE",    "PTZ_CONTROL_MESSAGE",
};

// Separators of the replay documents.
constexpr const char* kTabs6 = "\t\t\t\t\t\t ";

// Transfer-control documents on the action queue start with these three bytes and
// travel with four zero bytes behind their text.
constexpr char kControlDocPrefix[] = "\n\r\n";

// Builds an envelope into a heap buffer of bufferSize bytes; false when it does not fit.
bool BuildInto(std::string& out, int bufferSize, const char* type, const char* code, const char* flag,
               const char* body, const std::string& session) {
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    int n = BuildMessageXml(buffer.data(), bufferSize, type, code, flag, body, session.c_str());
    // A message that does not fit is refused and out stays unchanged, so no cut-off text reaches a
    // queue.
    if (n < 0) return false;
    out.assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

}  // namespace

// Returns 0 from state 2 upwards, which OnLoginReply sets. The state is read once, so both tests
// judge the same value even if the link thread changes it meanwhile.
int CPTZControlClass::CheckLinkState() const {
    int state = m_linkState;
    if (state >= 2) return 0;
    return state == 1 ? NETSDK_ERR_NOT_LOGGED_IN : NETSDK_ERR_NOT_CONNECTED;
}

// For complete documents that bypass the envelope builder, as the replay requests do. Passing
// false for wake leaves the entry waiting until the link thread next looks at its queues.
void CPTZControlClass::EnqueueAction(std::string message, bool wake) {
    LockOnLink(kLockAction);
    m_ipcActionList.push_back(std::move(message));
    UnlockOnLink(kLockAction);
    if (wake) WakeLink();
}

void CPTZControlClass::EnqueueRequest(std::string message) {
    LockOnLink(kLockAux);
    m_auxPtzList.push_back(std::move(message));
    UnlockOnLink(kLockAux);
    WakeLink();
}

// Wraps a body in an envelope with the current session id and queues it. The link state is tested
// before the type, so an unknown type gives the link error while not logged in.
int CPTZControlClass::SendMessage(const char* type, const char* code, const char* flag, const char* body) {
    if (!type) type = "";
    if (!code) code = "";
    if (!flag) flag = "";
    const std::string session = GetSessionId();
    if (std::strcmp(type, "SYSTEM_CONTROL_MESSAGE") == 0 && std::strcmp(code, "1027") == 0) {
        // The reset request is accepted in any link state and waits for the next login.
        std::string message;
        if (!BuildInto(message, kResetBufferSize, type, code, flag, body, session))
            return NETSDK_ERR_INVALID_PARAM;
        LockOnLink(kLockAux);
        // At most one reset is held. A second request still returns 0, but its text is dropped and
        // the first one is sent.
        if (m_resetList.empty()) m_resetList.push_back(std::move(message));
        UnlockOnLink(kLockAux);
        WakeLink();
        return 0;
    }
    if (int state = CheckLinkState()) return state;
    bool known = false;
    for (const char* t : kQueueableTypes) known = known || std::strcmp(type, t) == 0;
    if (!known) return NETSDK_ERR_UNKNOWN_MSG_TYPE;
    // A queued request is as long as its message (a full alarm section is larger than any
    // fixed buffer would be); only a message that no frame can carry is refused.
    constexpr size_t kMaxMessage = NETSDK_FRAME_MAX_LENGTH;
    // The scan stops one byte past the limit, so an oversized body is refused before any of it is
    // copied.
    if (body && strnlen(body, kMaxMessage + 1) > kMaxMessage) return NETSDK_ERR_INVALID_PARAM;
    std::string message;
    BuildMessageXmlText(message, type, code, flag, body, session.c_str());
    // Tested again because the envelope adds to the body: a body just under the limit can still
    // give a message over it.
    if (message.size() > kMaxMessage) return NETSDK_ERR_INVALID_PARAM;
    EnqueueRequest(std::move(message));
    return 0;
}

// The length argument is ignored; the text is taken up to its terminating zero.
int CPTZControlClass::SetConfig(int code, const char* text, int /*length*/) {
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%d", code);
    return SendMessage("SYSTEM_CONFIG_SET_MESSAGE", codeText, "0", text);
}

int CPTZControlClass::GetConfig(int code) {
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%d", code);
    return SendMessage("SYSTEM_CONFIG_GET_MESSAGE", codeText, "0", "");
}

int CPTZControlClass::SelectStream(int stream) {
    char body[128];
    std::snprintf(body, sizeof body, "<REQUEST_PARAM\nCamera=\"0\"\nStream=\"%d\"\n/>\n", stream);
    return SendMessage("SYSTEM_CONTROL_MESSAGE", "1032", "0", body);
}

int CPTZControlClass::SystemControl(unsigned long code, int flag, const char* body) {
    char codeText[24], flagText[16];
    std::snprintf(codeText, sizeof codeText, "%d", static_cast<int>(code));
    std::snprintf(flagText, sizeof flagText, "%d", flag);
    int result = SendMessage("SYSTEM_CONTROL_MESSAGE", codeText, flagText, body);
    // The pending flags announce the next login only for a request that was queued.
    if (result == 0) {
        // OnLoginReply takes and clears this flag at the next successful login, and then raises
        // the reset announcement.
        if (code == NETSDK_CTRL_RESET_WORK) m_resetPending = 1;
        if (code == NETSDK_CTRL_REBOOT) m_rebootPending = 1;
        // The grant is given up as soon as the release is queued; gaining one needs a reply with
        // flag 0 in OnSystemControlReply.
        if (code == NETSDK_CTRL_RELEASE_GRANT) m_granted = 0;
    }
    return result;
}

// Sends caller-made XML under the code PTZ_CMD, the word by which DispatchMessage recognizes the
// answer and raises a PTZ reply event. These messages have their own queue, which is served last.
int CPTZControlClass::PtzControl(const char* xml) {
    if (!xml) return NETSDK_ERR_INVALID_PARAM;
    if (int state = CheckLinkState()) return state;
    std::string message;
    if (!BuildInto(message, kPtzBufferSize, "PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", xml, GetSessionId()))
        return NETSDK_ERR_INVALID_PARAM;
    LockOnLink(kLockPtz);
    m_ptzCmdList.push_back(std::move(message));
    UnlockOnLink(kLockPtz);
    WakeLink();
    return 0;
}

// Sends the bytes as lowercase hex text inside an attribute; zero length is allowed and sends an
// empty value.
int CPTZControlClass::SetUserDevData(const unsigned char* data, int length) {
    if (!data || length < 0 || length > kUserDevDataMax) return NETSDK_ERR_INVALID_PARAM;
    std::string hex;
    hex.reserve(static_cast<size_t>(length) * 2);
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes the characters a and f.
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0x0F];
    }
    // The longest input just fits: 5095 bytes give 10190 digits, the surrounding text adds 49
    // characters, and the terminating zero makes 10240.
    std::vector<char> body(kUserDevBodySize);
    int n = std::snprintf(body.data(), body.size(),
                          "<REQUEST_PARAM\nUserDevData=\"%s\"\n>\n</REQUEST_PARAM>\n", hex.c_str());
    if (n < 0 || n >= static_cast<int>(body.size())) return NETSDK_ERR_INVALID_PARAM;
    return SendMessage("SYSTEM_CONTROL_MESSAGE", "1033", "0", body.data());
}

// Requests the data and, when given an output buffer, waits up to about five seconds for it. The
// reply is stored on the link thread, so a call made from a sink callback there would block the
// very thread it waits for and run into the timeout.
int CPTZControlClass::GetUserDevData(char* out, int* inOutLen) {
    {
        std::lock_guard<std::mutex> lock(m_userDevMutex);
        m_userDevData.reset();
        // Cleared before the request is queued, so a non-negative length below can only come from
        // a reply that arrived after this point.
        m_userDevDataLen = -1;
    }
    int result = SendMessage("SYSTEM_CONTROL_MESSAGE", "1034", "0", "");
    // Without a usable buffer the call only queues the request; GetUserDevDataCopy can fetch the
    // data later.
    if (result != 0 || !out || !inOutLen || *inOutLen <= 0) return result;
    const uint64_t start = MonotonicMs();
    // Polled without the mutex, so OnSystemControlReply can take it to store the reply.
    while (m_userDevDataLen < 0 && MonotonicMs() - start < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(m_userDevMutex);
    int have = m_userDevDataLen;
    if (have >= 0 && m_userDevData) {
        // One byte is kept for the terminating zero: a buffer of 16 receives at most 15 bytes of a
        // 20-byte answer, and the rest is not reported.
        int n = have < *inOutLen - 1 ? have : *inOutLen - 1;
        std::memcpy(out, m_userDevData.get(), static_cast<size_t>(n));
        out[n] = '\0';
        *inOutLen = n;
    } else {
        // Reached on a timeout or an unreadable reply. Both still return 0, so the caller can only
        // tell from the length of 0.
        out[0] = '\0';
        *inOutLen = 0;
    }
    return 0;
}

// Never waits. After GetUserDevData has queued its request, a result of -1 means no reply yet,
// while 0 means an empty or unreadable one.
int CPTZControlClass::GetUserDevDataCopy(std::string& out) const {
    std::lock_guard<std::mutex> lock(m_userDevMutex);
    int have = m_userDevDataLen;
    if (have >= 0 && m_userDevData)
        out.assign(m_userDevData.get(), static_cast<size_t>(have));
    else
        out.clear();
    return have;
}

// An answer to the device, hence RESPONSE_PARAM in the body, though it is queued like any other
// control request.
int CPTZControlClass::AnswerChannel1085(int channel) {
    char body[96];
    std::snprintf(body, sizeof body, "<RESPONSE_PARAM\nChannelNo=\"%d\"\n/>", channel);
    return SendMessage("SYSTEM_CONTROL_MESSAGE", "1085", "0", body);
}

int CPTZControlClass::AnswerChannel1086(int channel) {
    char body[96];
    std::snprintf(body, sizeof body, "<RESPONSE_PARAM\nChannelNo=\"%d\"\n/>", channel);
    return SendMessage("SYSTEM_CONTROL_MESSAGE", "1086", "0", body);
}

// Steers a replay that was started before. The checks run in order, so a missing file name is
// reported ahead of a link error and that ahead of a bad code.
int CPTZControlClass::ReplayControl(unsigned long code, int mode, unsigned long param) {
    std::string fileName;
    {
        std::lock_guard<std::mutex> lock(m_accountMutex);
        fileName = m_replayFileName;
    }
    if (fileName.empty()) return NETSDK_ERR_NO_REPLAY_FILE;
    if (int state = CheckLinkState()) return state;
    if (code > 7) return NETSDK_ERR_REPLAY_CODE;
    int startPos = 0, playParam = 0;
    // Code 5 puts param into StartPos, codes 0 and 7 ignore it, and the others put it into
    // PlayParam. Code 5 with 30 gives StartPos 30 and PlayParam 0; code 2 with 4 gives StartPos 0
    // and PlayParam 4.
    if (code == 5)
        startPos = static_cast<int>(param);
    else if (code != 0 && code != 7)
        playParam = static_cast<int>(param);
    const char* type = mode == 1 ? "TIMELINE_REPLAY_CONTROL_MESSAGE" : "REPLAY_CONTROL_MESSAGE";
    // The name is stored as the caller gave it, so it has to be escaped each time it is written
    // into a document.
    const std::string name = netsdk::XmlEscape(fileName);
    const char* t = kTabs6;
    std::vector<char> doc(kReplayBufferTextSize);
    int n = std::snprintf(doc.data(), doc.size(),
                          "<?xml version=\"1.0\" encoding=\"GB2312\" ?>%s<XML_ZELKOR>%s<MESSAGE_HEADER %s"
                          "Msg_type=\"%s\"%sMsg_code=\"%d\" %sMsg_flag=\"0\" %s/><MESSAGE_BODY>%s"
                          "<REQUEST_PARAM %sFileName = \"%s\" %sStartPos=\"%d\" %sPlayParam=\"%d\" %s/>%s"
                          "</MESSAGE_BODY>%s</XML_ZELKOR>",
                          t, t, t, type, t, static_cast<int>(code), t, t, t, t, name.c_str(), t, startPos, t,
                          playParam, t, t, t);
    // snprintf returns the length it needed, so a value reaching the buffer size means the text
    // was cut and must not be sent.
    if (n < 0 || n >= static_cast<int>(doc.size())) return NETSDK_ERR_INVALID_PARAM;
    EnqueueAction(std::string(doc.data(), static_cast<size_t>(n)));
    return 0;
}

namespace {
// The tab-separated replay start documents of ReplayByFile / ReplayByTime.
int BuildReplayStart(std::vector<char>& doc, const char* type, const char* requestPart) {
    return std::snprintf(doc.data(), doc.size(),
                         "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\t<XML_ZELKOR>\t<MESSAGE_HEADER"
                         "\tMsg_type=\"%s\"\tMsg_code=\"0\"\tMsg_flag=\"0\"\t/><MESSAGE_BODY>"
                         "\t<REQUEST_PARAM%s\t/>\t</MESSAGE_BODY>\t</XML_ZELKOR>",
                         type, requestPart);
}
}  // namespace

// Needs m_frontReplay at 1, which DispatchMessage sets when the device's feature list contains
// front_replay; an unknown state is refused just like a missing feature.
int CPTZControlClass::ReplayByFile(const char* fileName) {
    if (m_frontReplay != 1) return NETSDK_ERR_NO_FRONT_REPLAY;
    if (int state = CheckLinkState()) return state;
    if (!fileName) return NETSDK_ERR_INVALID_PARAM;
    std::string part =
        "\tFileName = \"" + netsdk::XmlEscape(fileName) + "\"\tStartPos=\"0\"\tPlayParam=\"1\"";
    std::vector<char> doc(kReplayBufferTextSize);
    int n = BuildReplayStart(doc, "REPLAY_CONTROL_MESSAGE", part.c_str());
    if (n < 0 || n >= static_cast<int>(doc.size())) return NETSDK_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_accountMutex);
        // Created on the first replay and reused afterwards. Without it OnReplayPacket refuses
        // every packet, so it and the file name are set before the start document is queued.
        if (!m_replayBuffer) m_replayBuffer.reset(new unsigned char[kReplayBufferSize]());
        m_replayFileName = fileName;
    }
    EnqueueAction(std::string(doc.data(), static_cast<size_t>(n)));
    return 0;
}

// Starts a replay at a time given in seconds instead of by file name; the value is passed on
// without a range check.
int CPTZControlClass::ReplayByTime(int seconds) {
    if (m_frontReplay != 1) return NETSDK_ERR_NO_FRONT_REPLAY;
    if (int state = CheckLinkState()) return state;
    char part[128];
    std::snprintf(part, sizeof part, "\tPlayTimestampInsec = \"%d\"\tPlayParam=\"1\"", seconds);
    std::vector<char> doc(kReplayBufferTextSize);
    int n = BuildReplayStart(doc, "TIMELINE_REPLAY_CONTROL_MESSAGE", part);
    if (n < 0 || n >= static_cast<int>(doc.size())) return NETSDK_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_accountMutex);
        if (!m_replayBuffer) m_replayBuffer.reset(new unsigned char[kReplayBufferSize]());
        // Any non-empty name will do here: it lets ReplayControl pass its test for a started
        // replay.
        m_replayFileName = "test";
    }
    EnqueueAction(std::string(doc.data(), static_cast<size_t>(n)));
    return 0;
}

// Takes the locks one after another and never two at once. The answer is a snapshot, since a
// builder may add an entry right after its list was checked.
bool CPTZControlClass::HasQueuedCommand() {
    bool any = false;
    LockOnLink(kLockAux);
    any = !m_resetList.empty() || !m_auxPtzList.empty();
    UnlockOnLink(kLockAux);
    if (any) return true;
    LockOnLink(kLockAction);
    any = !m_ipcActionList.empty();
    UnlockOnLink(kLockAction);
    if (any) return true;
    LockOnLink(kLockPtz);
    any = !m_ptzCmdList.empty();
    UnlockOnLink(kLockPtz);
    return any;
}

// Sends the front entry of the first non-empty list and returns 1 when it went out, 0 when there
// was nothing to send and -1 on failure. No list lock is held during the send, so builders can go
// on queueing while the socket is slow.
int CPTZControlClass::SendQueuedCommand(int socket) {
    enum Kind { None, Reset, Action, Request, Ptz } kind = None;
    std::string entry;
    // Takes the front entry of one queue under its lock; the reset entry is only
    // copied: it stays queued until it went out.
    auto take = [&](std::list<std::string>& queue, const char* lock, Kind k, bool remove) {
        // Once an entry is chosen the later calls do nothing, so the order of the four calls is
        // the priority: reset, action, request, PTZ.
        if (kind != None) return;
        LockOnLink(lock);
        if (!queue.empty()) {
            entry = remove ? std::move(queue.front()) : queue.front();
            if (remove) queue.pop_front();
            kind = k;
        }
        UnlockOnLink(lock);
    };
    take(m_resetList, kLockAux, Reset, false);
    take(m_ipcActionList, kLockAction, Action, true);
    take(m_auxPtzList, kLockAux, Request, true);
    take(m_ptzCmdList, kLockPtz, Ptz, true);
    if (kind == None) return 0;

    std::string wire = entry;
    // The zeros go into a copy for the wire; the entry keeps its plain text for the events raised
    // below.
    if (kind == Action && entry.compare(0, 3, kControlDocPrefix) == 0) wire.append(4, '\0');
    const int length = static_cast<int>(wire.size());
    int sent = SendFrame(socket, wire.data(), length, kLinkIoTimeoutMs);
    // A partly sent frame also counts as failed. Entries of the other lists are already removed
    // and so are lost, while a reset is still queued and is tried again.
    if (sent != length) {
        RaiseMessage(NETSDK_EVENT_SEND_FAILED, entry.c_str());
        return -1;
    }
    if (kind == Reset) {
        LockOnLink(kLockAux);
        // SendMessage adds no reset while one is queued, so clearing the list removes just the one
        // that was sent.
        m_resetList.clear();
        UnlockOnLink(kLockAux);
    }
    RaiseMessage(NETSDK_EVENT_CMD_SENT, entry.c_str());
    return 1;
}

// ---- Request bodies made from API arguments ----

namespace {

// PTZ command words by type (type 25 has none).
struct PtzCommand {
    unsigned long type;
    const char* word;
};
constexpr PtzCommand kPtzCommands[] = {
    {11, "zoomtele"},
    {12, "zoomwide"},
    {13, "FocusNearAutoOff"},
    {14, "FocusFarAutoOff"},
    {15, "IrisOpenAutoOff"},
    {16, "IrisCloseAutoOff"},
    {17, "up"},
    {18, "down"},
    {19, "left"},
    {20, "right"},
    {21, "left_up"},
    {22, "right_up"},
    {23, "left_down"},
    {24, "right_down"},
    {26, "stop"},
};

// Returns null for a type missing from the table, such as 25, which BuildPtzMoveXml turns into an
// invalid command error.
const char* PtzWord(unsigned long type) {
    for (const auto& command : kPtzCommands)
        if (command.type == type) return command.word;
    return nullptr;
}

const char* PresetWord(unsigned long op) {
    switch (op) {
        case 39:
            return "callpreset";
        case 9:
            return "clearpreset";
        case 8:
            return "setpreset";
        default:
            return nullptr;
    }
}

}  // namespace

// The arguments come tilt first, but the text has pan first: type 17 with tilt 5 and pan 3 gives
// the word up, panspeed 3 and tiltspeed 5. On an error out is left unchanged.
int CPTZControlClass::BuildPtzMoveXml(unsigned long type, int tiltSpeed, int panSpeed, std::string& out) {
    const char* word = PtzWord(type);
    if (word == nullptr) return NETSDK_ERR_INVALID_COMMAND;
    char xml[160];
    std::snprintf(xml, sizeof xml,
                  "<xml>\n<cmd>%s</cmd><panspeed>%d</panspeed><tiltspeed>%d</tiltspeed></xml>", word,
                  panSpeed, tiltSpeed);
    out = xml;
    return 0;
}

int CPTZControlClass::BuildPtzPresetXml(unsigned long op, unsigned long preset, std::string& out) {
    const char* word = PresetWord(op);
    if (word == nullptr) return NETSDK_ERR_INVALID_COMMAND;
    // Presets 0 to 255 are accepted. The operation is checked first, so an unknown one is reported
    // even when the preset is also out of range.
    if (preset >= 256) return NETSDK_ERR_INVALID_PARAM;
    char xml[128];
    std::snprintf(xml, sizeof xml, "<xml>\n<cmd>%s</cmd><preset>%d</preset><flag>1</flag></xml>\n", word,
                  static_cast<int>(preset));
    out = xml;
    return 0;
}

std::string CPTZControlClass::BuildStorageBody(unsigned long type) {
    static const char* const kDevices[] = {"sd1", "sd2", "usb"};
    char body[64] = "";
    // Types 0, 1 and 2 index the device names; any other type gives an empty body, which the
    // caller has to recognize as no device.
    if (type < 3) std::snprintf(body, sizeof body, "<REQUEST_PARAM\nDevName=\"%s\" \n/>", kDevices[type]);
    return body;
}

std::string CPTZControlClass::BuildListAudioFilesBody(int page) {
    char body[160];
    std::snprintf(
        body, sizeof body,
        "<REQUEST_PARAM\n\tMediaType=\"OEMMP3\"\n\tMinSize=\"-1\"\n\tMaxSize=\"-1\"\n\tPage=\"%d\"\n/>",
        page);
    return body;
}

std::string CPTZControlClass::BuildPlayAudioFileBody(const char* fileName, int times) {
    // Built as a string: the name has no length limit of its own.
    std::string body = "<REQUEST_PARAM\nFileName=\"";
    // Escaped so that a quote or ampersand in the name cannot end the attribute early or break the
    // XML.
    netsdk::AppendXmlEscaped(body, fileName);
    body += "\"\nPlayTimes=\"" + std::to_string(times) + "\"\n/>";
    return body;
}
