// Texts of the LAN search channel: the two printers of the UDP message (the SDK's and the
// front end's; they differ only by one blank at the start of two header lines) and the body
// elements. Every value printed from a record is read within its field's width and entity
// escaped, so a record without terminator or with markup in a text cannot break the message.
#pragma once

#include <string>

#include <netsdk/device_records.h>

namespace netsdk::search {

// UDP port the devices listen on, and the first local port of the SDK search thread.
constexpr unsigned short kDevicePort = 3001;
constexpr unsigned short kFirstSearchPort = 3002;

// Search codes (Msg_code).
constexpr int kCodeSearch = 1;
constexpr int kCodeModifyNetwork = 2;
constexpr int kCodeReply = 3;
constexpr int kCodeRestore = 5;

// Size of the SDK's message area: a message must be shorter than this.
constexpr size_t kSdkMessageArea = 10240;

// The SDK form. body null: no body (nothing between the body tags); an empty body gives an
// empty line between them. The body is XML and goes out as given.
std::string SdkSearchMessage(int code, const char* body);
// The front end's form. A null or empty body counts as no body.
std::string FrontEndSearchMessage(int code, const char* body);

// "<IPC_SERIALNUMBER\r\nSerialNumber=\"...\"\r\n/>\r\n"
std::string SerialNumberElement(const char* serial, size_t fieldSize);
// The LANConfig element of a network change (without the ALLNET switch).
std::string LanConfigElement(const DEV_LAN_CFG& lan);
// The MediaStreamConfig / StreamAccess element of a network change.
std::string StreamAccessElement(const DEV_MEDIA_STREAM_CFG& stream);
// The UserConfig element with the record's first count accounts (count clamped to 0..10).
std::string UserConfigElement(const DEV_USER_CFG& users);

}  // namespace netsdk::search
