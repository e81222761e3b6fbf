/*
 * Converts the FTP and SMTP server settings between XML text and fixed-size records, in both
 * directions. A reader parses the text, looks up the section's element and hands it to a filler,
 * which copies attributes by name and list entries by position. A writer prints the record into a
 * SectionText that becomes the returned text. The ServerConfig bundle goes through the same
 * fillers and single-section writers, so a change to one section's format shows up in the bundle
 * as well. The extern "C" functions at the end pass their arguments on inside ApiGuard.
 */
#include "config/server_sections.h"

#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/element_name.h"
#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// The entry elements of FTPList are taken by position, whatever their names.
void FTPEntriesFromNode(IXML_Element* element, DEV_FTP_LIST_CFG& list) {
    // Counts across the child callbacks. Children beyond DEV_FTP_MAX_ENTRIES are skipped without
    // failing the read, and slots without a child keep what they held.
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char*) {
        if (n < DEV_FTP_MAX_ENTRIES) FTPConfigFromNode(child, list.FTPConfig[n++]);
    });
}

// Needed before filling, because FTPConfigFromNode writes just the fields whose attributes are
// present: two entries read over four older ones would otherwise leave the old third and fourth in
// place.
void ClearFTPEntries(DEV_FTP_LIST_CFG& list) { std::memset(&list, 0, sizeof list); }

void PrintFTPList(SectionText& t, const DEV_FTP_LIST_CFG& r) {
    t.Raw("<FTPList>\r\n");
    // Unused slots are printed too, so each entry keeps its place for the reader, which goes by
    // position.
    for (const DEV_FTP_CFG& e : r.FTPConfig) {
        t.Raw("<FTPConfig\r\n")
            .Int("Index", e.Index)
            .Text("ServerIP", e.ServerIP)
            .Int("ServerPort", e.ServerPort)
            .Text("Username", e.Username)
            .Text("Password", e.Password)
            .Text("FilePath", e.FilePath)
            .Int("FileSize", e.FileSize)
            .Raw("/>\r\n");
    }
    t.Raw("</FTPList>\r\n");
}

void PrintSMTPList(SectionText& t, const DEV_SMTP_LIST_CFG& r) {
    // The account sits in attributes of the list element itself, so the start tag is closed after
    // FromEmail and the recipients follow as children.
    t.Raw("<SMTPList\r\n")
        .Text("ServerIP", r.ServerIP)
        .Int("ServerPort", r.ServerPort)
        .Int("Auth", r.Auth)
        .Text("Username", r.Username)
        .Text("Password", r.Password)
        .Text("FromEmail", r.FromEmail)
        .Raw(">\r\n");
    for (int i = 0; i < DEV_SMTP_MAX_RECIPIENTS; ++i) {
        const DEV_SMTP_CFG& e = r.SMTPConfig[i];
        t.Raw("<SMTPConfig\r\n")
            .Int("Index", i)  // the position, not the entry's Index field
            .Text("ToEmail", e.ToEmail)
            .Text("CcEmail", e.CcEmail)
            .Text("Subject", e.Subject)
            .Raw("/>\r\n");
    }
    t.Raw("</SMTPList>\r\n");
}

}  // namespace

void FTPConfigFromNode(IXML_Element* element, DEV_FTP_CFG& e) {
    ForEachAttribute(element, [&](const Attribute& a) {
        // The chain stops at the first Read that returns true, so one attribute fills at most one
        // field; a name that none of them takes is ignored.
        a.Read("Index", e.Index) || a.Read("ServerIP", e.ServerIP) || a.Read("ServerPort", e.ServerPort) ||
            a.Read("Username", e.Username) || a.Read("Password", e.Password) ||
            a.Read("FilePath", e.FilePath) || a.Read("FileSize", e.FileSize);
    });
}

