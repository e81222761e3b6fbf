// The file transfer of a device session: requests, the device's answers, the link-mode steps
// and the stop. The second-connection transfer itself is file_transport_thread.cpp.
#include "link/session_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <netsdk/event_codes.h>
#include <netsdk/result_codes.h>

#include "core/thread_class.h"
#include "core/xml_reply.h"

namespace {

constexpr int kChunkSize = 163840;       // link-mode upload chunk (0x28000)
constexpr int kChunksPerStep = 5;        // at most per link-loop pass
constexpr uint64_t kStepBudgetMs = 200;  // and only while the pass used less than this

// The size of a file that can be uploaded: a regular file whose length fits the signed 32-bit
// number it travels as.
bool UploadableSize(const char* path, uint32_t& size) {
    // Opening the file first also proves that it can be read, and fstat then describes that same
    // open file. A length of 2147483647 still passes, one byte more does not.
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    struct stat st {};
    bool usable = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX;
    std::fclose(f);
    if (usable) size = static_cast<uint32_t>(st.st_size);
    return usable;
}

}  // namespace

SessionTransfer::SessionTransfer(std::unique_ptr<netsdk::TransferLink> link) : m_link(std::move(link)) {}

// Release ends the file thread while the members still exist; the thread calls back into this
// object and into m_link until its run is over.
SessionTransfer::~SessionTransfer() { Release(); }

// ---------------------------------------------------------------- state

SessionTransfer::Snapshot SessionTransfer::Snap() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SnapLocked();
}

// The caller holds m_mutex. Snap takes that lock itself, and std::mutex is not recursive, so code
// already inside the lock has to use this one.
SessionTransfer::Snapshot SessionTransfer::SnapLocked() const {
    Snapshot s;
    // The cast makes this an assignment to the base part alone; the values kept outside m_state
    // are added below. The file handle goes out only as a flag, because it can be closed as soon
    // as the lock is dropped.
    static_cast<Fields&>(s) = m_state;
    s.idle = m_idle.load() != 0;
    s.fileOpen = m_file != nullptr;
    s.id = m_transferId.load();
    s.done = m_done.load();
    s.size = m_fileSize.load();
    return s;
}

int SessionTransfer::RunningDirection() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.load() ? -1 : m_state.direction;
}

int SessionTransfer::BusyCode() const {
    const int running = RunningDirection();
    if (running < 0) return 0;
    return running == 1 ? NETSDK_ERR_UPLOAD_BUSY : NETSDK_ERR_DOWNLOAD_BUSY;
}

// Steps that worked from a snapshot ask this before they report, since a callback or another
// thread may have stopped the transfer in between. A new request or a stop changes the id, and
// Release removes the thread; either makes the answer false.
bool SessionTransfer::IsCurrent(uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_idle.load() && m_thread && m_transferId.load() == id;
}

void SessionTransfer::CloseFileLocked() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

uint64_t SessionTransfer::DefaultStartPos() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.defaultStart;
}

void SessionTransfer::SetTimings(const netsdk::TransferTimings& timings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timings = timings;
}

netsdk::TransferTimings SessionTransfer::Timings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timings;
}

// ---------------------------------------------------------------- requests

void SessionTransfer::BeginRequestLocked(int direction, unsigned long fileType, const char* localPath,
                                         const char* remoteName) {
    // Made under the lock: the link thread's loop end looks at it under the same lock.
    if (!m_thread)
        m_thread = std::make_unique<CFileTransportThread>(
            *this, [this](unsigned long code, const char* text) { return m_link->RaiseMessage(code, text); });
    // The new id disowns whatever still works for the former transfer: its Publish and FinishRun
    // calls no longer match and change nothing.
    m_transferId.fetch_add(1);
    m_done.store(0);
    m_state.fileType = fileType;
    m_state.localPath = localPath;
    m_state.remoteName = remoteName;
    m_state.direction = direction;
    m_state.mode = 0;
    m_port.store(0);
    // A -3 left by a failed link download would make OnChunkWithoutFile ignore the new transfer's
    // chunks.
    m_result.store(0);
    m_state.linkDownloadStarted = 0;
    m_state.startMs = m_state.activityMs = MonotonicMs();
}

