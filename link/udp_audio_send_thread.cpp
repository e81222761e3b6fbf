/*
 * Lends a thread to the session's TalkSendLoop, whose return value becomes the result of Run.
 */
#include "link/udp_audio_send_thread.h"

#include "link/device_session.h"

CUdpAudioSendThread::CUdpAudioSendThread(CPTZControlClass* session) : m_owner(session) {
    SetName("CUdpAudioSendThread");
}

CUdpAudioSendThread::~CUdpAudioSendThread() { Stop(-1); }

int CUdpAudioSendThread::Run() { return m_owner != nullptr ? m_owner->TalkSendLoop() : -1; }
