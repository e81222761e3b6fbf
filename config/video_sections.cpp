/*
 * Converts the video settings (image capture, stream encoding, JPEG, overlays, masks and regions
 * of interest) between XML text and records. Each section has a filler that reads its element and
 * a printer that writes it; the stand-alone functions and the Video bundle share both. The
 * printers write into one SectionText, and those that change its separator put the former one
 * back. Several fillers do more than copy: they set defaults before reading attributes and replace
 * unusable values afterwards, so the order of these steps matters. The overlay title is held as
 * UTF-8 in the record but travels as hex digits, in UTF-8 and in GB2312.
 */
#include "config/video_sections.h"

#include <cstdio>
#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/gb2312.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// Compares whole names and minds the case, so "capture" does not match "Capture". Neither pointer
// may be null.
bool Named(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// "Area<N><Field>" with N 1..4 and Field PosX, PosY, Width or Height.
bool ReadArea(const Attribute& a, DEV_AREA_RECT (&areas)[DEV_VIDEO_AREAS]) {
    // The prefix is compared first, so name[4] can be read: for the bare name "Area" it is the
    // closing zero, which fails the test against '1'.
    if (std::strncmp(a.name, "Area", 4) != 0 || a.name[4] < '1' || a.name[4] > '0' + DEV_VIDEO_AREAS)
        return false;
    // Names count from 1, the array from 0: "Area3Width" selects areas[2] and leaves "Width" as
    // the field.
    DEV_AREA_RECT& r = areas[a.name[4] - '1'];
    const char* field = a.name + 5;
    if (Named(field, "PosX")) {
        r.PosX = ToInt32(a.value);
    } else if (Named(field, "PosY")) {
        r.PosY = ToInt32(a.value);
    } else if (Named(field, "Width")) {
        r.Width = ToInt32(a.value);
    } else if (Named(field, "Height")) {
        r.Height = ToInt32(a.value);
    } else {
        // A valid area number with an unknown field name writes nothing and counts as not taken.
        return false;
    }
    return true;
}

// One line per area: AreaNPosX=".." AreaNPosY=".." AreaNWidth=".." AreaNHeight=".." \r\n
void PrintAreas(SectionText& t, const DEV_AREA_RECT (&areas)[DEV_VIDEO_AREAS]) {
    // Callers arrive with their own separator, so it is saved here and put back after the last
    // area; the attributes that follow then look as they would have without this call.
    const std::string_view sep = t.separator();
    t.SetSeparator(SectionText::kBlank);
    for (int i = 0; i < DEV_VIDEO_AREAS; ++i) {
        // The longest name, "Area4Height", has 11 characters and a closing zero, so 16 bytes hold
        // it.
        char name[4][16];
        std::snprintf(name[0], sizeof name[0], "Area%dPosX", i + 1);
        std::snprintf(name[1], sizeof name[1], "Area%dPosY", i + 1);
        std::snprintf(name[2], sizeof name[2], "Area%dWidth", i + 1);
        std::snprintf(name[3], sizeof name[3], "Area%dHeight", i + 1);
        t.Int(name[0], areas[i].PosX).Int(name[1], areas[i].PosY).Int(name[2], areas[i].Width);
        t.Int(name[3], areas[i].Height).Raw("\r\n");
    }
    t.SetSeparator(sep);
}

// Hex text to bytes: pairs of hex digits, high half first, at most GB2312_TEXT_MAX
// bytes; decoding ends at a pair that is not two hex digits. out holds 200 bytes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Real digits give 0..15, so a negative result cannot be mistaken for one.
    return -1;
}

void DecodeHex(const char* hex, char (&out)[GB2312_TEXT_MAX + 1]) {
    // The loop writes at most GB2312_TEXT_MAX bytes into an array one byte longer, so one of these
    // zeros remains as the terminator.
    std::memset(out, 0, sizeof out);
    size_t n = 0;
    // Testing both characters drops an odd last digit and keeps p from stepping over the closing
    // zero. "4142" and "41424" both give "AB", while "41zz42" ends after "A".
    for (const char* p = hex; n < GB2312_TEXT_MAX && p[0] != '\0' && p[1] != '\0'; p += 2) {
        const int hi = HexDigit(p[0]);
        const int lo = HexDigit(p[1]);
        if (hi < 0 || lo < 0) break;
        out[n++] = static_cast<char>((hi << 4) | lo);
    }
}

