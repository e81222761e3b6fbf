// The front end's reading of a search reply into a device entry (IPC_ENTRY_QE), with libxml2.
#pragma once

#include <cstddef>

#include <netsdk/search_records.h>

namespace netsdk::search {

// Fills *entry (cleared first) from one received datagram. Every child of the root named
// MESSAGE_BODY is walked; its DEVICE_TYPE, IPC_SERIALNUMBER, LANConfig, UserConfig and
// MediaStreamConfig elements fill the entry in document order (a later element of the same
// name overwrites). Text attributes are taken when present and not empty (VERSION whenever
// present), cut to their fields; numbers are read whenever their element is present. The
// accounts are the Account children of UserConfig, at most 10. Neither the header nor the
// sender is examined.
// true when the entry is to be handed on: its serial number is not empty and a DEVICE_TYPE
// element was seen; false for anything else (including text that is no XML).
bool FillEntryFromReply(const void* data, size_t length, IPC_ENTRY_QE* entry);

// Hex text (two digits per byte) to the UTF-8 text it encodes, up to the first zero byte, into
// out (outSize bytes, always terminated, cut at a character boundary). A pair whose second
// character is no hex digit counts by its first digit; a trailing odd digit is ignored.
// false (and out empty) when the bytes are not valid UTF-8.
bool DecodeHexUtf8(const char* hex, char* out, size_t outSize);

}  // namespace netsdk::search
