#include "app/search/search_reply.h"

#include <QString>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/platform/string_utils.h"
#include "app/platform/xml_reader.h"

namespace searchreply {
namespace {

// Room for any attribute the reply handler reads (the hex title is the longest: two digits for
// each of the title's bytes).
constexpr size_t kValueRoom = 2 * sizeof(IPC_ENTRY_QE::title) + 2;

// Writes text into a fixed field, cut to the field's width between two characters. The whole
// field is written: every byte after the terminator is zero, so that two entries of the same
// reply compare equal byte for byte.
template <size_t N>
void Store(const char* text, size_t length, char (&field)[N]) {
    const size_t n = strutil::Utf8CutLength(text, length, N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, text, n);
}

// An attribute's value with room for the field and the rest of a character cut at its end.
template <size_t N>
struct Value {
    char text[N + 4] = {};
    bool present = false;
    Value(const XmlNode& e, const char* name) : present(e.attribute(name, text, sizeof text)) {}
    size_t length() const { return std::strlen(text); }
};

// Copies a present, non-empty text attribute into a fixed field.
template <size_t N>
void Text(const XmlNode& e, const char* name, char (&field)[N]) {
    const Value<N> v(e, name);
    if (v.present && v.text[0] != '\0') Store(v.text, v.length(), field);
}

// The leading decimal number of an attribute, 0 when it is absent or has none.
long Number(const XmlNode& e, const char* name) {
    char value[64];
    if (!e.attribute(name, value, sizeof value)) return 0;
    long v = std::strtol(value, nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return v;
}

void DeviceType(const XmlNode& e, IPC_ENTRY_QE* entry) {
    Text(e, "DeviceType", entry->deviceType);
    char hex[kValueRoom];
    if (e.attribute("OSD", hex, sizeof hex) && hex[0] != '\0') {
        // The title travels as hex text of its UTF-8 bytes.
        std::optional<QString> title = strutil::domHexString(QString::fromLatin1(hex));
        if (title && !title->isEmpty()) {
            const QByteArray bytes = title->toUtf8();
            Store(bytes.constData(), static_cast<size_t>(bytes.size()), entry->title);
        }
    }
}

void SerialNumber(const XmlNode& e, IPC_ENTRY_QE* entry) {
    Text(e, "SerialNumber", entry->ipc_sn);
    Text(e, "PLATFORMID", entry->platform_id);
    Text(e, "P2PID", entry->p2p_id);
    entry->p2pStatus = static_cast<int32_t>(Number(e, "P2PSTATUS"));
    entry->runnedtime = static_cast<int32_t>(Number(e, "runtime"));
    const Value<sizeof entry->version> version(e, "VERSION");
    if (version.present) Store(version.text, version.length(), entry->version);
    Text(e, "P2PNETCFGCODE", entry->p2pNetCfgCode);
}

void LanConfig(const XmlNode& e, DEV_LAN_CFG* lan) {
    Text(e, "IPAddress", lan->IPAddress);
    Text(e, "MacAddress", lan->MACAddress);
    Text(e, "Netmask", lan->netMask);
    Text(e, "Gateway", lan->gateWay);
    Text(e, "DNS1", lan->DNS1);
    Text(e, "DNS2", lan->DNS2);
    lan->dhcpEnable = static_cast<int16_t>(Number(e, "DHCP"));
}

void UserConfig(const XmlNode& e, DEV_USER_CFG* users) {
    // The record holds DEV_USER_MAX_ACCOUNTS accounts; further children are not kept.
    int count = e.childCount();
    users->count = count < DEV_USER_MAX_ACCOUNTS ? count : DEV_USER_MAX_ACCOUNTS;
    int i = 0;
    for (XmlNode c = e.firstChild(); c.valid() && i < DEV_USER_MAX_ACCOUNTS; c = c.next(), ++i) {
        if (!c.nameIs("Account")) continue;
        DEV_USER_ACCOUNT& a = users->accounts[i];
        Text(c, "Username", a.userName);
        Text(c, "Password", a.password);
        Text(c, "Group", a.group.groupName);
        Text(c, "Status", a.status);
    }
}

void MediaStreamConfig(const XmlNode& e, DEV_MEDIA_STREAM_CFG* stream) {
    XmlNode s = e.child("StreamAccess");
    if (!s.valid()) return;
    stream->ptzPort = static_cast<int32_t>(Number(s, "PTZPort"));
    stream->videoPort = static_cast<int32_t>(Number(s, "VideoPort"));
    stream->webPort = static_cast<int32_t>(Number(s, "WEBPort"));
    stream->rtpoverrtsp = static_cast<int32_t>(Number(s, "RTPOverRTSP"));
    stream->rtsp_auth = static_cast<int16_t>(Number(s, "Auth"));
    stream->onvif_auth = static_cast<int16_t>(Number(s, "OnvifAuth"));
    static const char* const kNames[2][3] = {{"Multicast0_enable", "Multicast0_IP", "Multicast0_port"},
                                             {"Multicast1_enable", "Multicast1_IP", "Multicast1_port"}};
    for (int i = 0; i < 2; ++i) {
        stream->StreamMulticast[i].enable = static_cast<int16_t>(Number(s, kNames[i][0]));
        stream->StreamMulticast[i].Ip = static_cast<uint32_t>(Number(s, kNames[i][1]));
        stream->StreamMulticast[i].Port = static_cast<uint16_t>(Number(s, kNames[i][2]));
    }
}

}  // namespace

bool Parse(const char* data, size_t size, IPC_ENTRY_QE* entry) {
    if (!entry) return false;
    std::memset(entry, 0, sizeof *entry);
    std::unique_ptr<XmlDocument> doc = XmlDocument::Parse(data, size);
    if (!doc) return false;
    XmlNode root = doc->root();
    if (!root.valid() || !root.firstChild().valid()) return false;
    bool sawType = false;
    for (XmlNode body = root.firstChild(); body.valid(); body = body.next()) {
        if (!body.nameIs("MESSAGE_BODY")) continue;
        for (XmlNode e = body.firstChild(); e.valid(); e = e.next()) {
            if (!e.isElement()) continue;
            const std::string_view name = e.name();
            if (name == "DEVICE_TYPE") {
                DeviceType(e, entry);
                sawType = true;
            } else if (name == "IPC_SERIALNUMBER") {
                SerialNumber(e, entry);
            } else if (name == "LANConfig") {
                LanConfig(e, &entry->lanCfg);
            } else if (name == "UserConfig") {
                UserConfig(e, &entry->userCfg);
            } else if (name == "MediaStreamConfig") {
                MediaStreamConfig(e, &entry->streamCfg);
            }
        }
    }
    return sawType && entry->ipc_sn[0] != '\0';
}

}  // namespace searchreply