void AppendHex(std::string& out, std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    // The unsigned type matters for bytes from 0x80 up: 0xE4 has to give the indexes 14 and 4, the
    // digits "e4", where a signed char would give a negative index. DecodeHex accepts these
    // lower-case digits as well as upper-case ones.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0F]);
    }
}

void PrintCapture(SectionText& t, const DEV_VIDEO_CAPTURE_CFG& r) {
    // The names have to match those in VideoCaptureFromNode letter for letter, since the reader
    // passes over a name it does not know and the default would take its place.
    t.Raw("<Capture\r\n")
        .Int("Brightness", r.Brightness)
        .Int("Contrast", r.Contrast)
        .Int("Saturation", r.Saturation)
        .Int("Sharpness", r.Sharpness)
        .Int("TVSystem", r.TVSystem)
        .Int("HFlip", r.HFlip)
        .Int("VFlip", r.VFlip)
        .Int("rotate", r.rotate)
        .Int("WB_RGB", r.WB_RGB)
        .Int("BackLight", r.BackLight)
        .Int("HLC", r.HLC)
        .Int("TNF", r.TNF)
        .Int("SNF", r.SNF)
        .Int("IrcutMode", r.IrcutMode)
        .Int("IrcutSensitivity", r.IrcutSensitivity)
        .Time("IrcutNightStartTime", r.IrcutNightStartTime)
        .Time("IrcutNightEndTime", r.IrcutNightEndTime)
        .Int("IrcutKeepColor", r.IrcutKeepColor)
        .Int("bManualGain", r.bManualGain)
        .Int("gainValue", r.gainValue)
        .Int("WDRMode", r.WDRMode)
        .Int("WDRValue", r.WDRValue)
        .Int("DfrogFlag", r.DfrogFlag)
        .Int("DfrogValue", r.DfrogValue)
        .Time("WDRStartTime", r.WDRStartTime)
        .Time("WDREndTime", r.WDREndTime)
        .Int("shutter_mode", r.shutter_mode)
        .Int("shutter_speed_day", r.shutter_speed_day)
        .Int("shutter_speed_night", r.shutter_speed_night)
        .Int("isp_mode_color", r.isp_mode_color)
        .Int("isp_mode_night", r.isp_mode_night)
        .Raw("/>\r\n");
}

void PrintEncode(SectionText& t, const DEV_VIDEO_ENCODE_CFG& r) {
    t.Raw("<Encode>\r\n");
    // Streams go out in slot order, and the reader fills slots in the order of the elements, so
    // the order carries meaning and the Stream attribute alone does not.
    for (const DEV_VIDEO_STREAM_ENCODE_CFG& s : r.encodeCfg) {
        // Only frameRate is written; display_frameRate is set from it again when the text is read.
        t.Raw("<EncodeConfig\r\n")
            .Int("Stream", s.streamID)
            .Int("Enable", s.enable)
            .Text("Resolution", s.resolution.name)
            .Text("EncodeFormat", s.encodeFormat.name)
            .Text("BitRateControl", s.bitRateControl.name)
            .Int("Initquant", s.initQuant)
            .Int("BitRate", s.bitRate)
            .Int("FrameRate", s.frameRate)
            .Int("lbr_enable", s.lbrConfig.lbr_enable)
            .Int("lbr_style", s.lbrConfig.lbr_style)
            .Int("lbr_bitratemode", s.lbrConfig.lbr_bitratemode)
            .Int("lbr_bitrate", s.lbrConfig.lbr_bitrate)
            .Int("lbr_motionlevel", s.lbrConfig.lbr_motionlevel)
            .Int("lbr_noicelevel", s.lbrConfig.lbr_noicelevel)
            .Raw("/>\r\n");
    }
    // Holds the values kept once per record and not per stream.
    t.Raw("<AdvanceEncodeConfig\r\n")
        .Int("EncodeProfile", r.encode_profile)
        .Int("DisablePrivateData", r.disable_private_data)
        .Int("EncMode", r.encode_mode)
        .Int("NoiceLevel", r.noice_level)
        .Raw("/>\r\n");
    t.Raw("</Encode>\r\n");
}

