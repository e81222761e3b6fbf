#include "core/local_interfaces.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/debug_log.h"
#include "core/unique_fd.h"

namespace netsdk {

namespace {

constexpr size_t kFirstArea = 512;
constexpr size_t kLargestArea = size_t(1) << 20;

in_addr AddressOf(const sockaddr& sa) {
    sockaddr_in sin{};
    std::memcpy(&sin, &sa, sizeof sin);
    return sin.sin_addr;
}

// Asks the kernel for one address of the named interface (SIOCGIFNETMASK, SIOCGIFBRDADDR);
// zero when it has none.
in_addr QueryAddress(int sock, unsigned long request, const char* name) {
    ifreq req{};
    std::memcpy(req.ifr_name, name, std::strlen(name));
    if (::ioctl(sock, request, &req) != 0) return in_addr{};
    return AddressOf(req.ifr_addr);
}

}  // namespace

bool IsSkippedInterfaceName(const char* name) {
    static const char* const kSkipped[] = {"lo", "stf", "gif", "dummy", "vmnet"};
    for (const char* prefix : kSkipped)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

std::vector<LocalInterface> ListLocalInterfaces() {
    std::vector<LocalInterface> out;
    UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        // No interfaces can be listed (out of descriptors, say): the caller finds none. The
        // application's error output is not the library's, so only the debug log hears of it.
        DebugLog("local interfaces: socket: %s", std::strerror(errno));
        return out;
    }
    // The kernel fills only what fits: an answer that leaves no room for one more entry may
    // have been cut, so it is asked for again with twice the area.
    std::vector<char> area(kFirstArea);
    ifconf conf{};
    for (;;) {
        conf.ifc_len = static_cast<int>(area.size());
        conf.ifc_buf = area.data();
        if (::ioctl(sock.get(), SIOCGIFCONF, &conf) != 0) return out;
        if (static_cast<size_t>(conf.ifc_len) + sizeof(ifreq) <= area.size() || area.size() >= kLargestArea)
            break;
        area.resize(area.size() * 2);
    }
    const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
        ifreq req;
        std::memcpy(&req, area.data() + i * sizeof(ifreq), sizeof req);
        char name[IFNAMSIZ + 1] = {};
        std::memcpy(name, req.ifr_name, IFNAMSIZ);
        if (req.ifr_addr.sa_family != AF_INET || IsSkippedInterfaceName(name)) continue;
        LocalInterface info;
        info.name = name;
        info.address = AddressOf(req.ifr_addr);
        info.netmask = QueryAddress(sock.get(), SIOCGIFNETMASK, name);
        info.broadcast = QueryAddress(sock.get(), SIOCGIFBRDADDR, name);
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace netsdk
