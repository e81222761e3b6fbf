/*
 * Feeds arbitrary bytes to the SDK's readers and mostly drops the results, since running the code
 * is the purpose. Text entries copy the input into a zero-filled buffer. Socket entries write it
 * into one end of a local pair, end the stream and let the real receiver read the other end. Media
 * entries create a scheduler and an environment, close their media objects, then reclaim the
 * environment while the scheduler still exists.
 */
#include "fuzz/entries.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "core/frame.h"
#include "core/unique_fd.h"
#include "core/xml_reply.h"
#include "discovery/search_device.h"
#include "discovery/search_reply_entry.h"
#include "media/rtsp/framed_source.h"
#include "media/rtsp/media_session.h"
#include "media/rtsp/rtp_source.h"
#include "media/rtsp/rtsp_client.h"
#include "media/rtsp/usage_environment.h"
#include "tests/support/capture_sink.h"

namespace netsdk::fuzz {
namespace {

// The input as a zero-terminated text followed by the spare bytes a received frame has.
std::vector<char> Text(const uint8_t* data, size_t size) {
    // The zero fill supplies the terminator for readers that take no length. An empty input skips
    // the copy, as data may then be null.
    std::vector<char> text(size + NETSDK_FRAME_SPARE, '\0');
    if (size != 0) std::memcpy(text.data(), data, size);
    return text;
}

// Every reader of a received envelope, as the link applies them.
void ReadEnvelope(char* text, size_t capacity) {
    char type[NETSDK_HEADER_FIELD_SIZE], code[NETSDK_HEADER_FIELD_SIZE], flag[NETSDK_HEADER_FIELD_SIZE];
    // The capacity includes the spare bytes behind the text, not just the input's length.
    ParseMessageHeader(text, capacity, type, code, flag);
    char out[256];
    ParseIpcsStat(text, out, sizeof out);
    std::string session;
    ParseAuthSessionId(text, session);
    ParseAuthMaxChannels(text, out, sizeof out);
    ALARM_REPORT_RECORD* alarms = nullptr;
    // A positive count comes with an array that the caller owns and must release with delete[].
    if (ParseAlarmReport(text, &alarms) > 0) delete[] alarms;
    int port = 0, codec = 0, rate = 0, bits = 0, channels = 0, connection = 0;
    ParseTalkStartResponse(text, &port, &codec, &rate, &bits, &channels, &connection);
    auto param = std::make_unique<TRANS_STREAM_PARAM>();
    ParseTransParam(text, param.get());
    int zone, year, month, day, hour, minute, second;
    ParseDeviceTime(text, &zone, &year, &month, &day, &hour, &minute, &second);
}

// R is deduced from the parser's signature, so a call names just the parser. The record is zeroed
// by make_unique and kept on the heap because some are large: DEV_ALARM_CFG has 35688 bytes.
template <class R>
void Read(int32_t (*parse)(R*, const char*), const char* text) {
    auto record = std::make_unique<R>();
    parse(record.get(), text);
}

// Runs the scheduler until done is set or a bounded number of steps have passed.
void Spin(BasicTaskScheduler& sched, const bool& done) {
    // The step limit matters for input that never completes the answer: done then stays false and
    // the loop still ends after 64 steps.
    for (int i = 0; i < 64 && !done; ++i) sched.singleStep(1000);
}

}  // namespace

void FrameReader(const uint8_t* data, size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    UniqueFd reader(pair[0]), writer(pair[1]);
    int buffer = 1 << 20;
    setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Writing finishes before reading starts, in the same thread. A blocking send on a full buffer
    // would therefore wait forever; non-blocking, it fails and the rest of the input is dropped.
    fcntl(writer.get(), F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(writer.get(), data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // what does not fit in the socket buffers is left out
        sent += size_t(n);
    }
    // Without this close the reader would see no end of stream after the last byte, since the
    // writer would still be open.
    writer.reset();  // the peer closes after its bytes
    for (;;) {
        char* frame = nullptr;
        const int got = RecvFrame(reader.get(), &frame, 200);
        // The holder takes the frame before the result is examined, so it is freed on the break
        // and continue paths too.
        std::unique_ptr<char[]> holder(frame);
        if (got == NETSDK_ERR_SELECT || got == 0) break;
        // Other errors reject a single frame and reading goes on, so one input can exercise the
        // receiver's recovery as well as several good frames.
        if (got < 0 || frame == nullptr) continue;
        ReadEnvelope(frame, size_t(got) + NETSDK_FRAME_SPARE);
    }
}

// Bypasses the frame layer, so the input reaches the header reader without needing valid framing
// around it.
void Envelope(const uint8_t* data, size_t size) {
    std::vector<char> text = Text(data, size);
    ReadEnvelope(text.data(), text.size());
}

void Sections(const uint8_t* data, size_t size) {
    // One read-only buffer serves all the calls below, and each call gets its own new record.
    // Every parser thus meets the same text, including text meant for another section. A new
    // section parser needs a line here to be covered.
    const std::vector<char> buffer = Text(data, size);
    const char* text = buffer.data();
    Read(NetSdk_ParseNetworkConfig, text);
    Read(NetSdk_ParseLANConfig, text);
    Read(NetSdk_ParseWIFIConfig, text);
    Read(NetSdk_ParseADSLConfig, text);
    Read(NetSdk_ParseDDNSConfig, text);
    Read(NetSdk_ParseUPNPConfig, text);
    Read(NetSdk_ParseP2PConfig, text);
    Read(NetSdk_ParseVideo, text);
    Read(NetSdk_ParseVideoCapture, text);
    Read(NetSdk_ParseVideoEncode, text);
    Read(NetSdk_ParseJpegConfig, text);
    Read(NetSdk_ParseOverlay, text);
    Read(NetSdk_ParseMask, text);
    Read(NetSdk_ParseAudio, text);
    Read(NetSdk_ParseAudioCapture, text);
    Read(NetSdk_ParseAudioEncode, text);
    Read(NetSdk_ParseMediaConfig, text);
    Read(NetSdk_ParseMediaStreamConfig, text);
    Read(NetSdk_ParseFTPList, text);
    Read(NetSdk_ParseSMTPList, text);
    Read(NetSdk_ParseServerConfig, text);
    Read(NetSdk_ParseTimeConfig, text);
    Read(NetSdk_ParseUserConfig, text);
    Read(NetSdk_ParseSystemLogConfig, text);
    Read(NetSdk_ParseMiscConfig, text);
    Read(NetSdk_ParseSystemConfig, text);
    Read(NetSdk_ParsePTZConfig, text);
    Read(NetSdk_ParsePTZConfigBase, text);
    Read(NetSdk_ParseAdvanceConfig, text);
    Read(NetSdk_ParsePlatformConfig, text);
    Read(NetSdk_ParseGB28181Config, text);
    Read(NetSdk_ParseAlarmConfig, text);
    Read(NetSdk_ParseInputAlarm, text);
    Read(NetSdk_ParseAlarmChannel, text);
    Read(NetSdk_ParseMotionDetectAlarm, text);
    Read(NetSdk_ParseVideoLostAlarm, text);
    Read(NetSdk_ParseVideoCoverAlarm, text);
    Read(NetSdk_ParseStorageFullAlarm, text);
    Read(NetSdk_ParseRecordConfig, text);
}

void SearchReply(const uint8_t* data, size_t size) {
    // A datagram is at most kMaxDatagram bytes, followed by zeros as the receiver leaves it.
    if (size > size_t(CSearchDevice::kMaxDatagram)) size = CSearchDevice::kMaxDatagram;
    // The zeros left behind the copied bytes terminate the text, which requires kReplyBufferSize
    // to be larger than kMaxDatagram.
    char text[CSearchDevice::kReplyBufferSize] = {};
    std::memcpy(text, data, size);
    char type[CSearchDevice::kHeaderField], code[CSearchDevice::kHeaderField],
        flag[CSearchDevice::kHeaderField];
    CSearchDevice::ParseHeader(text, type, code, flag);
    // Both calls must use the same object, because the second is meant to meet the state left by
    // the first.
    auto search = std::make_unique<CSearchDevice>();
    search->ParseSearchReply(text, long(size));
    search->ParseSearchReply(text, long(size));  // a known device answering again
    IPC_ENTRY_QE entry;
    // This reader gets the raw input with its length instead of the terminated copy, so its own
    // handling of unterminated data is exercised. It clears the entry itself.
    search::FillEntryFromReply(data, size, &entry);
}

void RtspResponse(const uint8_t* data, size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    UniqueFd server(pair[1]);
    std::unique_ptr<BasicTaskScheduler> sched(BasicTaskScheduler::createNew(1000));
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
    // The client is given pair[0] as its socket, while this function keeps and closes just
    // pair[1].
    RTSPClient* client = RTSPClient::createNew(*env, "rtsp://127.0.0.1/live", 0, nullptr, 0, pair[0]);
    // A lambda without captures can use a static local but not an ordinary one. The flag outlives
    // the call, so it is reset for each input, and two simultaneous calls would share it.
    static bool done;
    done = false;
    client->sendDescribeCommand([](RTSPClient*, int, char* text) {
        // The handler owns the result text and must release it.
        delete[] text;
        done = true;
    });
    int buffer = 1 << 20;
    setsockopt(server.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    fcntl(server.get(), F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(server.get(), data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    // Ends the stream after the answer but keeps the other direction open, so the client can still
    // write to its socket.
    shutdown(server.get(), SHUT_WR);
    Spin(*sched, done);
    // The client was created on the environment, so it has to be closed before the environment is
    // reclaimed.
    Medium::close(client);
    env->reclaim();
}

void Sdp(const uint8_t* data, size_t size) {
    const std::vector<char> text = Text(data, size);
    std::unique_ptr<BasicTaskScheduler> sched(BasicTaskScheduler::createNew(1000));
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
    if (MediaSession* s = MediaSession::createNew(*env, text.data())) {
        // The getters are called for their work on the parsed attributes; their results are
        // discarded.
        for (const auto& sub : s->subsessions()) {
            (void)sub->videoFPS();
            (void)sub->fmtp_config();
            (void)sub->attrVal_str("sprop-parameter-sets");
        }
        Medium::close(s);
    }
    env->reclaim();
}

void RtpDepacketiser(const uint8_t* data, size_t size) {
    // The first byte picks the codec, so an empty input has nothing to run. A first byte of 5
    // gives 5 % 4 = 1, the H265 entry.
    if (size < 1) return;
    static const char* const kCodecs[] = {"H264/90000", "H265/90000", "MPEG4-GENERIC/16000", "PCMA/8000"};
    const std::string sdp = std::string("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 ") +
                            kCodecs[data[0] % 4] +
                            "\r\na=fmtp:96 mode=AAC-hbr;SizeLength=13;IndexLength=3;IndexDeltaLength=3\r\n";
    std::unique_ptr<BasicTaskScheduler> sched(BasicTaskScheduler::createNew(1000));
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
    MediaSession* s = MediaSession::createNew(*env, sdp.c_str());
    if (s != nullptr && !s->subsessions().empty() && s->subsessions()[0]->initiate()) {
        MediaSubsession& sub = *s->subsessions()[0];
        auto* sink = new CaptureSink(*env);
        sink->startPlaying(*sub.readSource(), nullptr, nullptr);
        // Each packet has a big-endian 16-bit length in front, cut to what is left. With size 10
        // and a length of 5 at i = 1, n is min(5, 7) = 5 and i becomes 8; there the two length
        // bytes end the input, n is 0 and i = 10 stops the loop. Even an empty packet advances i
        // by 2, so the loop always ends.
        for (size_t i = 1; i + 2 <= size;) {
            const size_t n = std::min<size_t>(size_t(data[i]) << 8 | data[i + 1], size - i - 2);
            sub.rtpSource()->handlePacket(data + i + 2, n);
            i += 2 + n;
        }
        for (int i = 0; i < 4; ++i) sched->singleStep(0);  // tasks that are due now
        // The sink plays from a source belonging to the session, so it is closed first.
        Medium::close(sink);
    }
    // Stands outside the block above so that a session without a usable subsession is closed too.
    if (s != nullptr) Medium::close(s);
    env->reclaim();
}

void TransferAnswer(const uint8_t* data, size_t size) {
    const std::vector<char> text = Text(data, size);
    char* body = nullptr;
    // The body is read and released only on success, when it is a new array owned by the caller.
    if (ExtractMessageBody(text.data(), &body) == 0) {
        uint16_t port = 0;
        int type = 0;
        uint64_t length = 0;
        ParseTransferPort(body, &port, &type, &length);
        delete[] body;
    }
    uint64_t start = 0;
    int dataLength = 0;
    // Works on the whole message, not the extracted body, so it also runs when no body was found.
    ParseTransferPos(text.data(), &start, &dataLength, 100);
}

}  // namespace netsdk::fuzz