void PrintJpeg(SectionText& t, const DEV_JPEG_CFG& r) {
    t.Raw("<JpegConfig\r\n")
        .Int("Enable", r.Enable)
        .Int("Stream", r.Stream)
        .Int("Quality", r.Quality)
        .Int("Framerate", r.Framerate)
        .Raw("/>\r\n");
}

void PrintOverlay(SectionText& t, const DEV_OVERLAY_CFG& r) {
    // The start tag is closed after Style, because the time and title overlays follow as child
    // elements.
    t.Raw("<Overlay\r\n")
        .Int("Enable", r.Enable)
        .Int("Transparency", r.Transparency)
        .Int("RealTransparency", r.RealTransparency)
        .Int("ovlayfps", r.ovlayfps)
        .Int("Week", r.Week)
        .Int("Fontsize", r.Fontsize)
        .Int("Style", r.Style)
        .Raw(">\r\n");
    const DEV_TIME_OVERLAY_CFG& time = r.TimeOverlay;
    t.Raw("<TimeOverlay\r\n")
        .Int("PosX", time.PosX)
        .Int("PosY", time.PosY)
        .Text("Format", time.Format)
        .Int("PosType", time.PosType)
        .Raw("/>\r\n");
    const DEV_TITLE_OVERLAY_CFG& title = r.TitleOverlay;
    // The title field may come unterminated from a caller: use at most 199 bytes.
    char utf8[GB2312_TEXT_MAX + 1] = {};
    // utf8 starts as zeros and is one byte longer than the most that is copied, so it is
    // terminated even when the title field is not.
    std::memcpy(utf8, title.Title, strnlen(title.Title, GB2312_TEXT_MAX));
    char gb[GB2312_TEXT_MAX + 1];
    Utf8ToGb2312(utf8, gb);
    std::string hexUtf8;
    std::string hexGb;
    // The arrays are passed as zero-terminated text, so the digits end with the title: "AB"
    // becomes 4142, with no zeros for the unused rest of the array.
    AppendHex(hexUtf8, utf8);
    AppendHex(hexGb, gb);
    // The title goes out in both encodings. Hex digits contain no character that XML needs
    // escaped, so quotes or ampersands in the title do no harm in the unescaped form.
    t.Raw("<TitleOverlay\r\n")
        .Int("PosX", title.PosX)
        .Int("PosY", title.PosY)
        .Int("PosType", title.PosType)
        .Int("TitleType", title.TitleType)
        .TextUnescaped("TitleUtf8", hexUtf8)
        .TextUnescaped("Title", hexGb)
        .Raw("/>\r\n");
    t.Raw("</Overlay>\r\n");
}

void PrintMask(SectionText& t, const DEV_MASK_CFG& r) {
    // The areas are attributes of the stream element, so its tag stays open until PrintAreas has
    // run; the same holds for SubStream.
    t.Raw("<Mask>\r\n<MainStream \r\n");
    PrintAreas(t, r.MainStream);
    t.Raw("/>\r\n<SubStream \r\n");
    PrintAreas(t, r.SubStream);
    t.Raw("/>\r\n</Mask>\r\n");
}

void PrintROI(SectionText& t, const DEV_ROI_CFG& r) {
    const std::string_view sep = t.separator();
    // With an empty separator, Enable shares the line of the tag name and the line break is the
    // one written by Raw. The former setting is put back before the areas are printed.
    t.SetSeparator("");
    t.Raw("<ROI ").Int("Enable", r.Enable).Raw("\r\n");
    t.SetSeparator(sep);
    PrintAreas(t, r.Area);
    t.Raw("/>\r\n");
}

}  // namespace

