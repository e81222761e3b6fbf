// Texts the front end sends on the LAN search channel: the UDP message envelope in the front
// end's form and the body of a network change.
#pragma once

#include <QByteArray>

#include "app/platform/netsdk_headers.h"

namespace searchmsg {

constexpr int kCodeSearch = 1;
constexpr int kCodeModifyNetwork = 2;
constexpr int kCodeReply = 3;
constexpr int kCodeRestore = 5;

// The message with Msg_code code; an empty body counts as none.
QByteArray Message(int code, const QByteArray& body);

// The network-change body: the serial number element and the LANConfig element (the ONVIF
// all-network switch is not sent). Values are entity-escaped.
QByteArray ModifyBody(const QByteArray& serial, const DEV_LAN_CFG& lan);

}  // namespace searchmsg
