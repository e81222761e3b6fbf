// File transfer of a device session: the upload and download requests, the device's
// 1022/1023 answers, the link-mode transfer (MEDIA_DATA_MESSAGE chunks on the link itself),
// stop, progress and state. The second-connection transfer runs on CFileTransportThread.
//
// Locking: the transfer state (paths, direction, mode, times, the open file) is changed
// under the session lock "download_file_handle"; the idle flag, port and counters are
// atomics that queries read without a lock. No event is raised and nothing is sent while
// that lock is held.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/text.h"
#include "core/thread_class.h"
#include "core/xml_reply.h"
#include "link/device_session.h"
#include "link/file_transport_thread.h"

namespace {

constexpr int kChunkSize = 163840;       // link-mode upload chunk (0x28000)
constexpr int kChunksPerStep = 5;        // at most per link-loop pass
constexpr uint64_t kStepBudgetMs = 200;  // and only while the pass used less than this

// Holds the session's transfer lock for one block.
class TransferLock {
  public:
    explicit TransferLock(CPTZControlClass* s) : s_(s) { s_->LockOnLink(kTransferLockName); }
    ~TransferLock() { s_->UnlockOnLink(kTransferLockName); }
    TransferLock(const TransferLock&) = delete;
    TransferLock& operator=(const TransferLock&) = delete;

  private:
    CPTZControlClass* s_;
};

// Sends one document of the link's action kind ("\n\r\n" control documents travel with four
// zero bytes behind their text) directly on the link socket.
bool SendDocument(CPTZControlClass* s, int sock, const std::string& text, bool withZeros) {
    std::string data = text;
    if (withZeros) data.append(4, '\0');
    return s->SendFrame(sock, data.data(), static_cast<int>(data.size()), kLinkIoTimeoutMs) ==
           static_cast<int>(data.size());
}

}  // namespace

namespace {
// The running transfer's direction, or -1 when idle.
int RunningDirection(CPTZControlClass* s) {
    TransferLock lock(s);
    return s->m_transferIdle.load() ? -1 : s->m_transferDirection;
}
}  // namespace

// ---------------------------------------------------------------- requests

int CPTZControlClass::UploadFile(unsigned long fileType, const char* path) {
    if (path == nullptr || std::strlen(path) > kTransferPathMax) return NETSDK_ERR_FILE_OPEN;
    if (int running = RunningDirection(this); running >= 0)
        return running == 1 ? NETSDK_ERR_UPLOAD_BUSY : NETSDK_ERR_DOWNLOAD_BUSY;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return NETSDK_ERR_FILE_OPEN;
    struct stat st {};
    bool usable = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX;
    std::fclose(f);
    // The length travels as a signed 32-bit number.
    if (!usable) return NETSDK_ERR_FILE_OPEN;
    const uint32_t size = static_cast<uint32_t>(st.st_size);

    std::string request = netsdk::TransferRequestMessage(
        "1022", netsdk::UploadRequestBody(fileType, path, size), GetSessionId());
    if (request.empty()) return NETSDK_ERR_INVALID_PARAM;
    {
        TransferLock lock(this);
        // Made under the lock: the link thread's loop end looks at it under the same lock.
        if (m_fileThread == nullptr) m_fileThread = new CFileTransportThread(this);
        m_fileThread->NewTransfer();
        m_transferDone.store(0);
        m_transferFileSize.store(size);
        m_transferFileType = fileType;
        netsdk::CopyText(m_transferLocalPath, path);
        m_transferRemoteName[0] = '\0';
        m_transferDirection = 1;
        m_transferMode = 0;
        m_transferPort.store(0);
        m_transferResult.store(0);
        m_linkDownloadStarted = 0;
        m_transferStartMs = m_transferActivityMs = m_transferLastChunkMs = MonotonicMs();
        m_transferIdle.store(0);
    }
    EnqueueRequest(std::move(request));
    return 0;
}

