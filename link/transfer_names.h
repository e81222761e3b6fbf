// The local-name rules of file transfers: what a device-supplied name may be, and the local
// path a download is written to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest local path and remote name a transfer keeps (text[512]).
inline constexpr size_t kTransferPathMax = 511;

namespace netsdk {

// A local file name that a device supplies must be a plain base name: not empty, not "."
// or "..", no '/' or '\\', no control characters.
bool IsPlainBaseName(std::string_view name);

// The base name of a device path: the part after the last '\\', then after the last '/'
// of what is left ("a\\b/c.jpg" gives "c.jpg"; a text ending in a separator gives "").
std::string_view TransferBaseName(std::string_view path);

// dir + "/" + the base name of remoteName into out. NETSDK_ERR_INVALID_PARAM (out left
// empty) when the base name is not a plain base name or the path would not fit
// kTransferPathMax characters (it is refused, never cut). 0 on success.
int MakeDownloadPath(const char* dir, const char* remoteName, std::string& out);

}  // namespace netsdk