int SessionTransfer::UploadFile(unsigned long fileType, const char* path) {
    if (path == nullptr || std::strlen(path) > kTransferPathMax) return NETSDK_ERR_FILE_OPEN;
    if (int busy = BusyCode()) return busy;
    uint32_t size = 0;
    if (!UploadableSize(path, size)) return NETSDK_ERR_FILE_OPEN;

    std::string request = netsdk::TransferRequestMessage(
        "1022", netsdk::UploadRequestBody(fileType, path, size), m_link->SessionId());
    if (request.empty()) return NETSDK_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        BeginRequestLocked(1, fileType, path, "");
        m_fileSize.store(size);
        m_state.lastChunkMs = m_state.startMs;
        // Cleared last: m_idle is also read without the lock, and a reader that sees a running
        // transfer should find its fields filled in.
        m_idle.store(0);
    }
    // The transfer is marked running before the request is queued, because OnUploadAnswer drops an
    // acceptance that finds the session idle. The other order could lose a quick reply.
    m_link->QueueRequest(std::move(request));
    return 0;
}

int SessionTransfer::DownloadFile(unsigned long type, const char* remoteName, const char* localPath) {
    if (remoteName == nullptr || localPath == nullptr || remoteName[0] == '\0' || localPath[0] == '\0' ||
        std::strlen(remoteName) > kTransferPathMax || std::strlen(localPath) > kTransferPathMax)
        return NETSDK_ERR_INVALID_PARAM;
    const int state = m_link->LinkState();
    if (state <= 0) return NETSDK_ERR_NOT_CONNECTED;
    if (state == 1) return NETSDK_ERR_NOT_LOGGED_IN;
    if (int busy = BusyCode()) return busy;
    if (m_link->TalkActive()) return NETSDK_ERR_TALK_RUNNING;

    std::string request =
        netsdk::TransferRequestMessage("1023", netsdk::DownloadRequestBody(remoteName), m_link->SessionId());
    if (request.empty()) return NETSDK_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        BeginRequestLocked(0, type, localPath, remoteName);
        m_fileSize.store(0);
        m_state.defaultStart = 0;
        m_state.lastRequestPos = 0;
        m_state.lastReRequestMs = 0;
        m_tempPath.clear();
        m_idle.store(0);
    }
    m_link->QueueAction(std::move(request));
    return 0;
}

// ---------------------------------------------------------------- queries

int SessionTransfer::GetTransferProgress(unsigned long upload) {
    const int direction = RunningDirection();
    if (direction < 0) return 101;
    if ((upload ? 1 : 0) != direction) return NETSDK_ERR_TRANSFER_TYPE;
    const uint64_t size = m_fileSize.load();
    if (size == 0) return 0;
    // The product needs 64 bits: 50000000 bytes times 100 is 5000000000, more than 32 bits hold.
    // 1000 of 3000 bytes gives 33. Size and count are read one after the other and may come from
    // different moments, hence the cap at 100.
    const uint64_t pct = static_cast<uint64_t>(m_done.load()) * 100 / size;
    return pct > 100 ? 100 : static_cast<int>(pct);
}

int SessionTransfer::GetTransferState(unsigned long upload) {
    const int direction = RunningDirection();
    if (direction < 0) return 101;
    if ((upload ? 1 : 0) != direction) return NETSDK_ERR_TRANSFER_TYPE;
    return 0;
}

// ---------------------------------------------------------------- stop and end