void SMTPListFromNode(IXML_Element* element, DEV_SMTP_LIST_CFG& r) {
    // With one child in the text, slots 1 and 2 end as zeros instead of keeping recipients from an
    // earlier read.
    std::memset(r.SMTPConfig, 0, sizeof r.SMTPConfig);
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char*) {
        if (n >= DEV_SMTP_MAX_RECIPIENTS) return;
        DEV_SMTP_CFG& e = r.SMTPConfig[n++];
        ForEachAttribute(child, [&](const Attribute& a) {
            // Index is stored as given but does not choose the slot: a first child with Index 7
            // lands in slot 0 and is written back with Index 0.
            a.Read("Index", e.Index) || a.Read("ToEmail", e.ToEmail) || a.Read("CcEmail", e.CcEmail) ||
                a.Read("Subject", e.Subject);
        });
    });
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("ServerIP", r.ServerIP) || a.Read("Username", r.Username) || a.Read("Password", r.Password) ||
            a.Read("FromEmail", r.FromEmail) || a.Read("ServerPort", r.ServerPort) || a.Read("Auth", r.Auth);
    });
}

int FTPListFromXml(DEV_FTP_LIST_CFG* record, const char* text) {
    if (record == nullptr) return -1;
    // The entries are cleared whenever the text parses, also when it lacks the element.
    ParsedSection parsed(text, "FTPList");
    if (parsed.element() == nullptr) {
        // The second parse, with "*" for any element, tells text that parses but has no FTPList
        // from text that does not parse. Both return -1, so the caller cannot tell them apart by
        // the result.
        if (ParsedSection(text, "*").element() != nullptr) ClearFTPEntries(*record);
        return -1;
    }
    ClearFTPEntries(*record);
    FTPEntriesFromNode(parsed.element(), *record);
    return 0;
}

int SMTPListFromXml(DEV_SERVER_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "SMTPList",
                           [](IXML_Element* e, auto& r) { SMTPListFromNode(e, r.SMTPList); });
}

int ServerConfigFromXml(DEV_SERVER_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "ServerConfig", [](IXML_Element* e, DEV_SERVER_CFG& r) {
        // Runs once the element has been found, so a failed read does not wipe the record.
        // FTPEntriesFromNode does not clear its list and depends on this.
        std::memset(&r, 0, sizeof r);
        ForEachChild(e, [&](IXML_Element* child, const char* name) {
            if (IsNamed(name, "FTPList")) {
                FTPEntriesFromNode(child, r.FTPList);
            } else if (IsNamed(name, "SMTPList")) {
                SMTPListFromNode(child, r.SMTPList);
            }
        });
    });
}

char* WriteFTPListXml(const DEV_FTP_LIST_CFG* record) { return BuildRecordText(record, PrintFTPList); }
char* FTPListToXml(const DEV_FTP_LIST_CFG* record) { return WriteFTPListXml(record); }

char* WriteSMTPListXml(const DEV_SMTP_LIST_CFG* record) { return BuildRecordText(record, PrintSMTPList); }
char* SMTPListToXml(const DEV_SMTP_LIST_CFG* record) { return WriteSMTPListXml(record); }

char* ServerConfigToXml(const DEV_SERVER_CFG* record) {
    return BuildRecordText(record, [](SectionText& t, const DEV_SERVER_CFG& r) {
        t.Raw("<ServerConfig>\r\n");
        // Each part is built as a text of its own and then added. The reader picks parts by name,
        // so it does not depend on this order.
        t.Part(WriteFTPListXml(&r.FTPList));
        t.Part(WriteSMTPListXml(&r.SMTPList));
        t.Raw("</ServerConfig>\r\n");
    });
}

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {

int32_t NetSdk_ParseFTPList(DEV_FTP_LIST_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return FTPListFromXml(record, text); });
}
// Takes the whole server record, while NetSdk_BuildSMTPList takes the SMTP list alone; to write
// back what was read, pass the record's SMTPList member.
int32_t NetSdk_ParseSMTPList(DEV_SERVER_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return SMTPListFromXml(record, text); });
}
int32_t NetSdk_ParseServerConfig(DEV_SERVER_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return ServerConfigFromXml(record, text); });
}
char* NetSdk_BuildFTPList(const DEV_FTP_LIST_CFG* record) {
    return netsdk::ApiGuard([&] { return FTPListToXml(record); });
}
char* NetSdk_BuildSMTPList(const DEV_SMTP_LIST_CFG* record) {
    return netsdk::ApiGuard([&] { return SMTPListToXml(record); });
}
char* NetSdk_BuildServerConfig(const DEV_SERVER_CFG* record) {
    return netsdk::ApiGuard([&] { return ServerConfigToXml(record); });
}

}  // extern "C"
