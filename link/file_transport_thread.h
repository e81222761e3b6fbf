// The file-transfer thread of a device session and the second-connection channel it drives.
//
// A transfer of type 0 travels over its own TCP connection to the port the device names in
// its 1022/1023 reply: an 8-byte magic, a 4-byte little-endian length, the file bytes, and
// then the receiver's 18-byte acknowledgement "FILE TRANSPORT OK!". CFileTransportThread
// runs one such transfer per Start; the session (device_session_transfer.cpp) starts it when
// the device's answer arrives and keeps the object for later transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/thread_class.h"
#include "core/unique_fd.h"
#include "link/transfer_names.h"
#include "link/transfer_texts.h"

class CPTZControlClass;

// 64-bit on the wire, upper four bytes zero.
inline constexpr uint64_t FILE_TRANSFER_MAGIC = 0x31589518u;
inline constexpr char kFileTransportOk[] = "FILE TRANSPORT OK!";  // 18 bytes, no terminator
inline constexpr int kFileTransportOkLen = 18;
// Name of the session lock that guards the transfer state.
inline constexpr char kTransferLockName[] = "download_file_handle";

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

}  // namespace netsdk

class CFileTransportThread : public CThreadClass {
  public:
    explicit CFileTransportThread(CPTZControlClass* session);
    ~CFileTransportThread() override;

    int Run() override;

    // Every request, answer and stop of the session makes a new transfer id; a run works for
    // the id it was started with and publishes nothing (idle flag, port, counters) once the
    // session has moved on, so a run that is still winding down after a stop never disturbs
    // the next transfer.
    uint32_t NewTransfer() { return m_transferId.fetch_add(1) + 1; }
    uint32_t CurrentTransfer() const { return m_transferId.load(); }
    // Runs transfer id: nothing when a run for it is already active (it waits for the port),
    // else after any previous run has ended a new one starts. false when no thread could be
    // started.
    bool Launch(uint32_t id);

    void SetTimings(const netsdk::TransferTimings& t) { m_timings = t; }
    const netsdk::TransferTimings& Timings() const { return m_timings; }

    CPTZControlClass* m_session;

  private:
    struct Job;
    bool Current(const Job& job) const;
    void Finish(const Job& job);
    bool Publish(const Job& job, uint32_t done, uint32_t size);
    void Progress(const Job& job, uint32_t done, uint32_t size);
    void RaiseResult(const Job& job, bool ok);
    void RaiseSocketFailure(const Job& job);
    bool WaitForPort(const Job& job, uint16_t& port);
    bool Download(const Job& job, int sock);
    bool Upload(const Job& job, int sock);

    netsdk::TransferTimings m_timings;
    std::atomic<uint32_t> m_transferId{0};
    std::atomic<uint32_t> m_runId{0};
};