int SessionTransfer::ControlDownload(int a, long b) {
    // -1 in either argument, or -2 in b, pushes the stop through even when idle. Otherwise an idle
    // session returns here, which keeps the second stop of FailUpload and FailLinkDownload, made
    // through ReportTransferResult, from sending another stop document.
    const bool forced = a == -1 || b == -1 || b == -2;
    if (!forced && m_idle.load()) return NETSDK_ERR_NO_TRANSFER;

    std::string remote;
    std::string tmpToRemove;
    bool linkMode;
    CFileTransportThread* thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.store(1);
        // A running second-connection transfer is told to stop and ends by itself within one
        // wait slice; it raises its own result. Not waiting here keeps a stop from blocking on
        // a callback of that thread that is itself waiting for this caller.
        thread = m_thread.get();
        // With a new id the stopped run can no longer publish counts or mark a later transfer
        // idle, and WaitForPort leaves its loop because Current turns false.
        if (thread) m_transferId.fetch_add(1);
        linkMode = m_state.mode != 0;
        remote = m_state.remoteName;
        CloseFileLocked();
        // A stopped link-mode download leaves no temporary file behind.
        if (m_state.direction == 0 && !m_tempPath.empty()) tmpToRemove = m_tempPath;
        m_tempPath.clear();
        m_port.store(0);
        m_fileSize.store(0);
        m_done.store(0);
        m_state.startMs = m_state.activityMs = m_state.lastChunkMs = 0;
        m_state.linkDownloadStarted = 0;
    }
    // Called outside the lock, because the running thread needs m_mutex for Publish and FinishRun
    // before it can end.
    if (thread) thread->Stop(0);
    if (!tmpToRemove.empty()) ::unlink(tmpToRemove.c_str());
    // A second-connection transfer sends no stop document unless the arguments demand one. The
    // last value depends on b: 0 and -2 give 2, while 1 and -1 give 1, so a failed link download
    // (b is 0) sends 2 and a failed link upload (b is 1) sends 1.
    if (linkMode || (a == -1 && (b == -1 || b == -2)))
        m_link->QueueAction(netsdk::LinkStopDocument(remote, (b == 0 || b == -2) ? 2 : 1));
    return 0;
}

int SessionTransfer::ReportTransferResult(int errorCode, const char* message) {
    Snapshot s;
    std::string tmp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CloseFileLocked();
        s = SnapLocked();
        // Taking the path over hides it from ControlDownload, which would otherwise delete the
        // file; from here on this method alone renames or removes it.
        tmp.swap(m_tempPath);
    }
    if (errorCode != 0) ControlDownload(0, s.direction);
    // Idle comes before the event, so the application's callback may start the next transfer from
    // inside it.
    m_idle.store(1);
    m_port.store(0);

    if (s.direction == 1) {
        std::string text = netsdk::LinkUploadResultText(s.fileType, s.localPath, errorCode,
                                                        errorCode == 0 ? nullptr : message);
        m_link->RaiseMessage(errorCode == 0 ? NETSDK_EVENT_UPLOAD_DONE : NETSDK_EVENT_UPLOAD_FAILED,
                             text.c_str());
        return 0;
    }
    // Success needs the temporary file under its final name. If there is no temporary file or the
    // rename fails, an errorCode of 0 turns into -1 and the failed event goes out.
    const bool ok = errorCode == 0 && !tmp.empty() && std::rename(tmp.c_str(), s.localPath.c_str()) == 0;
    if (!ok) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        if (errorCode == 0) errorCode = -1;
    }
    std::string text = netsdk::LinkDownloadResultText(s.remoteName, s.localPath, errorCode,
                                                      ok ? nullptr : (message ? message : ""));
    m_link->RaiseMessage(ok ? NETSDK_EVENT_DOWNLOAD_DONE : NETSDK_EVENT_DOWNLOAD_FAILED, text.c_str());
    return 0;
}

// ---------------------------------------------------------------- the device's answers

int SessionTransfer::OnTransferReply(long code, long flag, const char* body) {
    if (body == nullptr) body = "";
    const Snapshot s = Snap();
    // While a link-mode download runs, the answers to its own re-requests are not news.
    if (!s.idle && s.direction == 0 && s.mode != 0 && s.linkDownloadStarted) return 0;

    Answer answer;
    answer.readable = ParseTransferPort(body, &answer.port, &answer.mode, &answer.length) == 0;
    if (code == NETSDK_CTRL_FILE_UPLOAD)
        OnUploadAnswer(s, flag, answer);
    else
        OnDownloadAnswer(s, flag, answer);
    return 0;
}

void SessionTransfer::OnUploadAnswer(const Snapshot& s, long flag, const Answer& answer) {
    // A refusal or an answer for the other direction's request does not end a download.
    if (!s.idle && s.direction != 1) return;
    // Tested before idle, so a refusal raises the failed event even when the transfer has already
    // ended; an acceptance for an ended transfer is dropped.
    if (flag != 0) {
        FailRequest(true, false);
        return;
    }
    if (s.idle) return;
    if (!answer.readable) {
        FailRequest(true, false);
        return;
    }
    if (answer.mode == 0)
        LaunchSecondConnection(true, answer.port, nullptr);
    else
        OpenLinkUpload(answer);
}

