#include "media/talk_packet.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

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
    PutLe16(out, TALK_AUDIO_MAGIC & 0xFFFF);
    PutLe16(out + 2, TALK_AUDIO_MAGIC >> 16);
    PutLe16(out + 4, static_cast<unsigned>(audioType) & 0xFFFF);
    PutLe16(out + 6, static_cast<unsigned>(sampleRate) & 0xFFFF);
    PutLe16(out + 8, static_cast<unsigned>(channels) & 0xFFFF);
    PutLe16(out + 10, 0);
    return kTalkAudioHeaderSize;
}