int CPTZControlClass::DownloadFile(unsigned long type, const char* remoteName, const char* localPath) {
    if (remoteName == nullptr || localPath == nullptr || remoteName[0] == '\0' || localPath[0] == '\0' ||
        std::strlen(remoteName) > kTransferPathMax || std::strlen(localPath) > kTransferPathMax)
        return NETSDK_ERR_INVALID_PARAM;
    int state = m_linkState.load();
    if (state <= 0) return NETSDK_ERR_NOT_CONNECTED;
    if (state == 1) return NETSDK_ERR_NOT_LOGGED_IN;
    if (int running = RunningDirection(this); running >= 0)
        return running == 1 ? NETSDK_ERR_UPLOAD_BUSY : NETSDK_ERR_DOWNLOAD_BUSY;
    if (m_talkActive.load()) return NETSDK_ERR_TALK_RUNNING;

    std::string request =
        netsdk::TransferRequestMessage("1023", netsdk::DownloadRequestBody(remoteName), GetSessionId());
    if (request.empty()) return NETSDK_ERR_INVALID_PARAM;
    {
        TransferLock lock(this);
        // Made under the lock: the link thread's loop end looks at it under the same lock.
        if (m_fileThread == nullptr) m_fileThread = new CFileTransportThread(this);
        m_fileThread->NewTransfer();
        m_transferDone.store(0);
        m_transferFileSize.store(0);
        m_transferFileType = type;
        netsdk::CopyText(m_transferLocalPath, localPath);
        netsdk::CopyText(m_transferRemoteName, remoteName);
        m_transferDirection = 0;
        m_transferMode = 0;
        m_transferPort.store(0);
        m_transferResult.store(0);
        m_linkDownloadStarted = 0;
        m_transferDefaultStart = 0;
        m_transferLastRequestPos = 0;
        m_transferLastReRequestMs = 0;
        m_downloadTempPath.clear();
        m_transferStartMs = m_transferActivityMs = MonotonicMs();
        m_transferIdle.store(0);
    }
    EnqueueAction(std::move(request));
    return 0;
}

// ---------------------------------------------------------------- queries

int CPTZControlClass::GetTransferProgress(unsigned long upload) {
    int direction = RunningDirection(this);
    if (direction < 0) return 101;
    if ((upload ? 1 : 0) != direction) return NETSDK_ERR_TRANSFER_TYPE;
    uint64_t size = m_transferFileSize.load();
    if (size == 0) return 0;
    uint64_t pct = static_cast<uint64_t>(m_transferDone.load()) * 100 / size;
    return pct > 100 ? 100 : static_cast<int>(pct);
}

int CPTZControlClass::GetTransferState(unsigned long upload) {
    int direction = RunningDirection(this);
    if (direction < 0) return 101;
    if ((upload ? 1 : 0) != direction) return NETSDK_ERR_TRANSFER_TYPE;
    return 0;
}

// ---------------------------------------------------------------- stop and end

int CPTZControlClass::ControlDownload(int a, long b) {
    const bool forced = a == -1 || b == -1 || b == -2;
    if (!forced && m_transferIdle.load()) return NETSDK_ERR_NO_TRANSFER;

    std::string remote;
    std::string tmpToRemove;
    bool linkMode;
    {
        TransferLock lock(this);
        m_transferIdle.store(1);
        // A running second-connection transfer is told to stop and ends by itself within one
        // wait slice; it raises its own result. Not waiting here keeps a stop from blocking on
        // a callback of that thread that is itself waiting for this caller.
        if (m_fileThread) m_fileThread->NewTransfer();
        linkMode = m_transferMode != 0;
        remote = m_transferRemoteName;
        if (m_downloadFile) {
            std::fclose(m_downloadFile);
            m_downloadFile = nullptr;
        }
        // A stopped link-mode download leaves no temporary file behind.
        if (m_transferDirection == 0 && !m_downloadTempPath.empty()) tmpToRemove = m_downloadTempPath;
        m_downloadTempPath.clear();
        m_transferPort.store(0);
        m_transferFileSize.store(0);
        m_transferDone.store(0);
        m_transferStartMs = m_transferActivityMs = m_transferLastChunkMs = 0;
        m_linkDownloadStarted = 0;
    }
    if (m_fileThread) m_fileThread->Stop(0);
    if (!tmpToRemove.empty()) ::unlink(tmpToRemove.c_str());
    if (linkMode || (a == -1 && (b == -1 || b == -2)))
        EnqueueAction(netsdk::LinkStopDocument(remote, (b == 0 || b == -2) ? 2 : 1));
    return 0;
}

