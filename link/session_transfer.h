// The file transfer of one device session: its state and lock, the upload and download
// requests, the device's 1022/1023 answers, the link-mode transfer (MEDIA_DATA_MESSAGE chunks on
// the link itself), stop, progress and state. The second-connection transfer runs on the
// CFileTransportThread this part owns. The session (CPTZControlClass) forwards its transfer
// operations here and lends it the few things of its link a transfer needs (TransferLink).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "link/file_transport_thread.h"

namespace netsdk {

// What a transfer uses of its device session's link.
class TransferLink {
  public:
    virtual ~TransferLink() = default;
    // Raises one event of the message callback; -1 without a sink.
    virtual int RaiseMessage(unsigned long code, const char* text) = 0;
    virtual std::string SessionId() const = 0;
    virtual std::string DeviceAddress() const = 0;
    // 0 no connection, 1 TCP connected, 2 logged in.
    virtual int LinkState() const = 0;
    virtual bool TalkActive() const = 0;
    // Appends a complete message to the action / request queue and wakes the link loop.
    virtual void QueueAction(std::string message) = 0;
    virtual void QueueRequest(std::string message) = 0;
    // Writes one frame on the link socket within the link's send limit; true when all went out.
    virtual bool SendOnLink(int socket, const void* data, int length) = 0;
};

}  // namespace netsdk

// Locking: the transfer state (paths, direction, mode, times, the open file, the timings) is
// changed under m_mutex, the session's "download_file_handle" lock; the idle flag, port and
// counters are atomics that queries read without it. No event is raised and nothing is sent
// or queued while it is held.
class SessionTransfer final : public netsdk::TransferRunState {
  public:
    explicit SessionTransfer(std::unique_ptr<netsdk::TransferLink> link);
    ~SessionTransfer() override;

    SessionTransfer(const SessionTransfer&) = delete;
    SessionTransfer& operator=(const SessionTransfer&) = delete;

    // ---- Requests and queries (the caller's thread); 0 or NETSDK_ERR_ ----
    int UploadFile(unsigned long fileType, const char* path);
    int DownloadFile(unsigned long type, const char* remoteName, const char* localPath);
    // Percent 0..100 / 0 running; 101 idle; NETSDK_ERR_TRANSFER_TYPE for the other direction.
    int GetTransferProgress(unsigned long upload);
    int GetTransferState(unsigned long upload);
    // Stops the running transfer: (0, 1) stop, (-1, -2) forced stop; b names the stop
    // document's direction (0 and -2 download, others upload).
    int ControlDownload(int a, long b);
    // Ends a link-mode transfer and raises its result event.
    int ReportTransferResult(int errorCode, const char* message);

    // ---- The link thread ----
    // One link-mode transfer step per loop cycle; true when it did something.
    bool UploadStep(int socket, char* work, int workSize);
    // Control replies 1022 / 1023.
    int OnTransferReply(long code, long flag, const char* body);
    // Control reply 1024: event 18 (flag 0) or 19 with the notice text.
    int OnTransferNotice(long flag);
    // Every MEDIA_DATA_MESSAGE (notes activity; Msg_code 2 is a download chunk).
    // frameLength is the payload length; data follow the text's zero and 3 bytes.
    void OnMediaDataMessage(long code, const char* text, int frameLength, int socket);
    // Stops the file thread (CThreadClass::Stop semantics) when it exists; a link-mode
    // transfer, which cannot outlive the link, ends as failed.
    void StopFileThread(int timeoutMs);
    // Stops and deletes the file thread, closes the open file, removes a temporary file.
    void Release();

    bool IsIdle() const { return m_idle.load() != 0; }
    // Start position of a chunk whose document names none.
    uint64_t DefaultStartPos() const;
    // The text the 1024 events carry (empty unless set).
    void SetNoticeText(std::string text);
    // Limits of the second connection and the link-mode watchdogs (tests shorten them).
    void SetTimings(const netsdk::TransferTimings& timings);
    netsdk::TransferTimings Timings() const;

    // ---- netsdk::TransferRunState (the file thread) ----
    uint32_t CurrentTransfer() const override { return m_transferId.load(); }
    bool BeginRun(uint32_t id, netsdk::TransferJob& job) override;
    uint16_t Port() const override { return m_port.load(); }
    bool Publish(uint32_t id, uint32_t done, uint32_t size) override;
    void FinishRun(uint32_t id) override;
    std::string DeviceAddress() const override;
    void QueueRepeatRequest(const char* code, const std::string& body) override;

