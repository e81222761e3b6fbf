// Event sink through which a device link (CPTZControlClass) reports to its owner
// (the device manager). Every call is made on the link's own thread, except the
// transfer events, which come from the file-transfer thread; a call blocks the
// link loop until it returns.
#pragma once

#include <cstdint>

#include <netsdk/stream_records.h>  // FRAME_INFO

#include "core/xml_reply.h"  // ALARM_REPORT_RECORD

class CPTZControlClass;

// The device session's event sink; CPTZControlEventClass is its protocol-side class name.
class CPTZControlEventClass {
  public:
    CPTZControlEventClass() = default;
    virtual ~CPTZControlEventClass() = default;

    // One event code (NETSDK_EVENT_, link/event_codes.h) with its text.
    virtual int OnMessage(CPTZControlClass* session, unsigned long code, const char* text) = 0;
    // Numeric Msg_code of a control or PTZ reply, a flag and the reply's body (or "").
    virtual int OnControlReply(CPTZControlClass* session, long code, unsigned long flag,
                               const char* body) = 0;
    // Msg_code and Msg_flag of a configuration or control reply and its body text.
    virtual int OnConfigReply(CPTZControlClass* session, int code, long flag, const char* text) = 0;
    // One alarm item of an ALARM_REPORT_MESSAGE.
    virtual int OnAlarmReport(CPTZControlClass* session, const ALARM_REPORT_RECORD* record) = 0;
    // NVR replay stream parameters (type 2, 3, 4) and frames (the packet's media type).
    virtual int OnStreamData(CPTZControlClass* session, long type, const void* data, long len,
                             FRAME_INFO* info) = 0;
    // Replies to replay control requests.
    virtual int OnReplayReply(CPTZControlClass* session, long code, long flag, const char* text) = 0;
    // No session calls it.
    virtual int OnOtherEvent(CPTZControlClass* session, long code, long flag, const char* text) = 0;

    // Stores the three keep-alive settings; nothing in the SDK calls it.
    void SetLinkSettings(uint64_t enabled, int64_t spare, uint64_t periodSec) {
        keepAliveEnabled = enabled;
        keepAliveSpare = spare;
        keepAlivePeriodSec = periodSec;
    }

    // When non-zero the link loop sends control 1048 every keepAlivePeriodSec seconds.
    uint64_t keepAliveEnabled = 0;
    uint64_t keepAlivePeriodSec = 60;
    int64_t keepAliveSpare = 10;  // stored with the other two; nothing reads it
};
