// The SDK's public headers, in the one place the front end includes them from: the flat API,
// the section API with its records, the LAN search records and the stream records.
#pragma once

#include <netsdk/netsdk.h>
#include <netsdk/search_records.h>
