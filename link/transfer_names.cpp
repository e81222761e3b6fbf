// The local-name rules of file transfers.
#include "link/transfer_names.h"

#include <netsdk/result_codes.h>

namespace netsdk {

// Turns a device-supplied path into the local path of a download: TransferBaseName strips the
// directories, IsPlainBaseName judges what is left, and only then does MakeDownloadPath join it to
// the local directory.
bool IsPlainBaseName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Unsigned, because where char is signed a byte of 0x80 or above would be negative and fail
    // the c < 0x20 test.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string_view TransferBaseName(std::string_view path) {
    size_t back = path.rfind('\\');
    if (back != std::string_view::npos) path.remove_prefix(back + 1);
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return path;
}

int MakeDownloadPath(const char* dir, const char* remoteName, std::string& out) {
    out.clear();
    if (dir == nullptr || remoteName == nullptr) return NETSDK_ERR_INVALID_PARAM;
    std::string_view base = TransferBaseName(remoteName);
    if (!IsPlainBaseName(base)) return NETSDK_ERR_INVALID_PARAM;
    std::string path(dir);
    path += '/';
    path += base;
    // 511 characters still pass, 512 are refused.
    if (path.size() > kTransferPathMax) return NETSDK_ERR_INVALID_PARAM;
    out = std::move(path);
    return 0;
}

}  // namespace netsdk