  private:
    // The transfer state that changes under m_mutex.
    struct Fields {
        int direction = 0;  // 1 upload, 0 download
        std::string localPath;
        std::string remoteName;
        unsigned long fileType = 0;
        int mode = 0;  // Type of the device's answer: 0 second connection
        uint64_t startMs = 0;
        uint64_t activityMs = 0;
        uint64_t lastChunkMs = 0;
        uint64_t defaultStart = 0;
        int linkDownloadStarted = 0;
        uint32_t lastRequestPos = 0;
        uint64_t lastReRequestMs = 0;
    };
    // One consistent copy of the transfer state, taken under m_mutex.
    struct Snapshot : Fields {
        bool idle = true;
        bool fileOpen = false;
        uint32_t id = 0;
        uint32_t done = 0;
        uint32_t size = 0;
    };
    // What a 1022 / 1023 answer names.
    struct Answer {
        bool readable = false;
        uint16_t port = 0;
        int mode = 0;
        uint64_t length = 0;
    };
    // A link-mode download chunk: its position, its length and where its data lie.
    struct Chunk {
        uint64_t start = 0;
        int dataLen = 0;
        int64_t carried = 0;  // bytes the frame holds behind the text's zero and 3 bytes
        const char* data = nullptr;
    };

    Snapshot Snap() const;
    Snapshot SnapLocked() const;
    // The running transfer's direction, or -1 when idle.
    int RunningDirection() const;
    // 0, or the busy code of the running transfer.
    int BusyCode() const;
    // The part of a new request that uploads and downloads share (under m_mutex).
    void BeginRequestLocked(int direction, unsigned long fileType, const char* localPath,
                            const char* remoteName);
    void CloseFileLocked();
    // Whether transfer id still runs: a stop (and a new request) in the meantime makes the link
    // thread's view of the old one stale, and it must not end what came after.
    bool IsCurrent(uint32_t id) const;

    // The device's answers.
    void OnUploadAnswer(const Snapshot& s, long flag, const Answer& answer);
    void OnDownloadAnswer(const Snapshot& s, long flag, const Answer& answer);
    // Type 0: the file thread moves the file (size: the download's announced length).
    void LaunchSecondConnection(bool upload, uint16_t port, const uint64_t* size);
    void OpenLinkUpload(const Answer& answer);
    void CreateLinkDownload(const Answer& answer);
    void MarkRefusedLinkTransfer();
    // Ends the request as failed: stop, idle, and the failure event. special selects the
    // text of a file that could not be opened (upload) or created (download).
    void FailRequest(bool upload, bool special);

    // Link-mode upload.
    bool UploadWatchdogs(const Snapshot& s, const netsdk::TransferTimings& t, uint64_t now);
    void SendUploadChunks(const Snapshot& s, uint64_t stepStart, int socket, char* work, int workSize);
    // false when it ended the upload.
    bool SendUploadChunk(const Snapshot& s, int socket, char* work, int workSize, uint32_t done,
                         uint32_t size);
    void SendUploadEnd(uint32_t id, int socket, uint32_t done);
    // Ends the upload as failed, unless it was stopped meanwhile.
    void FailUpload(uint32_t id, int code, const char* why);

    // Link-mode download.
    bool DownloadWatchdogs(const Snapshot& s, const netsdk::TransferTimings& t, uint64_t now, int socket);
    // Re-requests a link-mode download from what it has: the stop document, then a 1023
    // request resuming at that position, both straight on the link socket; event 55.
    void ReRequest(int socket);
    bool ParseChunk(const char* text, int frameLength, uint64_t defaultStart, Chunk& chunk) const;
    void CompleteLinkDownload(const Snapshot& s, int socket);
    void OnChunkForOpenFile(const Snapshot& s, const Chunk& chunk, int socket);
    void WriteChunk(const Snapshot& s, const Chunk& chunk, int socket);
    void OnChunkWithoutFile(const Snapshot& s, const Chunk& chunk, int socket);
    // Ends the download as failed with text why, unless it was stopped meanwhile.
    void FailLinkDownload(const Snapshot& s, int socket, const std::string& why);
    // Sends one document directly on the link socket ("\n\r\n" control documents travel with
    // four zero bytes behind their text).
    bool SendDocument(int socket, const std::string& text, bool withZeros);

    std::unique_ptr<netsdk::TransferLink> m_link;
    mutable std::mutex m_mutex;  // "download_file_handle"

    // The file thread, made by the first request and kept for later transfers.
    std::unique_ptr<CFileTransportThread> m_thread;  // m_mutex
    // Every request, answer and stop makes a new transfer id.
    std::atomic<uint32_t> m_transferId{0};
    netsdk::TransferTimings m_timings;  // m_mutex

    Fields m_state;  // m_mutex
    std::atomic<uint16_t> m_port{0};
    std::atomic<int> m_idle{1};
    std::atomic<uint32_t> m_fileSize{0};
    std::atomic<uint32_t> m_done{0};
    // Link mode: the open file and, for a download, its temporary path (local path + ".tmp").
    FILE* m_file = nullptr;
    std::string m_tempPath;
    std::atomic<int> m_result{0};  // -3 once a link-mode download failed
    std::string m_noticeText;      // m_mutex
};
