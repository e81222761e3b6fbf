// Server sections: FTPList (four FTP destinations), SMTPList (the SMTP account and three
// recipients) and ServerConfig, which bundles both.
#pragma once

#include <ixml.h>

#include <netsdk/server_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element.
// FTPListFromXml clears the four entries as soon as the text parses, before it looks for
// the element; the others leave the record untouched on -1.
int FTPListFromXml(DEV_FTP_LIST_CFG* record, const char* text);
// Fills the SMTPList member of the server record.
int SMTPListFromXml(DEV_SERVER_CFG* record, const char* text);
int ServerConfigFromXml(DEV_SERVER_CFG* record, const char* text);

// Element fillers. FTPConfigFromNode does not clear the entry; SMTPListFromNode clears the
// three recipients (not the account) and fills them by position from the child elements.
void FTPConfigFromNode(IXML_Element* element, DEV_FTP_CFG& entry);
void SMTPListFromNode(IXML_Element* element, DEV_SMTP_LIST_CFG& list);

// Writers: always four FTPConfig and three SMTPConfig elements; SMTP Index is the position.
char* FTPListToXml(const DEV_FTP_LIST_CFG* record);
char* WriteFTPListXml(const DEV_FTP_LIST_CFG* record);
char* SMTPListToXml(const DEV_SMTP_LIST_CFG* record);
char* WriteSMTPListXml(const DEV_SMTP_LIST_CFG* record);
char* ServerConfigToXml(const DEV_SERVER_CFG* record);

}  // namespace netsdk::config
