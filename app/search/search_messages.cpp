/*
 * Builds the search channel's XML by joining fixed text and values, without an XML writer. The
 * envelope wraps a ready-made body as it stands, so escaping has to happen earlier, while the
 * body's attribute lines are written.
 */
#include "app/search/search_messages.h"

#include <QString>
#include <cstring>

namespace searchmsg {
namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
    " Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"";
constexpr char kHeadEnd[] = "\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n";
constexpr char kTail[] = "</MESSAGE_BODY>\n</XML_ZELKOR>";

// Reads value up to its first NUL or width bytes, whichever comes first.
void TextLine(QByteArray& out, const char* name, const char* value, size_t width) {
    out += name;
    out += "=\"";
    // Entity-escaped, so that a value cannot end the attribute or add markup.
    out += QString::fromUtf8(value, static_cast<qsizetype>(strnlen(value, width))).toHtmlEscaped().toUtf8();
    out += "\"\r\n";
}

template <size_t N>
void TextLine(QByteArray& out, const char* name, const char (&field)[N]) {
    // N is the array's full size, so a field without a terminator is still read only to its end.
    TextLine(out, name, field, N);
}

}  // namespace

QByteArray Message(int code, const QByteArray& body) {
    QByteArray out(kHead);
    out += QByteArray::number(code);
    out += kHeadEnd;
    // With code 1 and no body, the result has Msg_code="1" and an empty MESSAGE_BODY element.
    if (!body.isEmpty()) {
        out += body;
        out += '\n';
    }
    out += kTail;
    return out;
}

QByteArray ModifyBody(const QByteArray& serial, const DEV_LAN_CFG& lan) {
    QByteArray out = "<IPC_SERIALNUMBER\r\n";
    TextLine(out, "SerialNumber", serial.constData(), static_cast<size_t>(serial.size()));
    out += "/>\r\n<LANConfig\r\n";
    TextLine(out, "MacAddress", lan.MACAddress);
    // Written directly, because a decimal number holds nothing to escape.
    out += "DHCP=\"" + QByteArray::number(lan.dhcpEnable) + "\"\r\n";
    TextLine(out, "IPAddress", lan.IPAddress);
    TextLine(out, "Netmask", lan.netMask);
    TextLine(out, "Gateway", lan.gateWay);
    TextLine(out, "DNS1", lan.DNS1);
    TextLine(out, "DNS2", lan.DNS2);
    out += "/>\r\n";
    return out;
}

}  // namespace searchmsg
