/*
 * Converts the audio, media and media stream sections between XML text and plain C records. Parse
 * functions go through a FromXml function to ReadSectionInto with a filler that copies attributes
 * by name, and Build functions go through a ToXml function to BuildRecordText with a printer. The
 * media section combines the audio fillers and printers found here with the video ones from
 * video_sections. Only the media and media stream readers clear their whole record; the audio ones
 * keep what the text does not name, apart from three capture settings that are preset.
 */
#include "config/audio_sections.h"

#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/section_io.h"
#include "config/video_sections.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// An exact, case-sensitive comparison: "audio" does not match "Audio". Neither pointer may be
// null.
bool Named(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// Writes four of the seven values that AudioCaptureFromNode reads. Channels, BitsPerSample and
// SampleRate are not printed, so they do not survive a write followed by a read into a fresh
// record.
void PrintAudioCapture(SectionText& t, const DEV_AUDIO_CAPTURE_CFG& r) {
    t.Raw("<Capture\r\n")
        .Int("Volume", r.volume_capture)
        .Int("VolumePlay", r.volume_play)
        .Int("amplify", r.amplify)
        .Int("ra_answer", r.ra_answer)
        .Raw("/>\r\n");
}

// EncodeType comes from the typeName inside the nested audioEncodeType, the same field the reader
// fills.
void PrintAudioEncode(SectionText& t, const DEV_AUDIO_ENCODE_CFG& r) {
    t.Raw("<Encode\r\n")
        .Int("Enable", r.enable)
        .Int("SampleRate", r.sampleRate)
        .Text("EncodeType", r.audioEncodeType.typeName)
        .Int("BitRate", r.bitRate)
        .Raw("/>\r\n");
}

// Capture and Encode are both written in every case, so a zeroed record still gives a complete
// Audio element.
void PrintAudio(SectionText& t, const DEV_AUDIO_CFG& r) {
    t.Raw("<Audio>\r\n");
    PrintAudioCapture(t, r.Capture);
    PrintAudioEncode(t, r.Encode);
    t.Raw("</Audio>\r\n");
}

// Places the output of PrintVideo and PrintAudio inside one MediaConfig element, using the same
// text object for both.
void PrintMedia(SectionText& t, const DEV_MEDIA_CFG& r) {
    t.Raw("<MediaConfig>\r\n");
    PrintVideo(t, r.Video);
    PrintAudio(t, r.Audio);
    t.Raw("</MediaConfig>\r\n");
}

void PrintMediaStream(SectionText& t, const DEV_MEDIA_STREAM_CFG& r) {
    t.Raw("<MediaStreamConfig>\r\n<StreamAccess ");
    // From here each attribute is followed by a blank instead of a line break, so StreamAccess
    // stays on one line. The setting must be undone before the text object is used for anything
    // else.
    t.SetSeparator(SectionText::kBlank);
    // The two multicast entries are told apart by the digit in the attribute name, not by child
    // elements. Ports and addresses go through Uint, so an address is written as a number and not
    // in dotted form.
    t.Int("Auth", r.rtsp_auth)
        .Int("OnvifAuth", r.onvif_auth)
        .Int("VideoPort", r.videoPort)
        .Int("RTPOverRTSP", r.rtpoverrtsp)
        .Int("PTZPort", r.ptzPort)
        .Int("WEBPort", r.webPort)
        .Int("Multicast0_enable", r.StreamMulticast[0].enable)
        .Uint("Multicast0_port", r.StreamMulticast[0].Port)
        .Uint("Multicast0_IP", r.StreamMulticast[0].Ip)
        .Int("Multicast1_enable", r.StreamMulticast[1].enable)
        .Uint("Multicast1_port", r.StreamMulticast[1].Port)
        .Uint("Multicast1_IP", r.StreamMulticast[1].Ip);
    t.SetSeparator(SectionText::kLine);
    t.Raw("/>\r\n</MediaStreamConfig>\r\n");
}

void StreamAccessFromNode(IXML_Element* element, DEV_MEDIA_STREAM_CFG& r) {
    // Short names for the two fixed multicast entries; they refer into the record, so reading into
    // them fills r directly.
    DEV_STREAM_MULTICAST& m0 = r.StreamMulticast[0];
    DEV_STREAM_MULTICAST& m1 = r.StreamMulticast[1];
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Auth", r.rtsp_auth) || a.Read("OnvifAuth", r.onvif_auth) ||
            a.Read("VideoPort", r.videoPort) || a.Read("RTPOverRTSP", r.rtpoverrtsp) ||
            a.Read("PTZPort", r.ptzPort) || a.Read("WEBPort", r.webPort) ||
            a.Read("Multicast0_enable", m0.enable) || a.Read("Multicast0_port", m0.Port) ||
            a.Read("Multicast0_IP", m0.Ip) || a.Read("Multicast1_enable", m1.enable) ||
            a.Read("Multicast1_port", m1.Port) || a.Read("Multicast1_IP", m1.Ip);
    });
}

}  // namespace

// Presets three settings that a text may leave out, then lets the attributes override them. An
// element with only Volume="40" gives a capture volume of 40, a play volume of 100, amplify 1 and
// ra_answer 0. The other fields have no preset and keep what the record held.
void AudioCaptureFromNode(IXML_Element* element, DEV_AUDIO_CAPTURE_CFG& r) {
    r.amplify = 1;
    r.ra_answer = 0;
    r.volume_play = 100;
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Channels", r.channels) || a.Read("BitsPerSample", r.bitspersample) ||
            a.Read("SampleRate", r.samplerate) || a.Read("Volume", r.volume_capture) ||
            a.Read("VolumePlay", r.volume_play) || a.Read("amplify", r.amplify) ||
            a.Read("ra_answer", r.ra_answer);
    });
}