void SessionTransfer::OnDownloadAnswer(const Snapshot& s, long flag, const Answer& answer) {
    if (flag == -3)
        MarkRefusedLinkTransfer();
    else if (!s.idle && s.direction != 0)
        return;
    if (flag != 0) {
        FailRequest(false, false);
        return;
    }
    if (s.idle) return;
    // A link-mode file size is the completeness check of the download: it must be a real
    // 32-bit size. A second-connection download takes its length from the stream.
    if (!answer.readable || (answer.mode != 0 && answer.length > UINT32_MAX)) {
        FailRequest(false, false);
        return;
    }
    if (answer.mode == 0)
        LaunchSecondConnection(false, answer.port, &answer.length);
    else
        CreateLinkDownload(answer);
}

void SessionTransfer::MarkRefusedLinkTransfer() {
    // The device refuses a link-mode transfer: it is marked as one so that the stop
    // document goes out, and then fails like every refusal.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.startMs = m_state.activityMs = MonotonicMs();
    // ControlDownload returns early for an idle session and sends the document only for a mode
    // other than 0. Running and mode 1 meet both conditions when FailRequest calls it next.
    m_idle.store(0);
    m_state.mode = 1;
}

void SessionTransfer::LaunchSecondConnection(bool upload, uint16_t port, const uint64_t* size) {
    uint32_t id;
    CFileTransportThread* thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.mode = 0;
        if (size) m_fileSize.store(static_cast<uint32_t>(*size));
        m_done.store(0);
        id = m_transferId.load();
        thread = m_thread.get();
        m_port.store(port);
    }
    // Called without the lock, since Launch may wait for an earlier run, and that run needs
    // m_mutex to finish. A repeated answer starts nothing new: Launch returns true while a run for
    // the same id is active.
    if (!thread || !thread->Launch(id)) FailRequest(upload, false);
}

void SessionTransfer::OpenLinkUpload(const Answer& answer) {
    bool opened;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.mode = answer.mode;
        // Count and file position restart together: chunks are read in sequence, so the number
        // sent has to match where the reopened file stands.
        m_done.store(0);
        m_port.store(answer.port);
        CloseFileLocked();
        m_file = std::fopen(m_state.localPath.c_str(), "rb");
        opened = m_file != nullptr;
        m_state.lastChunkMs = m_state.activityMs = MonotonicMs();
    }
    if (!opened) FailRequest(true, true);
}

void SessionTransfer::CreateLinkDownload(const Answer& answer) {
    bool created;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.mode = answer.mode;
        m_port.store(answer.port);
        // The cast loses nothing, as OnDownloadAnswer has refused lengths above 4294967295 for
        // link mode.
        m_fileSize.store(static_cast<uint32_t>(answer.length));
        m_done.store(0);
        CloseFileLocked();
        if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
        m_tempPath = m_state.localPath + ".tmp";
        m_file = std::fopen(m_tempPath.c_str(), "wb+");
        created = m_file != nullptr;
        if (!created) m_tempPath.clear();
        m_state.activityMs = MonotonicMs();
    }
    if (!created) FailRequest(false, true);
}

void SessionTransfer::FailRequest(bool upload, bool special) {
    // Taken first for the event text. The special flag picks the text for a local file that could
    // not be opened or created; otherwise the general failure text is used.
    const Snapshot s = Snap();
    ControlDownload(0, upload ? 1 : 0);
    m_idle.store(1);
    m_port.store(0);
    std::string text = upload ? (special ? netsdk::UploadOpenFailureText(s.fileType, s.localPath)
                                         : netsdk::UploadResultText(s.fileType, s.localPath))
                              : (special ? netsdk::DownloadCreateFailureText(s.remoteName, s.localPath)
                                         : netsdk::DownloadResultText(s.remoteName, s.localPath));
    m_link->RaiseMessage(upload ? NETSDK_EVENT_UPLOAD_FAILED : NETSDK_EVENT_DOWNLOAD_FAILED, text.c_str());
}

