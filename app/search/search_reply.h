// Reading a search reply (a datagram on the search socket) into a device entry.
#pragma once

#include <cstddef>

#include "app/platform/netsdk_headers.h"

namespace searchreply {

// Fills entry (zeroed first) from the datagram's XML; true when the reply names a device: a
// non-empty SerialNumber and a DEVICE_TYPE element in a MESSAGE_BODY. Every text is cut to its
// field's width and terminated.
bool Parse(const char* data, size_t size, IPC_ENTRY_QE* entry);

}  // namespace searchreply
