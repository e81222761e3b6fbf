// Removes account secrets from message texts before they leave the link as event
// texts (the "sent" and "send failed" events hand whole messages to the application).
#pragma once

#include <string>
#include <string_view>

namespace netsdk {

// The text with the value of every attribute whose name contains "password" or
// "passwd" (any case) replaced by "***". Everything else stays byte for byte.
std::string RedactPasswords(std::string_view text);

}  // namespace netsdk
