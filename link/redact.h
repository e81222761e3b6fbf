// Removes secrets from message texts before they leave the link as event texts (the "sent"
// and "send failed" events hand whole messages to the application, and every other event
// text passes the same filter).
#pragma once

#include <string>
#include <string_view>

namespace netsdk {

// Attributes that carry a secret, by the names the section writers and the login request
// print them under: account and service passwords (UserConfig, ADSL, DDNS, G3, PPTP, FTP,
// SMTP, PlatformConfig, the login), the Wi-Fi keys (WEPEncrypt, WPAEncrypt) and the GB28181
// server and device passwords.
inline constexpr std::string_view kSecretAttributeNames[] = {"Password", "KeyValue", "hcPwd", "lcPwd"};

// Whether an attribute of this name is blanked: one of kSecretAttributeNames, or any name
// that contains "password" or "passwd" (any case).
bool IsSecretAttributeName(std::string_view name);

// The text with the value of every secret attribute replaced by "***". Everything else stays
// byte for byte.
std::string RedactSecrets(std::string_view text);

}  // namespace netsdk
