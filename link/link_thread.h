// The link thread of one device session: runs CPTZControlClass::LinkLoop. The
// session's named locks ("m_auxPtzList", "m_ptzCmdList", "m_ipcActionList",
// "download_file_handle") live in this thread object's lock map.
#pragma once

#include "core/thread_class.h"

class CPTZControlClass;

// The link thread; CIpcLinkThread is its protocol-side class name.
class CIpcLinkThread : public CThreadClass {
  public:
    explicit CIpcLinkThread(CPTZControlClass* session) : m_session(session) {}
    ~CIpcLinkThread() override = default;

    // The session's link loop, or -1 without a session.
    int Run() override;

    CPTZControlClass* m_session = nullptr;
};