void VideoCaptureFromNode(IXML_Element* element, DEV_VIDEO_CAPTURE_CFG& r) {
    // Whatever is set from here to the shutter speeds stands for attributes the text leaves out.
    // It has to come after the memset and before the attributes are read, or it would be wiped or
    // would overwrite values from the text.
    std::memset(&r, 0, sizeof r);
    r.WB_RGB = 8421504;  // 128 in each of the three parts
    r.TNF = 128;
    r.SNF = 128;
    r.WDRValue = 128;
    r.DfrogValue = 128;
    r.shutter_speed_day = 1000;
    r.shutter_speed_night = 1000;
    bool ircut = false;
    ForEachAttribute(element, [&](const Attribute& a) {
        if (a.Read("IrcutMode", r.IrcutMode) || a.Read("IrcutSensitivity", r.IrcutSensitivity) ||
            a.Read("IrcutNightStartTime", r.IrcutNightStartTime) ||
            a.Read("IrcutNightEndTime", r.IrcutNightEndTime) || a.Read("IrcutKeepColor", r.IrcutKeepColor)) {
            // One attribute of this group is enough to keep the group's defaults out. With
            // IrcutMode alone in the text, the sensitivity stays 0 and both night times stay zero,
            // not 50, 18:00 and 8:00.
            ircut = true;
            return;
        }
        a.Read("Brightness", r.Brightness) || a.Read("Contrast", r.Contrast) ||
            a.Read("Saturation", r.Saturation) || a.Read("Sharpness", r.Sharpness) ||
            a.Read("TVSystem", r.TVSystem) || a.Read("HFlip", r.HFlip) || a.Read("VFlip", r.VFlip) ||
            a.Read("rotate", r.rotate) || a.Read("WB_RGB", r.WB_RGB) || a.Read("BackLight", r.BackLight) ||
            a.Read("HLC", r.HLC) || a.Read("TNF", r.TNF) || a.Read("SNF", r.SNF) ||
            a.Read("bManualGain", r.bManualGain) || a.Read("gainValue", r.gainValue) ||
            a.Read("WDRMode", r.WDRMode) || a.Read("WDRStartTime", r.WDRStartTime) ||
            a.Read("WDREndTime", r.WDREndTime) || a.Read("WDRValue", r.WDRValue) ||
            a.Read("DfrogFlag", r.DfrogFlag) || a.Read("DfrogValue", r.DfrogValue) ||
            a.Read("shutter_mode", r.shutter_mode) || a.Read("shutter_speed_day", r.shutter_speed_day) ||
            a.Read("shutter_speed_night", r.shutter_speed_night) ||
            a.Read("isp_mode_color", r.isp_mode_color) || a.Read("isp_mode_night", r.isp_mode_night);
    });
    // A value out of range becomes 0, neither the nearest limit nor the default: 256 gives 0,
    // while an absent WDRValue stays at 128. DfrogValue follows the same rule.
    if (r.WDRValue < 0 || r.WDRValue > 255) r.WDRValue = 0;
    if (r.DfrogValue < 0 || r.DfrogValue > 255) r.DfrogValue = 0;
    if (r.DfrogFlag < 0 || r.DfrogFlag > 1) r.DfrogFlag = 0;
    if (!ircut) {
        r.IrcutMode = 0;
        r.IrcutSensitivity = 50;
        // The start is later than the end, so the default night runs across midnight.
        r.IrcutNightStartTime = {18, 0, 0};
        r.IrcutNightEndTime = {8, 0, 0};
    }
    if (r.shutter_mode != 0 && r.shutter_mode != 1) r.shutter_mode = 0;
    // There is a lower limit alone: 9, 0 and -5 all become 10, and large values are kept.
    if (r.shutter_speed_day <= 9) r.shutter_speed_day = 10;
    if (r.shutter_speed_night <= 9) r.shutter_speed_night = 10;
}

