// CAudioThread, the talk stage of one device session: its frame type, codec and send list are
// the session's.
#pragma once

#include "media/talk_stage.h"

class CPTZControlClass;

class CAudioThread : public CTalkAudioStage {
  public:
    explicit CAudioThread(CPTZControlClass* session);
    ~CAudioThread() override;

    CPTZControlClass* m_owner;

  protected:
    int FrameType() const override;
    int Codec() const override;
    TalkSendList* SendList() override;
    bool MayAppendConverted() const override;
    bool PassesThrough(int codec) const override { return codec == 3; }
    void OnRunStart() override;
};