int CPTZControlClass::ReportTransferResult(int errorCode, const char* message) {
    int direction;
    std::string local, remote, tmp;
    unsigned long fileType;
    {
        TransferLock lock(this);
        if (m_downloadFile) {
            std::fclose(m_downloadFile);
            m_downloadFile = nullptr;
        }
        direction = m_transferDirection;
        local = m_transferLocalPath;
        remote = m_transferRemoteName;
        fileType = m_transferFileType;
        tmp = m_downloadTempPath;
        m_downloadTempPath.clear();
    }
    if (errorCode != 0) ControlDownload(0, direction);
    m_transferIdle.store(1);
    m_transferPort.store(0);

    if (direction == 1) {
        std::string text =
            netsdk::LinkUploadResultText(fileType, local, errorCode, errorCode == 0 ? nullptr : message);
        RaiseMessage(errorCode == 0 ? NETSDK_EVENT_UPLOAD_DONE : NETSDK_EVENT_UPLOAD_FAILED, text.c_str());
        return 0;
    }
    bool ok = errorCode == 0 && !tmp.empty() && std::rename(tmp.c_str(), local.c_str()) == 0;
    if (!ok) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        if (errorCode == 0) errorCode = -1;
    }
    std::string text =
        netsdk::LinkDownloadResultText(remote, local, errorCode, ok ? nullptr : (message ? message : ""));
    RaiseMessage(ok ? NETSDK_EVENT_DOWNLOAD_DONE : NETSDK_EVENT_DOWNLOAD_FAILED, text.c_str());
    return 0;
}

// ---------------------------------------------------------------- the device's answers