int SessionTransfer::OnTransferNotice(long flag) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = m_noticeText;
    }
    return m_link->RaiseMessage(
        flag == 0 ? NETSDK_EVENT_TRANSFER_NOTICE_OK : NETSDK_EVENT_TRANSFER_NOTICE_ERROR, text.c_str());
}

void SessionTransfer::SetNoticeText(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noticeText = std::move(text);
}

// ---------------------------------------------------------------- link mode: the step

bool SessionTransfer::SendDocument(int socket, const std::string& text, bool withZeros) {
    std::string data = text;
    if (withZeros) data.append(4, '\0');
    return m_link->SendOnLink(socket, data.data(), static_cast<int>(data.size()));
}

// Serves both directions, despite its name: a download gets its watchdogs, an upload its watchdogs
// and then its chunks. Mode 0 is left alone, because that transfer either has no answer yet or
// belongs to the file thread. The result is true when an open upload or a re-request took this
// pass.
bool SessionTransfer::UploadStep(int socket, char* work, int workSize) {
    if (m_idle.load()) return false;
    const Snapshot s = Snap();
    if (s.mode == 0) return false;
    const netsdk::TransferTimings t = Timings();
    // Read after the snapshot: the watchdogs subtract the snapshot's times as unsigned numbers,
    // and a clock value older than those would wrap to an enormous age.
    const uint64_t now = MonotonicMs();

    if (s.direction == 0) return DownloadWatchdogs(s, t, now, socket);
    if (!s.fileOpen) return false;
    if (UploadWatchdogs(s, t, now)) return true;
    SendUploadChunks(s, now, socket, work, workSize);
    return true;
}

bool SessionTransfer::DownloadWatchdogs(const Snapshot& s, const netsdk::TransferTimings& t, uint64_t now,
                                        int socket) {
    // Like every request, a re-request waits until the link is logged in (again).
    if (m_link->LinkState() < 2) return false;
    // The start test works once, as ReRequest sets linkDownloadStarted; from then on just the time
    // since the last activity counts. With the default limits, a request made at 0 ms is repeated
    // on the first pass after 5000 ms, and later after more than 10000 ms without a message.
    if ((!s.linkDownloadStarted && now - s.startMs > static_cast<uint64_t>(t.linkStartMs)) ||
        now - s.activityMs > static_cast<uint64_t>(t.linkStallMs)) {
        ReRequest(socket);
        return true;
    }
    return false;
}

bool SessionTransfer::UploadWatchdogs(const Snapshot& s, const netsdk::TransferTimings& t, uint64_t now) {
    // The upload's link went down and this is a new one: the device has lost the upload, so
    // continuing at the old position would hand it chunks of nothing it knows.
    if (m_link->LinkState() < 2) {
        if (IsCurrent(s.id)) ReportTransferResult(-1, "send buffer error!");
        return true;
    }
    // With the default limit and the last chunk read at 10000 ms, a pass at 70000 ms still goes on
    // and one at 70001 ms fails the upload.
    if (now - s.lastChunkMs > static_cast<uint64_t>(t.linkUploadSilenceMs)) {
        FailUpload(s.id, -123, "60 seconds not send buffer");
        return true;
    }
    return false;
}

void SessionTransfer::FailUpload(uint32_t id, int code, const char* why) {
    if (!IsCurrent(id)) return;
    ControlDownload(0, 1);
    ReportTransferResult(code, why);
}

void SessionTransfer::SendUploadChunks(const Snapshot& s, uint64_t stepStart, int socket, char* work,
                                       int workSize) {
    const uint32_t size = m_fileSize.load();
    // The time is checked before a chunk, not during it, so the last one may run past the budget.
    // A file of 400000 bytes goes out as chunks at 0, 163840 and 327680, the last with 72320
    // bytes, and the next turn sends the end mark: four turns, which one pass can hold.
    for (int i = 0; i < kChunksPerStep && MonotonicMs() - stepStart < kStepBudgetMs; ++i) {
        if (!IsCurrent(s.id)) return;  // stopped meanwhile
        const uint32_t done = m_done.load();
        if (done >= size) {
            SendUploadEnd(s.id, socket, done);
            return;
        }
        if (!SendUploadChunk(s, socket, work, workSize, done, size)) return;
    }
}

