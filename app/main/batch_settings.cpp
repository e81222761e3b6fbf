/*
 * Each batch setting pairs a get and a set code with one instance of the Apply template, made from
 * the SDK's parse and build functions for a record and a small compare and change pair. Apply
 * works on the XML of a reply: it parses, compares, and only on a difference changes the record
 * and builds the new text. Nothing is sent from here; the caller gets the outcome and the text.
 */
#include "app/main/batch_settings.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>

#include "app/platform/sdk_api.h"

namespace {

// The length search stops at the field's size, so a name that fills its array without a
// terminating zero is still read within bounds.
QByteArray FieldBytes(const char* field, size_t size) { return QByteArray(field, int(strnlen(field, size))); }

// The codec name of both stream entries of the video encode record.
bool SameCodec(const DEV_VIDEO_ENCODE_CFG& r, const QVariant& wanted) {
    const QByteArray codec = wanted.toString().toUtf8();
    const auto& main = r.encodeCfg[0].encodeFormat.name;
    const auto& sub = r.encodeCfg[1].encodeFormat.name;
    // Both streams must match: with the wanted name on the main stream but another on the sub
    // stream, the setting still counts as a change.
    return codec == FieldBytes(main, sizeof main) && codec == FieldBytes(sub, sizeof sub);
}
void SetCodec(DEV_VIDEO_ENCODE_CFG& r, const QVariant& wanted) {
    const QByteArray codec = wanted.toString().toUtf8();
    auto& main = r.encodeCfg[0].encodeFormat.name;
    auto& sub = r.encodeCfg[1].encodeFormat.name;
    std::snprintf(main, sizeof main, "%s", codec.constData());
    std::snprintf(sub, sizeof sub, "%s", codec.constData());
}

// The TV system field of the video capture record.
bool SameTvSystem(const DEV_VIDEO_CAPTURE_CFG& r, const QVariant& wanted) {
    return r.TVSystem == wanted.toInt();
}
void SetTvSystem(DEV_VIDEO_CAPTURE_CFG& r, const QVariant& wanted) { r.TVSystem = wanted.toInt(); }

// The ONVIF switch of the LAN record (a 16-bit field).
bool SameOnvif(const DEV_LAN_CFG& r, const QVariant& wanted) {
    // The wanted value is narrowed to 16 bits just as SetOnvif stores it, so a value once set
    // compares equal afterwards.
    return r.onvifAllnetEnable == static_cast<int16_t>(wanted.toInt());
}
void SetOnvif(DEV_LAN_CFG& r, const QVariant& wanted) {
    r.onvifAllnetEnable = static_cast<int16_t>(wanted.toInt());
}

// Read, compare, change and build for one record type.
template <typename Record, int32_t (SdkApi::*Parse)(Record*, const char*),
          char* (SdkApi::*Build)(const Record*), bool (*Same)(const Record&, const QVariant&),
          void (*Set)(Record&, const QVariant&)>
BatchOutcome Apply(const char* xml, const QVariant& wanted, char** text) {
    Record record;
    // Zeroed first, so that a field the parser leaves alone holds zero and not leftover stack
    // bytes when the record is compared or built.
    std::memset(&record, 0, sizeof record);
    // A parse result of 0 means success. This return and the next leave *text untouched, so it
    // then still holds whatever the caller put there.
    if ((Sdk().*Parse)(&record, xml) != 0) return BatchOutcome::kNotParsed;
    if (Same(record, wanted)) return BatchOutcome::kUnchanged;
    Set(record, wanted);
    *text = (Sdk().*Build)(&record);
    return BatchOutcome::kChanged;
}

}  // namespace

const std::vector<BatchSetting>& BatchSettings() {
    // Built once, on first use, and not changed afterwards, so the pointers FindBatchSetting gives
    // out stay valid while the program runs.
    static const std::vector<BatchSetting> settings = {
        {NETSDK_CFG_GET_LAN, NETSDK_CFG_SET_LAN, "SetOnvifSuccess", "SetOnvifFailed", "SetOnvifUnchanged",
         &Apply<DEV_LAN_CFG, &SdkApi::ParseLANConfig, &SdkApi::BuildLANConfig, SameOnvif, SetOnvif>},
        {NETSDK_CFG_GET_VIDEO_ENCODE, NETSDK_CFG_SET_VIDEO_ENCODE, "SetEncodeSuccess", "SetEncodeFailed",
         "SetEncodeUnchanged",
         &Apply<DEV_VIDEO_ENCODE_CFG, &SdkApi::ParseVideoEncode, &SdkApi::BuildVideoEncode, SameCodec,
                SetCodec>},
        {NETSDK_CFG_GET_VIDEO_CAPTURE, NETSDK_CFG_SET_VIDEO_CAPTURE, "SetTvSuccess", "SetTvFailed",
         "SetTvUnchanged",
         &Apply<DEV_VIDEO_CAPTURE_CFG, &SdkApi::ParseVideoCapture, &SdkApi::BuildVideoCapture, SameTvSystem,
                SetTvSystem>},
    };
    return settings;
}

const BatchSetting* FindBatchSetting(unsigned long code) {
    for (const BatchSetting& s : BatchSettings())
        if (s.getCode == code) return &s;
    return nullptr;
}
