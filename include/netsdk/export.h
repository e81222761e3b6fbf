/*
 * NETSDK_API marks the functions that libnetsdk.so exports; everything else in the library is
 * built hidden and stays internal.
 */
#ifndef NETSDK_INCLUDE_EXPORT_H
#define NETSDK_INCLUDE_EXPORT_H

#if defined(__GNUC__)
#define NETSDK_API __attribute__((visibility("default")))
#else
#define NETSDK_API
#endif

#endif
