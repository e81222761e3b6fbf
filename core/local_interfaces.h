// The local IPv4 interfaces as the kernel lists them (SIOCGIFCONF), shared by the LAN search
// and the multicast talk sender, which both send once per interface address.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

namespace netsdk {

// One local IPv4 interface (an address label such as "eth0:1" is an interface of its own).
struct LocalInterface {
    std::string name;
    in_addr address{};
    in_addr netmask{};    // zero when the kernel does not give it
    in_addr broadcast{};  // zero when the kernel does not give it
};

// True for the names that are never sent from: those beginning with "lo" (loopback and its
// labels), "stf", "gif", "dummy" or "vmnet".
bool IsSkippedInterfaceName(const char* name);

// The IPv4 interfaces in the kernel's order, without the skipped names. The list is asked for
// again with a larger area until the answer fits (up to 1 MiB of entries). A socket that
// cannot be made is reported on the error output (perror "socket"); then, and when the list
// cannot be read, the result is empty.
std::vector<LocalInterface> ListLocalInterfaces();

}  // namespace netsdk
