/*
 * Makes and frees the nodes that carry outgoing talk audio, keeps their list short, and writes and
 * sends packet bytes. A node is two heap blocks, itself and its data, so it has to go through
 * FreeTalkNode. The list functions take no lock of their own: the caller holds the stage's lock
 * around them. WriteTalkAudioHeader and SendTalkBytes know nothing of nodes and work on plain
 * bytes.
 */
#include "media/talk_packet.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/frame.h"
#include "core/thread_class.h"

void FreeTalkNode(TALK_SEND_NODE* node) {
    if (node == nullptr) return;
    std::free(node->data);
    delete node;
}

TALK_SEND_NODE* MakeTalkNode(const void* data, int len, uint16_t sequence, int32_t frameNo) {
    if (len < 0 || data == nullptr) len = 0;
    TALK_SEND_NODE* node = nullptr;
    while ((node = new (std::nothrow) TALK_SEND_NODE{}) == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The two spare bytes also keep the request above zero for an empty node; malloc(0) may return
    // null, which this loop would retry forever.
    const size_t size = static_cast<size_t>(len) + 2;
    while ((node->data = static_cast<unsigned char*>(std::malloc(size))) == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (len > 0) std::memcpy(node->data, data, static_cast<size_t>(len));
    node->data[len] = 0;
    node->data[len + 1] = 0;
    node->length = len;
    node->timestamp = MonotonicMs();
    node->sequence = sequence;
    node->frameNo = frameNo;
    return node;
}

TALK_SEND_NODE* PopTalkNode(TalkSendList& list) {
    if (list.empty()) return nullptr;
    TALK_SEND_NODE* node = list.front();
    list.pop_front();
    return node;
}

int TrimTalkList(TalkSendList& list, size_t trimAbove, size_t keep) {
    // With the defaults, 20 nodes are left alone, while 21 lose the 15 oldest and 6 remain.
    if (list.size() <= trimAbove) return 0;
    int dropped = 0;
    while (list.size() > keep) {
        FreeTalkNode(PopTalkNode(list));
        ++dropped;
    }
    return dropped;
}

void ClearTalkList(TalkSendList& list) {
    for (TALK_SEND_NODE* node : list) FreeTalkNode(node);
    list.clear();
}

namespace {
void PutLe16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
}  // namespace

int WriteTalkAudioHeader(unsigned char* out, int audioType, int sampleRate, int channels) {
    // The low half goes first, so the magic leaves as DD AA BB EE whatever the host's byte order;
    // a rate of 8000 (0x1F40) becomes 40 1F.
    PutLe16(out, TALK_AUDIO_MAGIC & 0xFFFF);
    PutLe16(out + 2, TALK_AUDIO_MAGIC >> 16);
    PutLe16(out + 4, static_cast<unsigned>(audioType) & 0xFFFF);
    PutLe16(out + 6, static_cast<unsigned>(sampleRate) & 0xFFFF);
    PutLe16(out + 8, static_cast<unsigned>(channels) & 0xFFFF);
    PutLe16(out + 10, 0);
    return kTalkAudioHeaderSize;
}

int SendTalkBytes(int socket, const void* data, int len, const sockaddr_in& to, int timeoutMs,
                  const CThreadClass* runner) {
    if (len <= 0 || data == nullptr) return 0;
    if (socket < 0) return -1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Taken once, so the waits of this call share one timeoutMs instead of each datagram getting a
    // fresh one.
    const uint64_t start = MonotonicMs();
    int sent = 0;
    while (sent < len) {
        const int ready = WaitSocket(1, socket, start, timeoutMs, runner);
        if (ready <= 0) return ready;
        const ssize_t n = ::sendto(socket, bytes + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n <= 0) return static_cast<int>(n);
        sent += static_cast<int>(n);
        ::usleep(1000);
    }
    return sent;
}