void VideoEncodeFromNode(IXML_Element* element, DEV_VIDEO_ENCODE_CFG& r) {
    // Sets defaults in every slot, also in those for which the text has no element. Fields not
    // named here, such as bitRate or the resolution, keep what the record held unless an attribute
    // replaces them.
    for (int i = 0; i < DEV_VIDEO_ENCODE_STREAMS; ++i) {
        DEV_VIDEO_STREAM_ENCODE_CFG& s = r.encodeCfg[i];
        // The first two streams are on and the others off unless an Enable attribute says
        // otherwise.
        s.enable = i < 2 ? 1 : 0;
        // The values are matched to the fields by position, so changing the field order of
        // DEV_LBR_CFG changes these defaults.
        s.lbrConfig = DEV_LBR_CFG{0, 1, 0, 0, 2, 0};
    }
    // -1 lies outside the accepted values of both fields, so when an attribute is absent the
    // checks at the end supply 4 and 6.
    r.encode_mode = -1;
    r.noice_level = -1;
    int slot = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (Named(name, "EncodeConfig")) {
            // Leaves the callback for this child alone; an AdvanceEncodeConfig after a surplus
            // stream is still read.
            if (slot >= DEV_VIDEO_ENCODE_STREAMS) return;
            // The slot comes from the order of the elements. The Stream attribute is stored in
            // streamID and has no say in it.
            const int index = slot++;
            DEV_VIDEO_STREAM_ENCODE_CFG& s = r.encodeCfg[index];
            DEV_LBR_CFG& l = s.lbrConfig;
            ForEachAttribute(child, [&](const Attribute& a) {
                if (a.Read("Resolution", s.resolution.name)) {
                    // Writes to standard output on each read of a Resolution, with the slot number
                    // and not the Stream value.
                    std::printf("Media_getVideoEncodeCfg: %d: %s\n", index, s.resolution.name);
                } else if (a.Read("FrameRate", s.frameRate)) {
                    // Keeps the two rates equal. Without a FrameRate attribute neither is touched.
                    s.display_frameRate = s.frameRate;
                } else {
                    a.Read("Stream", s.streamID) || a.Read("Enable", s.enable) ||
                        a.Read("EncodeFormat", s.encodeFormat.name) ||
                        a.Read("BitRateControl", s.bitRateControl.name) || a.Read("Initquant", s.initQuant) ||
                        a.Read("BitRate", s.bitRate) || a.Read("lbr_enable", l.lbr_enable) ||
                        a.Read("lbr_style", l.lbr_style) || a.Read("lbr_bitratemode", l.lbr_bitratemode) ||
                        a.Read("lbr_bitrate", l.lbr_bitrate) ||
                        a.Read("lbr_motionlevel", l.lbr_motionlevel) ||
                        a.Read("lbr_noicelevel", l.lbr_noicelevel);
                }
            });
        } else if (Named(name, "AdvanceEncodeConfig")) {
            ForEachAttribute(child, [&](const Attribute& a) {
                a.Read("EncodeProfile", r.encode_profile) || a.Read("EncMode", r.encode_mode) ||
                    a.Read("NoiceLevel", r.noice_level) ||
                    a.Read("DisablePrivateData", r.disable_private_data);
            });
        }
    });
    // 0 and 4 are the values kept; 1 becomes 4, and so does the -1 of an absent attribute. The
    // noise level below keeps 0..10, so 11 becomes 6.
    if (r.encode_mode != 0 && r.encode_mode != 4) r.encode_mode = 4;
    if (r.noice_level < 0 || r.noice_level > 10) r.noice_level = 6;
}

void JpegConfigFromNode(IXML_Element* element, DEV_JPEG_CFG& r) {
    // No defaults and no range checks here: absent attributes leave the record's values, and
    // present ones are stored as read.
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Stream", r.Stream) || a.Read("Quality", r.Quality) ||
            a.Read("Framerate", r.Framerate);
    });
}

