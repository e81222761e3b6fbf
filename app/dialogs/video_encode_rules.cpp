/*
 * Converts between the SDK's encode record and the dialog's edit, stream by stream with the same
 * index on both sides. Comparing works on the extracted form, so bytes behind a name's terminator
 * do not count as a difference. Writing changes the record in place.
 */
#include "app/dialogs/video_encode_rules.h"

#include "app/dialogs/field_text.h"

namespace dialogs {

VideoEncodeEdit VideoEncodeEditOf(const DEV_VIDEO_ENCODE_CFG& record) {
    VideoEncodeEdit edit;
    for (size_t i = 0; i < edit.size(); ++i) {
        const DEV_VIDEO_STREAM_ENCODE_CFG& s = record.encodeCfg[i];
        // The values follow the member order of VideoStreamEdit; its last three members are all
        // int32_t, so a swapped pair would still compile.
        edit[i] = {FieldText(s.encodeFormat.name),
                   FieldText(s.resolution.name),
                   FieldText(s.bitRateControl.name),
                   s.frameRate,
                   s.bitRate,
                   s.initQuant};
    }
    return edit;
}

bool SameVideoEncode(const DEV_VIDEO_ENCODE_CFG& record, const VideoEncodeEdit& edit) {
    const VideoEncodeEdit now = VideoEncodeEditOf(record);
    for (size_t i = 0; i < edit.size(); ++i) {
        const VideoStreamEdit &a = now[i], &b = edit[i];
        if (a.encodeFormat != b.encodeFormat || a.resolution != b.resolution ||
            a.bitRateControl != b.bitRateControl || a.frameRate != b.frameRate || a.bitRate != b.bitRate ||
            a.initQuant != b.initQuant)
            return false;
    }
    return true;
}

void ApplyVideoEncodeEdit(DEV_VIDEO_ENCODE_CFG& record, const VideoEncodeEdit& edit) {
    for (size_t i = 0; i < edit.size(); ++i) {
        DEV_VIDEO_STREAM_ENCODE_CFG& s = record.encodeCfg[i];
        // A title too long for its field is cut here, and SameVideoEncode then reports a
        // difference from the uncut title.
        CopyToField(s.encodeFormat.name, edit[i].encodeFormat);
        CopyToField(s.resolution.name, edit[i].resolution);
        CopyToField(s.bitRateControl.name, edit[i].bitRateControl);
        s.frameRate = edit[i].frameRate;
        s.bitRate = edit[i].bitRate;
        s.initQuant = edit[i].initQuant;
    }
}

}  // namespace dialogs