bool SessionTransfer::SendUploadChunk(const Snapshot& s, int socket, char* work, int workSize, uint32_t done,
                                      uint32_t size) {
    const uint32_t want = std::min<uint32_t>(kChunkSize, size - done);
    const std::string text = netsdk::LinkChunkText(done, want);
    const size_t head = text.size() + 4;
    // The frame is built in the caller's buffer as text, four zero bytes and data, and must fit as
    // a whole. A negative size is caught before the cast would turn it into a huge one.
    if (work == nullptr || workSize < 0 || head + want > static_cast<size_t>(workSize)) {
        FailUpload(s.id, -1, "send buffer error!");
        return false;
    }
    std::memcpy(work, text.data(), text.size());
    std::memset(work + text.size(), 0, 4);
    size_t got;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.lastChunkMs = MonotonicMs();
        // Read under the lock because a stop on another thread closes m_file under it. A closed
        // file reads as 0 bytes, and the FailUpload below then does nothing if the transfer is no
        // longer current.
        got = m_file ? std::fread(work + head, 1, want, m_file) : 0;
    }
    // The file shrank or could not be read: the upload cannot be completed.
    if (got != want) {
        FailUpload(s.id, -1, "send buffer error!");
        return false;
    }
    const int total = static_cast<int>(head + want);
    if (!m_link->SendOnLink(socket, work, total)) {
        if (want == static_cast<uint32_t>(kChunkSize))
            FailUpload(s.id, -1, "send buffer error!");
        else
            FailUpload(s.id, -2, "send buffer error");
        return false;
    }
    done += want;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The send ran without the lock, so a new transfer may have begun; its count must not be
        // overwritten with this one's.
        if (m_transferId.load() == s.id) m_done.store(done);
    }
    std::string progress = netsdk::LinkUploadProgressText(done, size, s.localPath);
    m_link->RaiseMessage(NETSDK_EVENT_UPLOAD_PROGRESS, progress.c_str());
    return true;
}

void SessionTransfer::SendUploadEnd(uint32_t id, int socket, uint32_t done) {
    // A chunk of length 0 at the final position marks the end; an empty file is sent as this mark
    // alone. The text given on success is not used, since ReportTransferResult passes null for
    // code 0.
    if (!SendDocument(socket, netsdk::LinkChunkText(done, 0), true)) {
        FailUpload(id, -3, "send buffer error");
        return;
    }
    if (IsCurrent(id)) ReportTransferResult(0, "upload file ok!");
}

// ---------------------------------------------------------------- link mode: download chunks

void SessionTransfer::ReRequest(int socket) {
    std::string remote, local;
    uint32_t done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.linkDownloadStarted = 1;
        done = m_done.load();
        // Chunks that start at or before this position do not count as a gap, which keeps
        // leftovers of the old stream from setting off another re-request.
        m_state.lastRequestPos = done;
        // The resumed stream numbers its chunks from the requested position.
        m_state.defaultStart = done;
        // The clocks restart even if the sends below fail; their results are not checked, and the
        // stall watchdog tries again later.
        m_state.startMs = m_state.activityMs = m_state.lastReRequestMs = MonotonicMs();
        remote = m_state.remoteName;
        local = m_state.localPath;
    }
    // The old stream is stopped before the new one is asked for. With 300000 bytes received, the
    // resume names 300000 and chunk numbering goes on from there.
    SendDocument(socket, netsdk::LinkStopDocument(remote, 2), true);
    std::string msg =
        netsdk::TransferRequestMessage("1023", netsdk::DownloadResumeBody(remote, done), m_link->SessionId());
    if (!msg.empty()) SendDocument(socket, msg, false);
    std::string text = netsdk::LinkDownloadProgressText(done, m_fileSize.load(), local, remote);
    m_link->RaiseMessage(NETSDK_EVENT_DOWNLOAD_PROGRESS, text.c_str());
}

