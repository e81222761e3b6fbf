// Entry points shared by the section readers and writers: the null-record check and the
// hand-over to ReadSection / BuildText, so each section states only its element and filler.
#pragma once

#include <cstring>

#include "config/section_io.h"

namespace netsdk::config {

// Reader entry: -1 for a null record, else ReadSection with fill(element, record).
template <class Record, class Fill>
int ReadRecord(Record* record, const char* text, const char* name, Fill&& fill) {
    if (record == nullptr) return -1;
    return ReadSection(text, name, [&](IXML_Element* e) { fill(e, *record); });
}

// Writer entry: no text for a null record, else BuildText with print(text, record).
template <class Record, class Print>
char* WriteRecord(const Record* record, Print&& print) {
    if (record == nullptr) return nullptr;
    return BuildText([&](SectionText& t) { print(t, *record); });
}

// Exact, case-sensitive comparison of an element name.
inline bool IsNamed(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }

}  // namespace netsdk::config
