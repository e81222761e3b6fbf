// The file-transfer thread of a device session and the second-connection channel it drives.
//
// A transfer of type 0 travels over its own TCP connection to the port the device names in
// its 1022/1023 reply: an 8-byte magic, a 4-byte little-endian length, the file bytes, and
// then the receiver's 18-byte acknowledgement "FILE TRANSPORT OK!". CFileTransportThread
// runs one such transfer per Start; the session's transfer part (SessionTransfer) starts it
// when the device's answer arrives and keeps the object for later transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/thread_class.h"
#include "link/transfer_names.h"
#include "link/transfer_texts.h"

// 64-bit on the wire, upper four bytes zero.
inline constexpr uint64_t FILE_TRANSFER_MAGIC = 0x31589518u;
inline constexpr char kFileTransportOk[] = "FILE TRANSPORT OK!";  // 18 bytes, no terminator
inline constexpr int kFileTransportOkLen = 18;

struct FILE_TRANSFER_HEADER {
    uint64_t magic;   // FILE_TRANSFER_MAGIC
    uint32_t length;  // file bytes that follow
} __attribute__((packed));
static_assert(sizeof(FILE_TRANSFER_HEADER) == 12, "file-transfer header is 12 bytes on the wire");

namespace netsdk {

// Time limits of the second connection. The defaults are the device protocol's; tests
// shorten them to exercise stalls without long waits.
struct TransferTimings {
    int connectMs = 10000;     // whole non-blocking connect
    int idleMs = 12000;        // no progress for this long ends the transfer (12 one-second waits)
    int sliceMs = 100;         // one wait slice; a stop request is seen within one slice
    int uploadPauseMs = 10;    // pause after every uploaded block
    int lingerMs = 1000;       // after the acknowledgement went out (10 x 100 ms)
    int portRequestMs = 5000;  // the request is repeated this often while no port is known
    // Watchdogs of link-mode transfers (UploadStep).
    int linkStartMs = 5000;           // a download not yet (re)requested is re-requested
    int linkStallMs = 10000;          // a download without activity is re-requested
    int linkReRequestGapMs = 10000;   // a gap re-request at most this often
    int linkUploadSilenceMs = 60000;  // an upload that sent no chunk for this long fails
};

// What one run of the file thread works on, copied from the transfer when the run begins.
struct TransferJob {
    uint32_t id = 0;  // the transfer the run works for
    bool upload = false;
    unsigned long fileType = 0;
    std::string localPath;
    std::string remoteName;
    TransferTimings timings;
};

// The file thread's view of the transfer it runs (the session's SessionTransfer). Every
// transfer has an id; a run works for the id it was started with, and a call for an id that
// is no longer current changes nothing, so a run still winding down after a stop never
// disturbs the next transfer.
class TransferRunState {
  public:
    virtual ~TransferRunState() = default;
    virtual uint32_t CurrentTransfer() const = 0;
    // Copies transfer id into job and zeroes its counters; false when id is not the current,
    // running transfer.
    virtual bool BeginRun(uint32_t id, TransferJob& job) = 0;
    // The port of the device's answer; 0 while none came.
    virtual uint16_t Port() const = 0;
    // Publishes bytes done and file size of transfer id; false when it is no longer current.
    virtual bool Publish(uint32_t id, uint32_t done, uint32_t size) = 0;
    // Transfer id ended: idle, port 0 (nothing when it is no longer current).
    virtual void FinishRun(uint32_t id) = 0;
    // The device's address (dotted text or host name).
    virtual std::string DeviceAddress() const = 0;
    // Queues a 1022 / 1023 request (Msg_code code) around body on the link's action queue.
    virtual void QueueRepeatRequest(const char* code, const std::string& body) = 0;
};

// Raises one event (code, text) of the message callback.
using TransferEventFn = std::function<int(unsigned long code, const char* text)>;

}  // namespace netsdk

class CFileTransportThread : public CThreadClass {
  public:
    CFileTransportThread(netsdk::TransferRunState& state, netsdk::TransferEventFn raise);
    ~CFileTransportThread() override;

    int Run() override;

    // Runs transfer id: nothing when a run for it is already active (it waits for the port),
    // else after any previous run has ended a new one starts. false when no thread could be
    // started.
    bool Launch(uint32_t id);

  private:
    using Job = netsdk::TransferJob;
    bool Current(const Job& job) const;
    void Progress(const Job& job, uint32_t done, uint32_t size);
    void RaiseResult(const Job& job, bool ok);
    void RaiseSocketFailure(const Job& job);
    bool WaitForPort(const Job& job, uint16_t& port);
    bool Download(const Job& job, int sock);
    bool Upload(const Job& job, int sock);

    netsdk::TransferRunState& m_state;
    netsdk::TransferEventFn m_raise;
    std::atomic<uint32_t> m_runId{0};
};
