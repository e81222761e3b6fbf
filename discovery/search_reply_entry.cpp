/*
 * Builds a device entry from one search datagram, treated as untrusted-length text that is parsed
 * as XML. Data passes a length check, a cut at the first zero byte, the structure limits, a
 * conversion to UTF-8 and the parse; then each known element goes to its own reader. The readers
 * write straight into the caller's entry, so a false result can still leave it partly filled, and
 * the returned bool decides whether to use it. The hex decoder serves the device title and is also
 * exported.
 */
#include "discovery/search_reply_entry.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/gb2312.h"
#include "config/libxml2_read.h"
#include "config/section_io.h"
#include "core/text.h"
#include "core/xml_limits.h"

namespace netsdk::search {
namespace {

// xmlGetProp returns a fresh copy that must go back through xmlFree. Holding it in a unique_ptr
// releases it on every return path.
struct XmlFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
using Value = std::unique_ptr<xmlChar, XmlFree>;

// The type is tested first because text and comment nodes sit in the same sibling list as
// elements. The name comparison is case sensitive.
bool Named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// The attribute's value, or null when absent.
Value Attr(xmlNode* n, const char* name) {
    return Value(xmlGetProp(n, reinterpret_cast<const xmlChar*>(name)));
}
const char* Str(const Value& v) { return reinterpret_cast<const char*>(v.get()); }

// An absent or empty attribute leaves the field as it was: zero after the initial clear, or the
// text of an earlier element of the same name. Numbers behave differently: a second
// IPC_SERIALNUMBER without P2PID and P2PSTATUS keeps the first P2PID but sets p2pStatus back to 0.
template <size_t N>
void TextIfSet(xmlNode* n, const char* name, char (&field)[N]) {
    Value v = Attr(n, name);
    if (v && *Str(v)) CopyText(field, Str(v));
}
template <size_t N>
void TextIfPresent(xmlNode* n, const char* name, char (&field)[N]) {
    Value v = Attr(n, name);
    if (v) CopyText(field, Str(v));
}
// Numbers: the leading decimal integer, 0 when absent or without digits.
template <typename Convert>
auto Number(xmlNode* n, const char* name, Convert convert) {
    Value v = Attr(n, name);
    // The converter gets a pointer into v, which is freed on return, so it must give back a plain
    // number and keep no pointer.
    return convert(v ? Str(v) : nullptr);
}
int32_t Int(xmlNode* n, const char* name) { return Number(n, name, config::ToInt32); }
int16_t Int16(xmlNode* n, const char* name) { return Number(n, name, config::ToInt16); }
uint16_t Uint16(xmlNode* n, const char* name) { return Number(n, name, config::ToUint16); }
uint32_t Uint32(xmlNode* n, const char* name) { return Number(n, name, config::ToUint32); }

void ReadDeviceType(xmlNode* n, IPC_ENTRY_QE& e) {
    TextIfSet(n, "DeviceType", e.deviceType);
    Value osd = Attr(n, "OSD");
    if (osd && *Str(osd)) {
        // Decoding goes into a local buffer first, so hex that fails to decode, or decodes to
        // nothing, leaves e.title alone. The buffer has the title's size, so the text is already
        // cut at a character boundary before it is copied.
        char title[sizeof e.title];
        if (DecodeHexUtf8(Str(osd), title, sizeof title) && title[0]) CopyText(e.title, title);
    }
}

void ReadSerial(xmlNode* n, IPC_ENTRY_QE& e) {
    TextIfSet(n, "SerialNumber", e.ipc_sn);
    TextIfSet(n, "PLATFORMID", e.platform_id);
    TextIfSet(n, "P2PID", e.p2p_id);
    e.p2pStatus = Int(n, "P2PSTATUS");
    e.runnedtime = Int(n, "runtime");
    TextIfPresent(n, "VERSION", e.version);
    TextIfSet(n, "P2PNETCFGCODE", e.p2pNetCfgCode);
}

void ReadLan(xmlNode* n, DEV_LAN_CFG& lan) {
    TextIfSet(n, "IPAddress", lan.IPAddress);
    TextIfSet(n, "MacAddress", lan.MACAddress);
    TextIfSet(n, "Netmask", lan.netMask);
    TextIfSet(n, "Gateway", lan.gateWay);
    TextIfSet(n, "DNS1", lan.DNS1);
    TextIfSet(n, "DNS2", lan.DNS2);
    lan.dhcpEnable = Int16(n, "DHCP");
}

void ReadUsers(xmlNode* n, DEV_USER_CFG& users) {
    // The whole record is cleared here, so a second UserConfig replaces the accounts of the first
    // instead of adding to them.
    std::memset(&users, 0, sizeof users);
    // The count is tested before each new slot is taken, so the highest index used is
    // DEV_USER_MAX_ACCOUNTS - 1 and further accounts are ignored.
    for (xmlNode* c = n->children; c && users.count < DEV_USER_MAX_ACCOUNTS; c = c->next) {
        if (!Named(c, "Account")) continue;
        DEV_USER_ACCOUNT& a = users.accounts[users.count++];
        TextIfSet(c, "Username", a.userName);
        TextIfSet(c, "Password", a.password);
        TextIfSet(c, "Group", a.group.groupName);
        TextIfSet(c, "Status", a.status);
    }
}

void ReadStream(xmlNode* n, DEV_MEDIA_STREAM_CFG& s) {
    for (xmlNode* c = n->children; c; c = c->next) {
        if (!Named(c, "StreamAccess")) continue;
        s.ptzPort = Int(c, "PTZPort");
        s.videoPort = Int(c, "VideoPort");
        s.webPort = Int(c, "WEBPort");
        s.rtpoverrtsp = Int(c, "RTPOverRTSP");
        s.rtsp_auth = Int16(c, "Auth");
        s.onvif_auth = Int16(c, "OnvifAuth");
        // Rows follow the index in StreamMulticast; columns are the enable, address and port
        // attribute names, in the order the loop reads them.
        static const char* const kMulticast[2][3] = {
            {"Multicast0_enable", "Multicast0_IP", "Multicast0_port"},
            {"Multicast1_enable", "Multicast1_IP", "Multicast1_port"}};
        for (int i = 0; i < 2; ++i) {
            s.StreamMulticast[i].enable = Int16(c, kMulticast[i][0]);
            s.StreamMulticast[i].Ip = Uint32(c, kMulticast[i][1]);
            s.StreamMulticast[i].Port = Uint16(c, kMulticast[i][2]);
        }
        return;  // only the first StreamAccess
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool DecodeHexUtf8(const char* hex, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    if (!hex) return false;
    std::string bytes;
    size_t n = std::strlen(hex);
    // Comparing i + 1 with n keeps the second digit inside the text and also works for n = 0. With
    // "414", one pair is read and the last 4 is dropped.
    for (size_t i = 0; i + 1 < n; i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        // "41" gives 65, "4G" gives 4, and "G4" gives 0, which ends the text just as "00" does.
        int value = hi < 0 ? 0 : lo < 0 ? hi : hi * 16 + lo;
        if (value == 0) break;  // the text ends at the first zero byte
        bytes.push_back(static_cast<char>(value));
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t used = 0;
    bool full = false;
    for (size_t i = 0; i < bytes.size();) {
        size_t len = Utf8SequenceLength(p + i, bytes.size() - i);
        if (len == 0) {
            out[0] = '\0';
            return false;
        }
        // The strict comparison keeps one byte for the terminator. With outSize 4 and two 2-byte
        // characters, the first fits (0 + 2 < 4) and the second does not (2 + 2 < 4 fails). From
        // then on full stays set, so a later 1-byte character that would still fit is not joined
        // on after a gap.
        if (!full && used + len < outSize) {  // whole characters only
            std::memcpy(out + used, p + i, len);
            used += len;
        } else {
            full = true;  // the rest is still checked, but no longer copied
        }
        i += len;
    }
    out[used] = '\0';
    return true;
}

bool FillEntryFromReply(const void* data, size_t length, IPC_ENTRY_QE* entry) {
    if (!entry) return false;
    // Clearing comes before the input checks, so a rejected datagram leaves a zeroed entry and not
    // the caller's old data.
    std::memset(entry, 0, sizeof *entry);
    if (!data || length == 0 || length > 1u << 20) return false;
    // The text ends at its first zero byte, as for the SDK's own readers; the structure limits
    // come first so that no deep or huge tree is ever built.
    const std::string received(static_cast<const char*>(data),
                               strnlen(static_cast<const char*>(data), length));
    if (!WithinXmlLimits(received.c_str(), kSectionXmlLimits)) return false;
    // Raw GB2312 bytes are read in their UTF-8 form, and the text is read as the UTF-8 it then
    // is, whatever its declaration names.
    std::string converted;
    // The view may refer to either string, so both received and converted must stay alive and
    // unchanged until the parse is done.
    const std::string_view text = ReplyTextAsUtf8(received.c_str(), converted);
    const config::XmlDocPtr doc = config::ReadUtf8Document(text, XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA);
    if (!doc) return false;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return false;
    bool sawType = false;
    // The root's own name is not checked. The type flag and the entry live outside this loop, so
    // DEVICE_TYPE and the serial number may come from different MESSAGE_BODY elements.
    for (xmlNode* body = root->children; body; body = body->next) {
        if (!Named(body, "MESSAGE_BODY")) continue;
        for (xmlNode* n = body->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (Named(n, "DEVICE_TYPE")) {
                ReadDeviceType(n, *entry);
                sawType = true;
            } else if (Named(n, "IPC_SERIALNUMBER")) {
                ReadSerial(n, *entry);
            } else if (Named(n, "LANConfig")) {
                ReadLan(n, entry->lanCfg);
            } else if (Named(n, "UserConfig")) {
                ReadUsers(n, entry->userCfg);
            } else if (Named(n, "MediaStreamConfig")) {
                ReadStream(n, entry->streamCfg);
            }
        }
    }
    // A DEVICE_TYPE element counts even without attributes, while the serial number must have
    // text.
    return sawType && entry->ipc_sn[0] != '\0';
}

}  // namespace netsdk::search