bool SessionTransfer::ParseChunk(const char* text, int frameLength, uint64_t defaultStart,
                                 Chunk& chunk) const {
    if (ParseTransferPos(text, &chunk.start, &chunk.dataLen, defaultStart) != 0) return false;
    const size_t textLen = strnlen(text, static_cast<size_t>(frameLength > 0 ? frameLength : 0));
    // A frame of 1124 bytes with 120 bytes of text carries 1124 - 120 - 4 = 1000. Without a zero
    // byte inside the frame the text fills it, the result is -4 and data stays null; the caller
    // must compare dataLen with carried before it touches data.
    chunk.carried = static_cast<int64_t>(frameLength) - static_cast<int64_t>(textLen) - 4;
    chunk.data = chunk.carried >= 0 ? text + textLen + 4 : nullptr;
    return true;
}

void SessionTransfer::OnMediaDataMessage(long code, const char* text, int frameLength, int socket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.activityMs = MonotonicMs();
    }
    if (code != 2 || text == nullptr) return;
    const Snapshot s = Snap();
    // Chunks only mean something while a link-mode download runs.
    if (s.idle || s.direction != 0 || s.mode == 0) return;
    Chunk chunk;
    if (!ParseChunk(text, frameLength, s.defaultStart, chunk)) return;

    // This has to come first: the same zero length means finished when all bytes are here and a
    // stream that broke off when some are missing. An announced size of 0 completes on the first
    // such chunk.
    if (chunk.dataLen < 1 && s.done == s.size) {
        CompleteLinkDownload(s, socket);
        return;
    }
    if (chunk.dataLen == 0) {
        ReRequest(socket);
        return;
    }
    // A device that gives up, and a chunk whose data do not lie inside its frame.
    if (chunk.dataLen < 0 || static_cast<int64_t>(chunk.dataLen) > chunk.carried) {
        FailLinkDownload(s, socket,
                         netsdk::LinkDownloadGiveUpText(s.remoteName, s.localPath, s.done, s.size));
        return;
    }
    if (s.fileOpen)
        OnChunkForOpenFile(s, chunk, socket);
    else
        OnChunkWithoutFile(s, chunk, socket);
}

void SessionTransfer::FailLinkDownload(const Snapshot& s, int socket, const std::string& why) {
    if (!IsCurrent(s.id)) return;
    m_result.store(-3);
    // The stop also removes the temporary file, so ReportTransferResult finds no path and is left
    // with raising the event.
    ControlDownload(socket, 0);
    ReportTransferResult(-3, why.c_str());
}

void SessionTransfer::CompleteLinkDownload(const Snapshot& s, int socket) {
    bool flushed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Completing needs the data on disk; a failed flush is a failed download.
        flushed = !(m_file && std::fflush(m_file) != 0);
    }
    if (!flushed) {
        FailLinkDownload(s, socket,
                         netsdk::LinkDownloadGiveUpText(s.remoteName, s.localPath, s.done, s.size));
        return;
    }
    if (IsCurrent(s.id)) ReportTransferResult(0, "");
}

void SessionTransfer::OnChunkForOpenFile(const Snapshot& s, const Chunk& chunk, int socket) {
    if (chunk.start == s.done) {
        WriteChunk(s, chunk, socket);
        return;
    }
    // A gap: re-requested from what arrived, at most once per gap time. Chunks of data already
    // received are dropped.
    if (chunk.start > s.done && chunk.start > s.lastRequestPos) {
        const uint64_t now = MonotonicMs();
        const uint64_t gap = static_cast<uint64_t>(Timings().linkReRequestGapMs);
        // With 8192 bytes received, a chunk at 16384 shows that bytes are missing, and the stream
        // is asked to resume at 8192. Further chunks of the old stream that arrive within the gap
        // time pass without another request.
        if (s.lastReRequestMs == 0 || now - s.lastReRequestMs >= gap) ReRequest(socket);
    }
}

