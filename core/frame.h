// The frame of the TCP device link: magic, payload length, payload (integers little-endian),
// and the socket wait and frame send/receive that the link's session uses.
#pragma once

#include <cstdint>

class CThreadClass;

#ifndef NETSDK_ERR_SELECT
#define NETSDK_ERR_SELECT (-1234567)
#endif

// On the wire the bytes 58 91 58 51.
constexpr uint32_t NETSDK_FRAME_MAGIC = 0x51589158u;
// Largest payload a receiver accepts (0xF00000).
constexpr int32_t NETSDK_FRAME_MAX_LENGTH = 15728640;
// Zero bytes that follow every received text. TinyXML steps over a whole UTF-8 sequence once it
// sees its lead byte, so a lead byte of a four-byte sequence just before the end takes it three
// bytes past it: with four zero bytes it still lands on a zero.
constexpr int NETSDK_TEXT_TERMINATOR = 4;
// Spare bytes behind every received payload, all zero (the terminator and room for the header
// reader's repair).
constexpr int NETSDK_FRAME_SPARE = 20;
static_assert(NETSDK_FRAME_SPARE >= NETSDK_TEXT_TERMINATOR, "a received frame is a terminated text");

struct NETSDK_FRAME_HEADER {
    uint32_t magic;  // NETSDK_FRAME_MAGIC, little-endian
    int32_t length;  // payload bytes that follow, little-endian
};
static_assert(sizeof(NETSDK_FRAME_HEADER) == 8, "frame header is 8 bytes on the wire");

// Every failure return of the three functions below leaves its cause in errno: the error of the
// failing call (poll, send, recv, or the socket's pending error), 0 when the peer closed the
// connection in order, ETIMEDOUT when the time limit passed, EINTR when runner stopped.
//
// Waits (poll, slices of 300 ms) until sock is writable (forWrite != 0) or readable.
// startMs is a MonotonicMs reading; limitMs the limit since then (-1 = none).
// 1 ready; 0 the limit passed, or runner (when not null) no longer runs;
// NETSDK_ERR_SELECT when poll fails or reports the socket in error or hung up without data.
int WaitSocket(int forWrite, int sock, uint64_t startMs, int limitMs, const CThreadClass* runner);

// Sends one frame (header, then payload) within timeoutMs in total. Returns the payload bytes
// sent (= length); 0 time limit or runner stopped, or length <= 0 (header only sent), or send
// gave 0; -1 the header did not go out whole or send failed; NETSDK_ERR_SELECT the wait failed.
// Never raises SIGPIPE.
int SendFrame(int sock, const void* data, int length, int timeoutMs, const CThreadClass* runner = nullptr);

// Receives one frame within timeoutMs in total, skipping any bytes before the magic.
// Returns the payload length (> 0) with *out = new char[length + NETSDK_FRAME_SPARE], the spare
// bytes all zero (so the payload is a terminated text); the caller releases it with delete[].
// 0 time limit or runner stopped; -4 length field <= 0; -5 length field > 15728640;
// NETSDK_ERR_SELECT the wait failed, the peer closed or recv failed.
// *out is null unless an array was allocated; when a payload read fails after the
// allocation the array stays in *out for the caller to release.
int RecvFrame(int sock, char** out, int timeoutMs, const CThreadClass* runner = nullptr);
