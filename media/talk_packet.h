// Talk audio nodes, the send list they wait in, and the talk packet header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

struct sockaddr_in;
class CThreadClass;

// One piece of outgoing talk audio, waiting in a send list.
struct TALK_SEND_NODE {
    int32_t length;       // bytes of data
    uint64_t timestamp;   // MonotonicMs() when the node was made
    uint16_t sequence;    // the stage's sequence counter
    int32_t frameNo;      // the stage's frame counter
    unsigned char* data;  // heap block of length + 2 bytes
};

// The send list of a talk stage: nodes appended at the back, taken from the front. The list
// owns its nodes: whoever removes one frees it with FreeTalkNode. Every access holds the
// stage's named lock "m_SendAudioBuffList".
using TalkSendList = std::list<TALK_SEND_NODE*>;

// Makes a node holding a copy of len bytes (len + 2 bytes allocated, the two spare bytes zero),
// timestamped with MonotonicMs(). Allocation is retried until it succeeds. A negative len or
// null data make an empty node.
TALK_SEND_NODE* MakeTalkNode(const void* data, int len, uint16_t sequence, int32_t frameNo);
// Frees a node's data and the node (null is ignored).
void FreeTalkNode(TALK_SEND_NODE* node);
// Takes the front node off the list (null when empty); the caller frees it.
TALK_SEND_NODE* PopTalkNode(TalkSendList& list);
// When the list holds more than trimAbove nodes, frees the oldest until keep remain.
// Returns the number freed.
int TrimTalkList(TalkSendList& list, size_t trimAbove = 20, size_t keep = 6);
// Frees every node and empties the list.
void ClearTalkList(TalkSendList& list);

constexpr uint32_t TALK_AUDIO_MAGIC = 0xEEBBAADDu;
constexpr int TALK_AUDIO_PORT = 12306;
constexpr int kTalkAudioHeaderSize = 12;
constexpr int kTalkPacketsPerPass = 40;
constexpr int kTalkSendTimeoutMs = 5000;

// Header in front of every talk audio payload (12 bytes, every field little-endian on the wire).
struct TALK_AUDIO_HEADER {
    uint32_t magic;       // TALK_AUDIO_MAGIC
    uint16_t audioType;   // audio type code of the payload
    uint16_t sampleRate;  // Hz
    uint16_t channels;
    uint16_t reserved;  // 0
};
static_assert(sizeof(TALK_AUDIO_HEADER) == kTalkAudioHeaderSize, "TALK_AUDIO_HEADER is 12 bytes");

// Writes the 12 header bytes (little-endian) at out; returns kTalkAudioHeaderSize.
// The three numbers are kept to their low 16 bits, as the wire fields hold.
int WriteTalkAudioHeader(unsigned char* out, int audioType, int sampleRate, int channels);

// Sends len bytes to `to` with sendto: before each datagram it waits until the socket is
// writable (core's WaitSocket, all waits within timeoutMs counted from the call; runner, when
// not null, ends the wait once it no longer runs), and it pauses 1 ms after each send, until
// all bytes are out. The bytes sent; 0 when len <= 0 or data is null; -1 for a negative
// socket; otherwise the wait's or the send's result when that is 0 or less.
int SendTalkBytes(int socket, const void* data, int len, const sockaddr_in& to, int timeoutMs,
                  const CThreadClass* runner);
