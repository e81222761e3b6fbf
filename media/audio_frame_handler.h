// Interface through which outgoing talk audio is handed down: from the device
// manager to device links and from device links to the talk audio threads.
// Header-only: media/ code implements it too.
#pragma once

class CAudioFrameHandler {
  public:
    // Take one audio frame of the given type.
    virtual int HandleAudioFrame(int type, void* data, int len) = 0;
    // Stop audio processing.
    virtual int StopAudio() = 0;
    // Close the audio path.
    virtual int CloseAudio() = 0;
    virtual ~CAudioFrameHandler() = default;
};