int CPTZControlClass::OnTransferReply(long code, long flag, const char* body) {
    if (body == nullptr) body = "";
    int direction;
    bool idle = m_transferIdle.load() != 0;
    {
        TransferLock lock(this);
        // While a link-mode download runs, the answers to its own re-requests are not news.
        if (!idle && m_transferDirection == 0 && m_transferMode != 0 && m_linkDownloadStarted) return 0;
        direction = m_transferDirection;
    }
    const bool busyOther = !idle && direction != (code == NETSDK_CTRL_FILE_UPLOAD ? 1 : 0);

    // Ends the request as failed: stop, idle, and the failure event. special selects the
    // text of a file that could not be opened (upload) or created (download).
    auto fail = [&](bool upload, bool special) {
        std::string local, remote;
        unsigned long fileType;
        {
            TransferLock lock(this);
            local = m_transferLocalPath;
            remote = m_transferRemoteName;
            fileType = m_transferFileType;
        }
        ControlDownload(0, upload ? 1 : 0);
        m_transferIdle.store(1);
        m_transferPort.store(0);
        std::string text = upload ? (special ? netsdk::UploadOpenFailureText(fileType, local)
                                             : netsdk::UploadResultText(fileType, local))
                                  : (special ? netsdk::DownloadCreateFailureText(remote, local)
                                             : netsdk::DownloadResultText(remote, local));
        RaiseMessage(upload ? NETSDK_EVENT_UPLOAD_FAILED : NETSDK_EVENT_DOWNLOAD_FAILED, text.c_str());
    };
    auto failUpload = [&](bool openFailure) { fail(true, openFailure); };
    auto failDownload = [&](bool createFailure) { fail(false, createFailure); };

    uint16_t port = 0;
    int mode = 0;
    uint64_t length = 0;
    const bool readable = ParseTransferPort(body, &port, &mode, &length) == 0;

    if (code == NETSDK_CTRL_FILE_UPLOAD) {
        // A refusal or an answer for the other direction's request does not end a download.
        if (busyOther) return 0;
        if (flag != 0) {
            failUpload(false);
            return 0;
        }
        if (idle) return 0;
        if (!readable) {
            failUpload(false);
            return 0;
        }
        if (mode == 0) {
            uint32_t id;
            {
                TransferLock lock(this);
                m_transferMode = 0;
                m_transferDone.store(0);
                id = m_fileThread->CurrentTransfer();
                m_transferPort.store(port);
            }
            if (!m_fileThread->Launch(id)) failUpload(false);
            return 0;
        }
        bool opened;
        {
            TransferLock lock(this);
            m_transferMode = mode;
            m_transferDone.store(0);
            m_transferPort.store(port);
            if (m_downloadFile) std::fclose(m_downloadFile);
            m_downloadFile = std::fopen(m_transferLocalPath, "rb");
            opened = m_downloadFile != nullptr;
            m_transferLastChunkMs = m_transferActivityMs = MonotonicMs();
        }
        if (!opened) failUpload(true);
        return 0;
    }

    // NETSDK_CTRL_FILE_DOWNLOAD
    if (flag == -3) {
        // The device refuses a link-mode transfer: it is marked as one so that the stop
        // document goes out, and then fails like every refusal.
        TransferLock lock(this);
        m_transferStartMs = m_transferActivityMs = MonotonicMs();
        m_transferIdle.store(0);
        m_transferMode = 1;
    } else if (busyOther) {
        return 0;
    }
    if (flag != 0) {
        failDownload(false);
        return 0;
    }
    if (idle) return 0;
    // A link-mode file size is the completeness check of the download: it must be a real
    // 32-bit size. A second-connection download takes its length from the stream.
    if (!readable || (mode != 0 && length > UINT32_MAX)) {
        failDownload(false);
        return 0;
    }
    if (mode == 0) {
        uint32_t id;
        {
            TransferLock lock(this);
            m_transferMode = 0;
            m_transferFileSize.store(static_cast<uint32_t>(length));
            m_transferDone.store(0);
            id = m_fileThread->CurrentTransfer();
            m_transferPort.store(port);
        }
        if (!m_fileThread->Launch(id)) failDownload(false);
        return 0;
    }
    std::string oldTmp;
    bool created;
    {
        TransferLock lock(this);
        m_transferMode = mode;
        m_transferPort.store(port);
        m_transferFileSize.store(static_cast<uint32_t>(length));
        m_transferDone.store(0);
        if (m_downloadFile) {
            std::fclose(m_downloadFile);
            m_downloadFile = nullptr;
        }
        oldTmp = m_downloadTempPath;
        if (!oldTmp.empty()) ::unlink(oldTmp.c_str());
        m_downloadTempPath = std::string(m_transferLocalPath) + ".tmp";
        m_downloadFile = std::fopen(m_downloadTempPath.c_str(), "wb+");
        created = m_downloadFile != nullptr;
        if (!created) m_downloadTempPath.clear();
        m_transferActivityMs = MonotonicMs();
    }
    if (!created) failDownload(true);
    return 0;
}

// ---------------------------------------------------------------- link mode

