// CAudioThread, the talk stage of one device session: it reads the session's fields.
#include "link/audio_thread_session.h"

#include "link/device_session.h"

// ---- CAudioThread: the stage of one device session --------------------------------------------

CAudioThread::CAudioThread(CPTZControlClass* session) : m_owner(session) {}

CAudioThread::~CAudioThread() { Stop(-1); }

int CAudioThread::FrameType() const { return m_owner != nullptr ? m_owner->m_audioFrameType.load() : -1; }

int CAudioThread::Codec() const { return m_owner != nullptr ? m_owner->m_talkCodec.load() : -1; }

TalkSendList* CAudioThread::SendList() { return m_owner != nullptr ? m_owner->m_SendAudioBuffList : nullptr; }

bool CAudioThread::MayAppendConverted() const { return m_owner != nullptr && m_owner->m_talkSamePort != 0; }

void CAudioThread::OnRunStart() {
    if (m_owner != nullptr) m_owner->m_lastTalkSendMs = static_cast<int64_t>(MonotonicMs());
}
