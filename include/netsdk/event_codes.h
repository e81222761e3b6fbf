// Event codes that device links and transfers report through
// CPTZControlEventClass::OnMessage (and the device manager forwards to every
// message callback), with the texts the link composes for them. Plain C so the
// flat API header can include it.
#ifndef NETSDK_INCLUDE_EVENT_CODES_H
#define NETSDK_INCLUDE_EVENT_CODES_H

enum NETSDK_EVENT_CODE {
    NETSDK_EVENT_LOG = -1,              /* replay stream parameters recognised */
    NETSDK_EVENT_OFFLINE = 0,           /* never raised by the SDK; offline for the front end */
    NETSDK_EVENT_CONNECTED = 1,         /* TCP connection made */
    NETSDK_EVENT_CONNECT_FAILED = 2,    /* connect failed or timed out */
    NETSDK_EVENT_SOCKET_ERROR = 3,      /* socket set-up, send, select or receive failure */
    NETSDK_EVENT_LOGIN_OK = 4,          /* login accepted */
    NETSDK_EVENT_LOGIN_FAILED = 5,      /* login refused (flag other than -1), no answer, resend failed */
    NETSDK_EVENT_TALK_STARTED = 6,      /* CMD_RA_START accepted */
    NETSDK_EVENT_TALK_START_FAILED = 7, /* CMD_RA_START refused or unusable */
    NETSDK_EVENT_TALK_STOPPED = 8,      /* CMD_RA_STOP accepted */
    NETSDK_EVENT_TALK_STOP_FAILED = 9,  /* CMD_RA_STOP refused */
    NETSDK_EVENT_CMD_SENT = 10,         /* a queued message went out; PTZ reply with flag 0 */
    NETSDK_EVENT_CMD_FAILED = 11,       /* PTZ_CONTROL reply with a non-zero flag */
    NETSDK_EVENT_UPLOAD_DONE = 14,
    NETSDK_EVENT_UPLOAD_FAILED = 15,
    NETSDK_EVENT_DOWNLOAD_DONE = 16,
    NETSDK_EVENT_DOWNLOAD_FAILED = 17,
    NETSDK_EVENT_TRANSFER_NOTICE_OK = 18,    /* control reply 1024 with flag 0 */
    NETSDK_EVENT_TRANSFER_NOTICE_ERROR = 19, /* control reply 1024 with another flag */
    NETSDK_EVENT_SEND_FAILED = 20,           /* writing a queued message failed */
    NETSDK_EVENT_PTZ_REPLY = 21,             /* PTZ_CMD reply with a body */
    NETSDK_EVENT_PTZ_REPLY_EMPTY = 22,       /* PTZ_CMD reply without body */
    NETSDK_EVENT_ALARM_REPORT = 23,          /* raised by the device manager for alarm records */
    NETSDK_EVENT_AUTH_REJECTED = 31,         /* login refused with flag -1 */
    NETSDK_EVENT_LINK_EXIT = 32,             /* link loop ended */
    NETSDK_EVENT_RECONNECTING = 33,          /* session ended, reconnecting */
    NETSDK_EVENT_TALK_BUSY = 35,             /* CMD_RA_START refused with flag -1 */
    NETSDK_EVENT_TALK_PARAM_REJECTED = 36,   /* CMD_RA_START refused with flag -2 */
    NETSDK_EVENT_TALK_AUDIO_DISABLED = 37,   /* CMD_RA_START refused with flag -3 */
    NETSDK_EVENT_LOGIN_INFO = 50,            /* login reply carries MAXChannels */
    NETSDK_EVENT_CHANNEL_STATUS = 51,        /* every heartbeat reply */
    NETSDK_EVENT_REBOOT_LOGIN = 52,          /* first login after a reboot request */
    NETSDK_EVENT_RESET_LOGIN = 53,           /* first login after a reset request */
    NETSDK_EVENT_UPLOAD_PROGRESS = 54,
    NETSDK_EVENT_DOWNLOAD_PROGRESS = 55
};