namespace {

// Whether transfer id still runs: a stop (and a new request) in the meantime makes the link
// thread's view of the old one stale, and it must not end what came after.
bool IsCurrent(CPTZControlClass* s, uint32_t id) {
    TransferLock lock(s);
    return !s->m_transferIdle.load() && s->m_fileThread && s->m_fileThread->CurrentTransfer() == id;
}

// Re-requests a link-mode download from what it has: the stop document, then a 1023
// request resuming at that position, both straight on the link socket; event 55.
void ReRequest(CPTZControlClass* s, int sock) {
    std::string remote, local;
    uint32_t done;
    {
        TransferLock lock(s);
        s->m_linkDownloadStarted = 1;
        done = s->m_transferDone.load();
        s->m_transferLastRequestPos = done;
        // The resumed stream numbers its chunks from the requested position.
        s->m_transferDefaultStart = done;
        s->m_transferStartMs = s->m_transferActivityMs = s->m_transferLastReRequestMs = MonotonicMs();
        remote = s->m_transferRemoteName;
        local = s->m_transferLocalPath;
    }
    SendDocument(s, sock, netsdk::LinkStopDocument(remote, 2), true);
    std::string msg =
        netsdk::TransferRequestMessage("1023", netsdk::DownloadResumeBody(remote, done), s->GetSessionId());
    if (!msg.empty()) SendDocument(s, sock, msg, false);
    std::string text = netsdk::LinkDownloadProgressText(done, s->m_transferFileSize.load(), local, remote);
    s->RaiseMessage(NETSDK_EVENT_DOWNLOAD_PROGRESS, text.c_str());
}

}  // namespace

bool CPTZControlClass::UploadStep(int socket, char* work, int workSize, bool /*sending*/) {
    if (m_transferIdle.load()) return false;
    int direction, mode;
    bool fileOpen;
    uint64_t lastChunk, start, activity;
    int started;
    uint32_t id;
    {
        TransferLock lock(this);
        direction = m_transferDirection;
        mode = m_transferMode;
        fileOpen = m_downloadFile != nullptr;
        lastChunk = m_transferLastChunkMs;
        start = m_transferStartMs;
        activity = m_transferActivityMs;
        started = m_linkDownloadStarted;
        id = m_fileThread ? m_fileThread->CurrentTransfer() : 0;
    }
    if (mode == 0 || m_fileThread == nullptr) return false;
    const netsdk::TransferTimings& t = m_fileThread->Timings();
    const uint64_t now = MonotonicMs();

    if (direction == 0) {
        // Like every request, a re-request waits until the link is logged in (again).
        if (m_linkState.load() < 2) return false;
        if ((!started && now - start > static_cast<uint64_t>(t.linkStartMs)) ||
            now - activity > static_cast<uint64_t>(t.linkStallMs)) {
            ReRequest(this, socket);
            return true;
        }
        return false;
    }

    if (!fileOpen) return false;
    // The upload's link went down and this is a new one: the device has lost the upload, so
    // continuing at the old position would hand it chunks of nothing it knows.
    if (m_linkState.load() < 2) {
        if (IsCurrent(this, id)) ReportTransferResult(-1, "send buffer error!");
        return true;
    }
    // Ends the upload as failed, unless it was stopped meanwhile.
    auto failUpload = [&](int code, const char* why) {
        if (!IsCurrent(this, id)) return true;
        ControlDownload(0, 1);
        ReportTransferResult(code, why);
        return true;
    };
    if (now - lastChunk > static_cast<uint64_t>(t.linkUploadSilenceMs))
        return failUpload(-123, "60 seconds not send buffer");
    const uint32_t size = m_transferFileSize.load();
    std::string local;
    {
        TransferLock lock(this);
        local = m_transferLocalPath;
    }
    for (int i = 0; i < kChunksPerStep && MonotonicMs() - now < kStepBudgetMs; ++i) {
        if (!IsCurrent(this, id)) return true;  // stopped meanwhile
        uint32_t done = m_transferDone.load();
        if (done >= size) {
            if (!SendDocument(this, socket, netsdk::LinkChunkText(done, 0), true))
                return failUpload(-3, "send buffer error");
            if (IsCurrent(this, id)) ReportTransferResult(0, "upload file ok!");
            return true;
        }
        const uint32_t want = std::min<uint32_t>(kChunkSize, size - done);
        std::string text = netsdk::LinkChunkText(done, want);
        const size_t head = text.size() + 4;
        if (work == nullptr || workSize < 0 || head + want > static_cast<size_t>(workSize))
            return failUpload(-1, "send buffer error!");
        std::memcpy(work, text.data(), text.size());
        std::memset(work + text.size(), 0, 4);
        size_t got;
        {
            TransferLock lock(this);
            m_transferLastChunkMs = MonotonicMs();
            got = m_downloadFile ? std::fread(work + head, 1, want, m_downloadFile) : 0;
        }
        // The file shrank or could not be read: the upload cannot be completed.
        if (got != want) return failUpload(-1, "send buffer error!");
        const int total = static_cast<int>(head + want);
        if (SendFrame(socket, work, total, kLinkIoTimeoutMs) != total)
            return want == static_cast<uint32_t>(kChunkSize) ? failUpload(-1, "send buffer error!")
                                                             : failUpload(-2, "send buffer error");
        done += want;
        {
            TransferLock lock(this);
            if (m_fileThread && m_fileThread->CurrentTransfer() == id) m_transferDone.store(done);
        }
        std::string progress = netsdk::LinkUploadProgressText(done, size, local);
        RaiseMessage(NETSDK_EVENT_UPLOAD_PROGRESS, progress.c_str());
    }
    return true;
}

