// Audio sections (Capture and Encode inside Audio), the Audio and MediaConfig bundles,
// and the stream-access section MediaStreamConfig.
#pragma once

#include <ixml.h>

#include <netsdk/audio_records.h>
#include <netsdk/device_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element (the record is
// then untouched). The first element of the name anywhere in the text is read, so
// AudioCaptureFromXml on a MediaConfig text reads the video Capture that comes first.
int AudioFromXml(DEV_AUDIO_CFG* record, const char* text);
int AudioCaptureFromXml(DEV_AUDIO_CAPTURE_CFG* record, const char* text);  // element Capture
int AudioEncodeFromXml(DEV_AUDIO_ENCODE_CFG* record, const char* text);    // element Encode
// Clears the record once the element is found.
int MediaConfigFromXml(DEV_MEDIA_CFG* record, const char* text);
int MediaStreamConfigFromXml(DEV_MEDIA_STREAM_CFG* record, const char* text);

// Presets amplify 1, ra_answer 0, volume_play 100, then reads (no clearing).
void AudioCaptureFromNode(IXML_Element* element, DEV_AUDIO_CAPTURE_CFG& record);
// Neither clears nor presets.
void AudioEncodeFromNode(IXML_Element* element, DEV_AUDIO_ENCODE_CFG& record);
void AudioFromNode(IXML_Element* element, DEV_AUDIO_CFG& record);

// Writers: a malloc'd text (free with NetSdk_FreeXmlText), or nullptr.
char* AudioToXml(const DEV_AUDIO_CFG* record);
char* AudioCaptureToXml(const DEV_AUDIO_CAPTURE_CFG* record);
char* AudioEncodeToXml(const DEV_AUDIO_ENCODE_CFG* record);
char* MediaConfigToXml(const DEV_MEDIA_CFG* record);
// "<MediaStreamConfig>\r\n", one "<StreamAccess " line, "/>\r\n</MediaStreamConfig>\r\n".
char* MediaStreamConfigToXml(const DEV_MEDIA_STREAM_CFG* record);

}  // namespace netsdk::config