void SessionTransfer::WriteChunk(const Snapshot& s, const Chunk& chunk, int socket) {
    // A chunk that would be written must end inside the announced file. (Chunks at other
    // positions are never written: stale ones of a stream before a re-request may point
    // anywhere.)
    const uint32_t length = static_cast<uint32_t>(chunk.dataLen);
    // Compared with what is left rather than by adding to s.done: at 9000 of 10000 bytes, 1000
    // more fit and 1001 end the download. s.done stays at or below s.size, so the subtraction
    // cannot wrap.
    if (static_cast<uint64_t>(chunk.dataLen) > static_cast<uint64_t>(s.size) - s.done) {
        FailLinkDownload(s, socket,
                         netsdk::LinkDownloadGiveUpText(s.remoteName, s.localPath, s.done, s.size));
        return;
    }
    bool written;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // This is IsCurrent spelled out, because calling it here would lock m_mutex twice. The
        // write and the new count share the lock with this check, so a stop cannot fall between
        // them.
        if (m_idle.load() || !m_thread || m_transferId.load() != s.id) return;  // stopped meanwhile
        written = m_file != nullptr && std::fwrite(chunk.data, 1, length, m_file) == length;
        if (written) m_done.store(s.done + length);
    }
    if (!written) {
        FailLinkDownload(s, socket,
                         netsdk::LinkDownloadGiveUpText(s.remoteName, s.localPath, s.done, s.size));
        return;
    }
    std::string progress =
        netsdk::LinkDownloadProgressText(s.done + length, s.size, s.localPath, s.remoteName);
    m_link->RaiseMessage(NETSDK_EVENT_DOWNLOAD_PROGRESS, progress.c_str());
}

void SessionTransfer::OnChunkWithoutFile(const Snapshot& s, const Chunk& chunk, int socket) {
    if (m_result.load() != 0) return;
    if (chunk.start != 0) {
        FailLinkDownload(s, socket, netsdk::LinkDownloadBadStartText(s.remoteName, s.localPath));
        return;
    }
    // No file yet: it is made now, and this chunk is not kept, so the next one shows a gap
    // and the download is re-requested from 0.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_idle.load() || !m_thread || m_transferId.load() != s.id) return;
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
    m_tempPath = s.localPath + ".tmp";
    m_file = std::fopen(m_tempPath.c_str(), "wb+");
    // If the file cannot be made, m_file stays null and the next chunk comes through here again;
    // one that does not start at 0 then fails the download.
    if (m_file == nullptr) m_tempPath.clear();
    m_done.store(0);
}

// ---------------------------------------------------------------- the file thread

bool SessionTransfer::BeginRun(uint32_t id, netsdk::TransferJob& job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    job.id = id;
    job.upload = m_state.direction == 1;
    job.fileType = m_state.fileType;
    job.localPath = m_state.localPath;
    job.remoteName = m_state.remoteName;
    job.timings = m_timings;
    // Tested after the copy, so job holds values even when this returns false and Run has to leave
    // at once. That can happen when the transfer is stopped between Launch and the start of the
    // thread.
    if (m_transferId.load() != id || m_idle.load() != 0) return false;
    m_fileSize.store(0);
    m_done.store(0);
    return true;
}

bool SessionTransfer::Publish(uint32_t id, uint32_t done, uint32_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_transferId.load() != id) return false;
    m_fileSize.store(size);
    m_done.store(done);
    return true;
}

void SessionTransfer::FinishRun(uint32_t id) {
    // The lock makes the check and the reset one step against a new request.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_transferId.load() != id) return;
    m_port.store(0);
    m_idle.store(1);
}

std::string SessionTransfer::DeviceAddress() const { return m_link->DeviceAddress(); }

void SessionTransfer::QueueRepeatRequest(const char* code, const std::string& body) {
    std::string msg = netsdk::TransferRequestMessage(code, body, m_link->SessionId());
    // An empty message is dropped; WaitForPort asks again after portRequestMs as long as no port
    // is known.
    if (!msg.empty()) m_link->QueueAction(std::move(msg));
}

void SessionTransfer::StopFileThread(int timeoutMs) {
    CFileTransportThread* thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = m_thread.get();
    }
    if (thread) thread->Stop(timeoutMs);
    // The link stops with the file thread (loop end, Close): a transfer that travels over
    // the link cannot go on and ends as failed instead of staying busy.
    int mode;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mode = m_state.mode;
    }
    // Mode 0 is left out because the file thread raises the result of its own run.
    if (!m_idle.load() && mode != 0) ReportTransferResult(-1, "link closed");
}

void SessionTransfer::Release() {
    std::unique_ptr<CFileTransportThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the pointer away makes IsCurrent false and blocks further writes to the file,
        // while the thread object stays alive for the stop below.
        thread.swap(m_thread);
    }
    if (thread) thread->Stop(-1);
    thread.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseFileLocked();
    // A link-mode download cut short by the end of the session leaves no temporary file.
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
