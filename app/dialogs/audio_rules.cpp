/*
 * Compares dialog edits with device records, writes edits into records and lists the rates for an
 * encode type. The functions hold no state: a dialog first asks whether the edit equals the
 * record, and applies it if not.
 */
#include "app/dialogs/audio_rules.h"

#include "app/dialogs/field_text.h"

namespace dialogs {

bool SameAudioCapture(const DEV_AUDIO_CAPTURE_CFG& record, const AudioCaptureEdit& edit) {
    return edit.amplify == record.amplify && edit.volumeCapture == record.volume_capture &&
           edit.volumePlay == record.volume_play;
}

void ApplyAudioCaptureEdit(DEV_AUDIO_CAPTURE_CFG& record, const AudioCaptureEdit& edit) {
    record.amplify = edit.amplify;
    // The record holds 16-bit volumes while the edit holds 32-bit ones, so the caller has to pass
    // values that fit.
    record.volume_capture = static_cast<int16_t>(edit.volumeCapture);
    record.volume_play = static_cast<int16_t>(edit.volumePlay);
}

bool SameAudioEncode(const DEV_AUDIO_ENCODE_CFG& record, const AudioEncodeEdit& edit) {
    if (edit.enable != 1) return record.enable == edit.enable;
    return edit.typeName == FieldText(record.audioEncodeType.typeName) &&
           edit.sampleRate == record.sampleRate && edit.bitRate == record.bitRate &&
           edit.enable == record.enable;
}

void ApplyAudioEncodeEdit(DEV_AUDIO_ENCODE_CFG& record, const AudioEncodeEdit& edit) {
    // All four values are written even with the check box off, so a switch to off also stores the
    // type and rates shown.
    record.enable = edit.enable;
    CopyToField(record.audioEncodeType.typeName, edit.typeName);
    record.sampleRate = edit.sampleRate;
    record.bitRate = edit.bitRate;
}

AudioRateItems AudioRateItemsFor(const std::string& typeName) {
    // Titles are matched exactly, including case and the dot.
    if (typeName == "G.711" || typeName == "G.711A") return {{"8000", "16000"}, {"64000"}};
    if (typeName == "AAC") return {{"16000"}, {"16000"}};
    return {};
}

}  // namespace dialogs
