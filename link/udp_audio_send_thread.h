// The thread on which a device session runs its UDP talk send loop.
#pragma once

#include "core/thread_class.h"

class CPTZControlClass;

class CUdpAudioSendThread : public CThreadClass {
  public:
    explicit CUdpAudioSendThread(CPTZControlClass* session);
    ~CUdpAudioSendThread() override;

    // The session's CPTZControlClass::TalkSendLoop, or -1 without a session.
    int Run() override;

    CPTZControlClass* m_owner;
};