void OverlayFromNode(IXML_Element* element, DEV_OVERLAY_CFG& r) {
    // Ensures that an overlay without a title ends with an empty one. Positions, the time format
    // and Enable are not reset and keep their values when the text omits them.
    std::memset(r.TitleOverlay.Title, 0, sizeof r.TitleOverlay.Title);
    r.Fontsize = 0;
    // Marks the style as not given; the check after the children turns it into 3.
    r.Style = -1;
    r.Week = 1;
    // The default for RealTransparency depends on the final style, and attributes can come in any
    // order, so the flag puts the decision off until all of them are read.
    bool realTransparency = false;
    ForEachAttribute(element, [&](const Attribute& a) {
        if (a.Read("RealTransparency", r.RealTransparency)) {
            realTransparency = true;
            return;
        }
        a.Read("Enable", r.Enable) || a.Read("Transparency", r.Transparency) ||
            a.Read("ovlayfps", r.ovlayfps) || a.Read("Fontsize", r.Fontsize) || a.Read("Week", r.Week) ||
            a.Read("Style", r.Style);
    });
    // Both forms of the title are collected first and the choice is made after the loop, because
    // either attribute may come first.
    char title[GB2312_TEXT_MAX + 1] = {};
    char titleUtf8[GB2312_TEXT_MAX + 1] = {};
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (Named(name, "TimeOverlay")) {
            DEV_TIME_OVERLAY_CFG& time = r.TimeOverlay;
            ForEachAttribute(child, [&](const Attribute& a) {
                a.Read("PosX", time.PosX) || a.Read("PosY", time.PosY) || a.Read("PosType", time.PosType) ||
                    a.Read("Format", time.Format);
            });
        } else if (Named(name, "TitleOverlay")) {
            DEV_TITLE_OVERLAY_CFG& t = r.TitleOverlay;
            ForEachAttribute(child, [&](const Attribute& a) {
                if (a.Is("Title")) {
                    DecodeHex(a.value, title);
                } else if (a.Is("TitleUtf8")) {
                    DecodeHex(a.value, titleUtf8);
                } else {
                    a.Read("PosX", t.PosX) || a.Read("PosY", t.PosY) || a.Read("PosType", t.PosType) ||
                        a.Read("TitleType", t.TitleType);
                }
            });
        }
    });
    // The cast turns -1 into 65535, so the one comparison catches an absent style as well as 4 and
    // above; 0..3 are kept.
    if (static_cast<uint16_t>(r.Style) >= 4) r.Style = 3;
    // Has to come after the style is corrected. Style 1 gives 25; an absent style has become 3 by
    // now and gives 0. A value from the text is kept whatever the style.
    if (!realTransparency) r.RealTransparency = (r.Style == 0 || r.Style == 1) ? 25 : 0;
    char* out = r.TitleOverlay.Title;  // 200 bytes, cleared above
    // UTF-8 wins when both forms are present; the GB2312 form is converted when it stands alone.
    // With neither, the title stays empty.
    if (title[0] != '\0' && titleUtf8[0] == '\0') {
        Gb2312ToUtf8(title, out, 0);
    } else if (titleUtf8[0] != '\0') {
        // Copies the whole array, so the closing zero goes along with the text.
        std::memcpy(out, titleUtf8, sizeof titleUtf8);
    }
}

void MaskFromNode(IXML_Element* element, DEV_MASK_CFG& r) {
    // Areas the text does not mention keep their values, since nothing is cleared here. The result
    // of ReadArea is not used, so attributes with other names are passed over.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (Named(name, "MainStream")) {
            ForEachAttribute(child, [&](const Attribute& a) { ReadArea(a, r.MainStream); });
        } else if (Named(name, "SubStream")) {
            ForEachAttribute(child, [&](const Attribute& a) { ReadArea(a, r.SubStream); });
        }
    });
}

void ROIFromNode(IXML_Element* element, DEV_ROI_CFG& r) {
    // Serves the element and its children alike: the areas may stand on ROI itself, as PrintROI
    // writes them, or on child elements of any name. Children are read last, so their values win
    // over those of the element.
    auto read = [&](const Attribute& a) { a.Read("Enable", r.Enable) || ReadArea(a, r.Area); };
    ForEachAttribute(element, read);
    ForEachChild(element, [&](IXML_Element* child, const char*) { ForEachAttribute(child, read); });
}

void VideoFromNode(IXML_Element* element, DEV_VIDEO_CFG& r) {
    // The record is not zeroed first, unlike in the ServerConfig and SystemConfig bundles. A
    // section missing from the text keeps its former content, and its defaults are not applied
    // either.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (Named(name, "Capture")) {
            VideoCaptureFromNode(child, r.Capture);
        } else if (Named(name, "Encode")) {
            VideoEncodeFromNode(child, r.Encode);
        } else if (Named(name, "JpegConfig")) {
            JpegConfigFromNode(child, r.JpegConfig);
        } else if (Named(name, "Overlay")) {
            OverlayFromNode(child, r.Overlay);
        } else if (Named(name, "Mask")) {
            MaskFromNode(child, r.Mask);
        } else if (Named(name, "ROI")) {
            ROIFromNode(child, r.ROI);
        }
    });
}

