// Save rules of the audio capture and audio encoding dialogs, and the rate items the encoding
// dialog offers for each encode type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <netsdk/audio_records.h>

namespace dialogs {

// Audio capture: the amplify check box and the two volume sliders.
struct AudioCaptureEdit {
    int32_t amplify = 0;  // check box state, 1 on
    int32_t volumeCapture = 0;
    int32_t volumePlay = 0;
};

bool SameAudioCapture(const DEV_AUDIO_CAPTURE_CFG& record, const AudioCaptureEdit& edit);
// amplify and the two volumes (kept to 16 bits); channels, sample format, rate and answer mode
// keep what the device sent.
void ApplyAudioCaptureEdit(DEV_AUDIO_CAPTURE_CFG& record, const AudioCaptureEdit& edit);

// Audio encoding: the enable check box, the encode type title and the two selected rates.
struct AudioEncodeEdit {
    int32_t enable = 0;  // check box state, 1 on
    std::string typeName;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;
};

// With the check box on every value counts; with it off only the enable state does.
bool SameAudioEncode(const DEV_AUDIO_ENCODE_CFG& record, const AudioEncodeEdit& edit);
void ApplyAudioEncodeEdit(DEV_AUDIO_ENCODE_CFG& record, const AudioEncodeEdit& edit);

struct AudioRateItems {
    std::vector<std::string> sampleRates;
    std::vector<std::string> bitRates;
};
// Items of the two rate pop-ups for an encode type title; an unknown type offers none.
AudioRateItems AudioRateItemsFor(const std::string& typeName);

}  // namespace dialogs