/* Notify code of the live-view pulls, not a message-callback code. */
#define NETSDK_EVENT_STREAM_FAILED 10001

/* Event texts. "%s:%d" address texts are printed first where the text starts with %s. */
#define NETSDK_TEXT_CONNECTED "ipc[%s] connect socket OK!"
#define NETSDK_TEXT_CONNECT_FAILED "connect  ipc[%s:%d] error,error code =%d,sleep tick=%d"
#define NETSDK_TEXT_CREATE_SOCKET_FAILED "%s ERR %d: create socket failed!"
#define NETSDK_TEXT_RCVBUF_FAILED "%s ERR %d: set socket SO_RCVBUF option failed!"
#define NETSDK_TEXT_SNDBUF_FAILED "%s ERR %d: set socket SO_SNDBUF option failed!"
#define NETSDK_TEXT_REUSEADDR_FAILED "%s setsockopt SO_REUSEADDR, Err: %d"
#define NETSDK_TEXT_LINGER_FAILED "%s ERR %d: set socket SO_LINGER option failed!"
#define NETSDK_TEXT_NOSIGPIPE_FAILED "%s ERR %d: set socket SO_NOSIGPIPE option failed!"
#define NETSDK_TEXT_BIND_FAILED "%s ERR %d: bind socket failed!"
#define NETSDK_TEXT_USER_TIMEOUT_FAILED "%s ERR %d: set socket TCP_USER_TIMEOUT option failed!"
#define NETSDK_TEXT_IOCTL_FAILED "ipc[%s:%d] ioctlsocket error code =%d"
#define NETSDK_TEXT_AUTH_SEND_FAILED "%s send auth request failed, error code =%d"
#define NETSDK_TEXT_AUTH_RESEND_FAILED "%s: send auth request failed, error code =%d"
#define NETSDK_TEXT_AUTH_NO_ANSWER \
    "%s Not got auth response after 5 times resend,connection need to be reset!"
#define NETSDK_TEXT_KEEPALIVE_SEND_FAILED "%s: send get system time data failed, error code =%d"
#define NETSDK_TEXT_HEARTBEAT_SEND_FAILED "%s: send heartbeat data failed, error code =%d"
#define NETSDK_TEXT_SELECT_FAILED "%s: select failed, error code=%d"
#define NETSDK_TEXT_RECV_FAILED "%s: receive failed, connection closed, error code=%d"
#define NETSDK_TEXT_AUTH_REJECTED "%s: ERR %s: authentication failed, username or passwords errror!"
#define NETSDK_TEXT_AUTH_FAILED "%s: ERR %s: authentication failed, close link!"
#define NETSDK_TEXT_AUTH_OK "%s: OK: authentication OK!"
#define NETSDK_TEXT_REBOOT_LOGIN "login ok after reboot system!"
#define NETSDK_TEXT_RESET_LOGIN "login ok after reset work!"
#define NETSDK_TEXT_RECONNECTING "%s login thread reconnecting..."
#define NETSDK_TEXT_LINK_EXIT "%s login thread exit."
#define NETSDK_TEXT_PTZ_FAILED "%s: ERR %s: send PTZ control command failed!"
#define NETSDK_TEXT_ALL_CHANNELS_UP "11111111111111111111111111111111"
#define NETSDK_TEXT_TALK_STOPPED "%s Stop audio OK!"
#define NETSDK_TEXT_TALK_STOP_FAILED "%s Stop audio error,code=%s!"
#define NETSDK_TEXT_TALK_BUSY "%s StartAudio not allowed,for device is busy!"
#define NETSDK_TEXT_TALK_PARAM_REJECTED "%s StartAudio not allowed for audio param error!"
#define NETSDK_TEXT_TALK_AUDIO_DISABLED "%s StartAudio not allow for device's audio disabled!"
#define NETSDK_TEXT_TALK_PARAM_ERROR "%s: startaudio ERROR,get audio param error!"

#endif