// Has no presets, unlike the capture filler: a missing attribute leaves its field unchanged.
void AudioEncodeFromNode(IXML_Element* element, DEV_AUDIO_ENCODE_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.enable) || a.Read("SampleRate", r.sampleRate) ||
            a.Read("EncodeType", r.audioEncodeType.typeName) || a.Read("BitRate", r.bitRate);
    });
}

// The capture presets apply only if a Capture child exists. Without one, a record zeroed by
// MediaConfigFromXml keeps a play volume of 0, not 100.
void AudioFromNode(IXML_Element* element, DEV_AUDIO_CFG& r) {
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (Named(name, "Capture")) {
            AudioCaptureFromNode(child, r.Capture);
        } else if (Named(name, "Encode")) {
            AudioEncodeFromNode(child, r.Encode);
        }
    });
}

int AudioFromXml(DEV_AUDIO_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Audio", AudioFromNode);
}
// Expects Capture as the element to read, so it takes the text AudioCaptureToXml writes, without
// an Audio element around it.
int AudioCaptureFromXml(DEV_AUDIO_CAPTURE_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Capture", AudioCaptureFromNode);
}
int AudioEncodeFromXml(DEV_AUDIO_ENCODE_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Encode", AudioEncodeFromNode);
}

int MediaConfigFromXml(DEV_MEDIA_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "MediaConfig", [](IXML_Element* element, DEV_MEDIA_CFG& r) {
        // Must precede the children, since it would wipe out what they had filled in. A media text
        // without an Audio child therefore yields zero audio settings.
        std::memset(&r, 0, sizeof r);
        ForEachChild(element, [&](IXML_Element* child, const char* name) {
            if (Named(name, "Video")) {
                VideoFromNode(child, r.Video);
            } else if (Named(name, "Audio")) {
                AudioFromNode(child, r.Audio);
            }
        });
    });
}

int MediaStreamConfigFromXml(DEV_MEDIA_STREAM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "MediaStreamConfig",
                           [](IXML_Element* element, DEV_MEDIA_STREAM_CFG& r) {
                               // Zeroes both multicast entries too, so an attribute missing from
                               // StreamAccess reads as 0. Without a StreamAccess child the whole
                               // record is zero.
                               std::memset(&r, 0, sizeof r);
                               ForEachChild(element, [&](IXML_Element* child, const char* name) {
                                   // If StreamAccess occurs more than once, the later one
                                   // overrides only the attributes it names, because clearing is
                                   // done once for the whole section.
                                   if (Named(name, "StreamAccess")) StreamAccessFromNode(child, r);
                               });
                           });
}

static char* WriteAudioXml(const DEV_AUDIO_CFG* record) { return BuildRecordText(record, PrintAudio); }
char* AudioToXml(const DEV_AUDIO_CFG* record) { return WriteAudioXml(record); }
static char* WriteAudioCaptureXml(const DEV_AUDIO_CAPTURE_CFG* record) {
    return BuildRecordText(record, PrintAudioCapture);
}
char* AudioCaptureToXml(const DEV_AUDIO_CAPTURE_CFG* record) { return WriteAudioCaptureXml(record); }
static char* WriteAudioEncodeXml(const DEV_AUDIO_ENCODE_CFG* record) {
    return BuildRecordText(record, PrintAudioEncode);
}
char* AudioEncodeToXml(const DEV_AUDIO_ENCODE_CFG* record) { return WriteAudioEncodeXml(record); }
// Goes straight to BuildRecordText, while the audio writers above pass through a static helper;
// the result is obtained in the same way.
char* MediaConfigToXml(const DEV_MEDIA_CFG* record) { return BuildRecordText(record, PrintMedia); }
char* MediaStreamConfigToXml(const DEV_MEDIA_STREAM_CFG* record) {
    return BuildRecordText(record, PrintMediaStream);
}

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {
// Each function below passes its arguments unchanged to the matching function above, inside
// netsdk::ApiGuard. Parse functions return that function's status and Build functions its text.
int32_t NetSdk_ParseAudio(DEV_AUDIO_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return AudioFromXml(record, text); });
}
char* NetSdk_BuildAudio(const DEV_AUDIO_CFG* record) {
    return netsdk::ApiGuard([&] { return AudioToXml(record); });
}
int32_t NetSdk_ParseAudioCapture(DEV_AUDIO_CAPTURE_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return AudioCaptureFromXml(record, text); });
}
char* NetSdk_BuildAudioCapture(const DEV_AUDIO_CAPTURE_CFG* record) {
    return netsdk::ApiGuard([&] { return AudioCaptureToXml(record); });
}
int32_t NetSdk_ParseAudioEncode(DEV_AUDIO_ENCODE_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return AudioEncodeFromXml(record, text); });
}
char* NetSdk_BuildAudioEncode(const DEV_AUDIO_ENCODE_CFG* record) {
    return netsdk::ApiGuard([&] { return AudioEncodeToXml(record); });
}
int32_t NetSdk_ParseMediaConfig(DEV_MEDIA_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return MediaConfigFromXml(record, text); });
}
char* NetSdk_BuildMediaConfig(const DEV_MEDIA_CFG* record) {
    return netsdk::ApiGuard([&] { return MediaConfigToXml(record); });
}
// Replaces the record's contents as soon as the element is found, so settings to be kept must be
// present in the text.
int32_t NetSdk_ParseMediaStreamConfig(DEV_MEDIA_STREAM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return MediaStreamConfigFromXml(record, text); });
}
char* NetSdk_BuildMediaStreamConfig(const DEV_MEDIA_STREAM_CFG* record) {
    return netsdk::ApiGuard([&] { return MediaStreamConfigToXml(record); });
}
}
