// File transfer of a device session: the session's transfer operations forward to its
// SessionTransfer (session_transfer.cpp), and this is what that part uses of the session.
#include <string>

#include "link/device_session.h"

namespace {

// The session's link as its transfer part sees it.
class SessionTransferLink final : public netsdk::TransferLink {
  public:
    explicit SessionTransferLink(CPTZControlClass& session) : m_session(session) {}

    int RaiseMessage(unsigned long code, const char* text) override {
        return m_session.RaiseMessage(code, text);
    }
    std::string SessionId() const override { return m_session.GetSessionId(); }
    std::string DeviceAddress() const override { return m_session.GetIp(); }
    // The atomic is read once, so the answer is a snapshot: the link thread may change the state
    // before the caller acts on it.
    int LinkState() const override { return m_session.m_linkState.load(); }
    // True from the moment StartTalk has queued its request, before the device has answered, until
    // StopTalk clears it; OnTalkReply leaves it set when the device refuses.
    bool TalkActive() const override { return m_session.m_talkActive.load() != 0; }
    // Called without the false that StartTalk passes to hold back the wake-up of the link.
    void QueueAction(std::string message) override { m_session.EnqueueAction(std::move(message)); }
    void QueueRequest(std::string message) override { m_session.EnqueueRequest(std::move(message)); }
    // Only a complete send counts as success: if SendFrame returns 600 for a length of 1000, or an
    // error value, the result is false.
    bool SendOnLink(int socket, const void* data, int length) override {
        return m_session.SendFrame(socket, data, length, kLinkIoTimeoutMs) == length;
    }

  private:
    // Not owned: the session must outlive this object, since every call goes through the
    // reference.
    CPTZControlClass& m_session;
};

}  // namespace

// The caller owns the returned object and sees it only as a TransferLink, because the concrete
// class is local to this source.
std::unique_ptr<netsdk::TransferLink> CPTZControlClass::MakeTransferLink(CPTZControlClass& session) {
    return std::make_unique<SessionTransferLink>(session);
}

int CPTZControlClass::UploadFile(unsigned long fileType, const char* path) {
    return m_transfer.UploadFile(fileType, path);
}

int CPTZControlClass::DownloadFile(unsigned long type, const char* remoteName, const char* localPath) {
    return m_transfer.DownloadFile(type, remoteName, localPath);
}

int CPTZControlClass::GetTransferProgress(unsigned long upload) {
    return m_transfer.GetTransferProgress(upload);
}

int CPTZControlClass::GetTransferState(unsigned long upload) { return m_transfer.GetTransferState(upload); }

int CPTZControlClass::ControlDownload(int a, long b) { return m_transfer.ControlDownload(a, b); }

// The last argument is ignored, so the step runs the same way whatever the caller passes for it.
bool CPTZControlClass::UploadStep(int socket, char* work, int workSize, bool /*sending*/) {
    return m_transfer.UploadStep(socket, work, workSize);
}

int CPTZControlClass::OnTransferReply(long code, long flag, const char* body) {
    return m_transfer.OnTransferReply(code, flag, body);
}

void CPTZControlClass::OnMediaDataMessage(long code, const char* text, int frameLength, int socket) {
    m_transfer.OnMediaDataMessage(code, text, frameLength, socket);
}

void CPTZControlClass::StopFileThread(int timeoutMs) { m_transfer.StopFileThread(timeoutMs); }

void CPTZControlClass::ReleaseTransfer() { m_transfer.Release(); }
