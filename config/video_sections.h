// Video sections: Capture (image and TV system), Encode (three streams), JpegConfig,
// Overlay (time and title; the title travels as hex of UTF-8 and of GB2312), Mask,
// ROI, and the Video bundle.
#pragma once

#include <ixml.h>

#include <netsdk/video_records.h>

#include "config/section_io.h"

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element (the record is
// then untouched). The first element of the name anywhere in the text is read.
int VideoFromXml(DEV_VIDEO_CFG* record, const char* text);
int VideoCaptureFromXml(DEV_VIDEO_CAPTURE_CFG* record, const char* text);  // element Capture
int VideoEncodeFromXml(DEV_VIDEO_ENCODE_CFG* record, const char* text);    // element Encode
int JpegConfigFromXml(DEV_JPEG_CFG* record, const char* text);
int OverlayFromXml(DEV_OVERLAY_CFG* record, const char* text);
int MaskFromXml(DEV_MASK_CFG* record, const char* text);

// Element fillers.
void VideoFromNode(IXML_Element* element, DEV_VIDEO_CFG& record);
// Clears the record, presets, reads, applies the bounds.
void VideoCaptureFromNode(IXML_Element* element, DEV_VIDEO_CAPTURE_CFG& record);
// Presets, fills stream slots by the position of the EncodeConfig children, bounds.
void VideoEncodeFromNode(IXML_Element* element, DEV_VIDEO_ENCODE_CFG& record);
void JpegConfigFromNode(IXML_Element* element, DEV_JPEG_CFG& record);
void OverlayFromNode(IXML_Element* element, DEV_OVERLAY_CFG& record);
void MaskFromNode(IXML_Element* element, DEV_MASK_CFG& record);
// Reads Enable and Area1PosX..Area4Height from the ROI element itself (where the
// writer puts them), then from each child element, a later one overwriting.
void ROIFromNode(IXML_Element* element, DEV_ROI_CFG& record);

// Writers: a malloc'd text (free with NetSdk_FreeXmlText), or nullptr.
char* VideoToXml(const DEV_VIDEO_CFG* record);
char* VideoCaptureToXml(const DEV_VIDEO_CAPTURE_CFG* record);
char* VideoEncodeToXml(const DEV_VIDEO_ENCODE_CFG* record);
char* OverlayToXml(const DEV_OVERLAY_CFG* record);
char* MaskToXml(const DEV_MASK_CFG* record);

// Printers used by the composites (Video, MediaConfig).
void PrintVideo(SectionText& t, const DEV_VIDEO_CFG& r);

}  // namespace netsdk::config