// Each part begins with the separator the one before it left, which works because PrintAreas and
// PrintROI restore it.
void PrintVideo(SectionText& t, const DEV_VIDEO_CFG& r) {
    t.Raw("<Video>\r\n");
    PrintCapture(t, r.Capture);
    PrintEncode(t, r.Encode);
    PrintJpeg(t, r.JpegConfig);
    PrintOverlay(t, r.Overlay);
    PrintMask(t, r.Mask);
    PrintROI(t, r.ROI);
    t.Raw("</Video>\r\n");
}

int VideoFromXml(DEV_VIDEO_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Video", VideoFromNode);
}
// Uses the same filler as the bundle, so defaults and corrections do not depend on which of the
// two reads the section.
int VideoCaptureFromXml(DEV_VIDEO_CAPTURE_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Capture", VideoCaptureFromNode);
}
int VideoEncodeFromXml(DEV_VIDEO_ENCODE_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Encode", VideoEncodeFromNode);
}
int JpegConfigFromXml(DEV_JPEG_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "JpegConfig", JpegConfigFromNode);
}
int OverlayFromXml(DEV_OVERLAY_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Overlay", OverlayFromNode);
}
int MaskFromXml(DEV_MASK_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "Mask", MaskFromNode);
}

static char* WriteVideoXml(const DEV_VIDEO_CFG* record) { return BuildRecordText(record, PrintVideo); }
char* VideoToXml(const DEV_VIDEO_CFG* record) { return WriteVideoXml(record); }
static char* WriteVideoCaptureXml(const DEV_VIDEO_CAPTURE_CFG* record) {
    return BuildRecordText(record, PrintCapture);
}
char* VideoCaptureToXml(const DEV_VIDEO_CAPTURE_CFG* record) { return WriteVideoCaptureXml(record); }
static char* WriteVideoEncodeXml(const DEV_VIDEO_ENCODE_CFG* record) {
    return BuildRecordText(record, PrintEncode);
}
char* VideoEncodeToXml(const DEV_VIDEO_ENCODE_CFG* record) { return WriteVideoEncodeXml(record); }
static char* WriteOverlayXml(const DEV_OVERLAY_CFG* record) { return BuildRecordText(record, PrintOverlay); }
char* OverlayToXml(const DEV_OVERLAY_CFG* record) { return WriteOverlayXml(record); }
static char* WriteMaskXml(const DEV_MASK_CFG* record) { return BuildRecordText(record, PrintMask); }
char* MaskToXml(const DEV_MASK_CFG* record) { return WriteMaskXml(record); }

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {
int32_t NetSdk_ParseVideo(DEV_VIDEO_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return VideoFromXml(record, text); });
}
// The text comes from BuildRecordText, as it does for the system sections, so the caller releases
// it with NetSdk_FreeXmlText.
char* NetSdk_BuildVideo(const DEV_VIDEO_CFG* record) {
    return netsdk::ApiGuard([&] { return VideoToXml(record); });
}
int32_t NetSdk_ParseVideoCapture(DEV_VIDEO_CAPTURE_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return VideoCaptureFromXml(record, text); });
}
char* NetSdk_BuildVideoCapture(const DEV_VIDEO_CAPTURE_CFG* record) {
    return netsdk::ApiGuard([&] { return VideoCaptureToXml(record); });
}
int32_t NetSdk_ParseVideoEncode(DEV_VIDEO_ENCODE_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return VideoEncodeFromXml(record, text); });
}
char* NetSdk_BuildVideoEncode(const DEV_VIDEO_ENCODE_CFG* record) {
    return netsdk::ApiGuard([&] { return VideoEncodeToXml(record); });
}
// Reads the JPEG settings on their own; they are written as part of the Video bundle by
// NetSdk_BuildVideo.
int32_t NetSdk_ParseJpegConfig(DEV_JPEG_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return JpegConfigFromXml(record, text); });
}
int32_t NetSdk_ParseOverlay(DEV_OVERLAY_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return OverlayFromXml(record, text); });
}
char* NetSdk_BuildOverlay(const DEV_OVERLAY_CFG* record) {
    return netsdk::ApiGuard([&] { return OverlayToXml(record); });
}
int32_t NetSdk_ParseMask(DEV_MASK_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return MaskFromXml(record, text); });
}
char* NetSdk_BuildMask(const DEV_MASK_CFG* record) {
    return netsdk::ApiGuard([&] { return MaskToXml(record); });
}
}
