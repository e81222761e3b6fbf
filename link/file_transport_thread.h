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

class CPTZControlClass;

// 64-bit on the wire, upper four bytes zero.
inline constexpr uint64_t FILE_TRANSFER_MAGIC = 0x31589518u;
inline constexpr char kFileTransportOk[] = "FILE TRANSPORT OK!";  // 18 bytes, no terminator
inline constexpr int kFileTransportOkLen = 18;
// Name of the session lock that guards the transfer state.
inline constexpr char kTransferLockName[] = "download_file_handle";
// Longest local path and remote name a transfer keeps (text[512]).
inline constexpr size_t kTransferPathMax = 511;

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

// A local file name that a device supplies must be a plain base name: not empty, not "."
// or "..", no '/' or '\\', no control characters.
bool IsPlainBaseName(std::string_view name);

// The base name of a device path: the part after the last '\\', then after the last '/'
// of what is left ("a\\b/c.jpg" gives "c.jpg"; a text ending in a separator gives "").
std::string_view TransferBaseName(std::string_view path);

// dir + "/" + the base name of remoteName into out. NETSDK_ERR_INVALID_PARAM (out left
// empty) when the base name is not a plain base name or the path would not fit
// kTransferPathMax characters (it is refused, never cut). 0 on success.
int MakeDownloadPath(const char* dir, const char* remoteName, std::string& out);

// Texts of the transfer: request bodies and event texts, each in one place. Names are
// escaped for XML attribute values; a name without '&', '<', '>' or '"' goes out unchanged.
std::string UploadRequestBody(unsigned long fileType, const std::string& localPath, uint32_t size);
std::string UploadRepeatBody(unsigned long fileType, const std::string& localPath);
std::string DownloadRequestBody(const std::string& remoteName);
std::string DownloadRepeatBody(const std::string& remoteName);
std::string DownloadResumeBody(const std::string& remoteName, uint32_t startPos);
// A 1022/1023 request (SYSTEM_CONTROL_MESSAGE, flag "0") around one of the bodies above, in
// the envelope's buffer form built in a 10240-byte buffer as every transfer request is. ""
// when it does not fit (only an overlong session id of the device can make it so).
std::string TransferRequestMessage(const char* code, const std::string& body, const std::string& sessionId);
// Results of the file thread (events 14 to 17) and of a socket that could not be made.
std::string UploadResultText(unsigned long fileType, const std::string& localPath);
std::string DownloadResultText(const std::string& remoteName, const std::string& localPath);
std::string UploadSocketFailureText(unsigned long fileType, const std::string& localPath);
std::string DownloadSocketFailureText(const std::string& remoteName, const std::string& localPath);
// Progress of the file thread (events 54 and 55).
std::string TransferProgressText(uint32_t done, uint32_t size, const std::string& localPath,
                                 const std::string& remoteName);
// Texts of link-mode transfers.
std::string UploadOpenFailureText(unsigned long fileType, const std::string& localPath);
std::string DownloadCreateFailureText(const std::string& remoteName, const std::string& localPath);
std::string LinkUploadResultText(unsigned long fileType, const std::string& localPath, int errorCode,
                                 const char* message);  // message null: success
std::string LinkDownloadResultText(const std::string& remoteName, const std::string& localPath, int errorCode,
                                   const char* message);
std::string LinkUploadProgressText(uint32_t done, uint32_t size, const std::string& localPath);
std::string LinkDownloadProgressText(uint32_t done, uint32_t size, const std::string& localPath,
                                     const std::string& remoteName);
std::string LinkDownloadGiveUpText(const std::string& remoteName, const std::string& localPath, uint32_t done,
                                   uint32_t size);
std::string LinkDownloadBadStartText(const std::string& remoteName, const std::string& localPath);
// MEDIA_DATA_MESSAGE documents of link-mode transfers: the text of an upload chunk header
// (its data follow the text's zero and three more bytes) and a stop document.
std::string LinkChunkText(uint32_t startPos, uint32_t dataLen);
std::string LinkStopDocument(const std::string& remoteName, int code);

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
