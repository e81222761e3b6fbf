// The batch settings that read a device's section, change one value and write the section
// back (codec on the video encode record, TV system on the video capture record, ONVIF on the
// LAN record): one table of their get and set codes, the comparison and the change of the
// record, and the status keys. A batch action arms a setting on each selected device with the
// wanted value (DeviceBase::setPendingSetting, by get code); the configuration-reply callback
// looks the reply's code up here and applies it.
#pragma once

#include <QVariant>
#include <vector>

// What the reply's section says about the wanted value.
enum class BatchOutcome {
    kNotParsed,  // the reply does not parse: nothing is done, the setting stays armed
    kUnchanged,  // the device already has the value
    kChanged,    // the value was put into the record and the section built (the text may be null)
};

struct BatchSetting {
    unsigned long getCode;  // asks for the section (and names its reply)
    int setCode;            // writes it back
    const char* sentKey;    // status key: the set request was queued
    const char* failedKey;  // status key: the set request was refused
    const char* unchangedKey;
    // Parses the reply into a zeroed record, compares its value with the wanted one and, when
    // they differ, changes the record and builds its text into *text (free it with the SDK's
    // FreeXmlText).
    BatchOutcome (*apply)(const char* xml, const QVariant& wanted, char** text);
};

// Every batch setting, in the order of their get codes.
const std::vector<BatchSetting>& BatchSettings();
// The setting whose get code is exactly `code` (a reply with a flag byte names none), or null.
const BatchSetting* FindBatchSetting(unsigned long code);