void CPTZControlClass::OnMediaDataMessage(long code, const char* text, int frameLength, int socket) {
    {
        TransferLock lock(this);
        m_transferActivityMs = MonotonicMs();
    }
    if (code != 2 || text == nullptr) return;
    int direction, mode;
    bool fileOpen;
    uint64_t defaultStart;
    uint32_t lastRequest;
    uint64_t lastReRequest;
    uint32_t id;
    {
        TransferLock lock(this);
        direction = m_transferDirection;
        mode = m_transferMode;
        fileOpen = m_downloadFile != nullptr;
        defaultStart = m_transferDefaultStart;
        lastRequest = m_transferLastRequestPos;
        lastReRequest = m_transferLastReRequestMs;
        id = m_fileThread ? m_fileThread->CurrentTransfer() : 0;
    }
    // Chunks only mean something while a link-mode download runs.
    if (m_transferIdle.load() || direction != 0 || mode == 0) return;

    uint64_t start = 0;
    int dataLen = 0;
    if (ParseTransferPos(text, &start, &dataLen, defaultStart) != 0) return;
    const size_t textLen = strnlen(text, static_cast<size_t>(frameLength > 0 ? frameLength : 0));
    const int64_t carried = static_cast<int64_t>(frameLength) - static_cast<int64_t>(textLen) - 4;
    const uint32_t done = m_transferDone.load();
    const uint32_t size = m_transferFileSize.load();
    std::string remote, local;
    {
        TransferLock lock(this);
        remote = m_transferRemoteName;
        local = m_transferLocalPath;
    }
    // Ends the download as failed, unless it was stopped meanwhile.
    auto fail = [&](const std::string& why) {
        if (!IsCurrent(this, id)) return;
        m_transferResult.store(-3);
        ControlDownload(socket, 0);
        ReportTransferResult(-3, why.c_str());
    };

    if (dataLen < 1 && done == size) {
        {
            TransferLock lock(this);
            if (m_downloadFile && std::fflush(m_downloadFile) != 0) {
                // Completing needs the data on disk; a failed flush is a failed download.
                dataLen = -1;
            }
        }
        if (dataLen == -1) {
            fail(netsdk::LinkDownloadGiveUpText(remote, local, done, size));
            return;
        }
        if (IsCurrent(this, id)) ReportTransferResult(0, "");
        return;
    }
    if (dataLen == 0) {
        ReRequest(this, socket);
        return;
    }
    if (dataLen < 0) {
        fail(netsdk::LinkDownloadGiveUpText(remote, local, done, size));
        return;
    }
    // The chunk's data must lie inside its frame.
    if (static_cast<int64_t>(dataLen) > carried) {
        fail(netsdk::LinkDownloadGiveUpText(remote, local, done, size));
        return;
    }
    const char* data = text + textLen + 4;

    if (fileOpen) {
        if (start == done) {
            // A chunk that would be written must end inside the announced file. (Chunks at other
            // positions are never written: stale ones of a stream before a re-request may point
            // anywhere.)
            if (static_cast<uint64_t>(dataLen) > static_cast<uint64_t>(size) - done) {
                fail(netsdk::LinkDownloadGiveUpText(remote, local, done, size));
                return;
            }
            bool written;
            {
                TransferLock lock(this);
                if (m_transferIdle.load() || !m_fileThread || m_fileThread->CurrentTransfer() != id)
                    return;  // stopped meanwhile
                written = m_downloadFile != nullptr &&
                          std::fwrite(data, 1, static_cast<size_t>(dataLen), m_downloadFile) ==
                              static_cast<size_t>(dataLen);
                if (written) m_transferDone.store(done + static_cast<uint32_t>(dataLen));
            }
            if (!written) {
                fail(netsdk::LinkDownloadGiveUpText(remote, local, done, size));
                return;
            }
            std::string progress =
                netsdk::LinkDownloadProgressText(done + static_cast<uint32_t>(dataLen), size, local, remote);
            RaiseMessage(NETSDK_EVENT_DOWNLOAD_PROGRESS, progress.c_str());
            return;
        }
        if (start > done && start > lastRequest) {
            const uint64_t now = MonotonicMs();
            const uint64_t gap = m_fileThread ? m_fileThread->Timings().linkReRequestGapMs : 10000;
            if (lastReRequest == 0 || now - lastReRequest >= gap) ReRequest(this, socket);
        }
        return;
    }

    if (m_transferResult.load() != 0) return;
    if (start != 0) {
        fail(netsdk::LinkDownloadBadStartText(remote, local));
        return;
    }
    // No file yet: it is made now, and this chunk is not kept, so the next one shows a gap
    // and the download is re-requested from 0.
    TransferLock lock(this);
    if (m_transferIdle.load() || !m_fileThread || m_fileThread->CurrentTransfer() != id) return;
    if (!m_downloadTempPath.empty()) ::unlink(m_downloadTempPath.c_str());
    m_downloadTempPath = local + ".tmp";
    m_downloadFile = std::fopen(m_downloadTempPath.c_str(), "wb+");
    if (m_downloadFile == nullptr) m_downloadTempPath.clear();
    m_transferDone.store(0);
}

// ---------------------------------------------------------------- thread plumbing

void CPTZControlClass::StopFileThread(int timeoutMs) {
    CFileTransportThread* thread;
    {
        TransferLock lock(this);
        thread = m_fileThread;
    }
    if (thread) thread->Stop(timeoutMs);
    // The link stops with the file thread (loop end, Close): a transfer that travels over
    // the link cannot go on and ends as failed instead of staying busy.
    int mode;
    {
        TransferLock lock(this);
        mode = m_transferMode;
    }
    if (!m_transferIdle.load() && mode != 0) ReportTransferResult(-1, "link closed");
}

void CPTZControlClass::ReleaseTransfer() {
    if (m_fileThread) {
        m_fileThread->Stop(-1);
        delete m_fileThread;
        m_fileThread = nullptr;
    }
    if (m_downloadFile) {
        std::fclose(m_downloadFile);
        m_downloadFile = nullptr;
    }
    // A link-mode download cut short by the end of the session leaves no temporary file.
    if (!m_downloadTempPath.empty()) {
        ::unlink(m_downloadTempPath.c_str());
        m_downloadTempPath.clear();
    }
}
