// Server sections: FTPList, SMTPList and ServerConfig.
#include <gtest/gtest.h>

#include <string>

#include "config/server_sections.h"
#include "text_check_support.h"

using namespace netsdk::config;
using namespace sections_test;

namespace {

// Checks the FTP, SMTP and combined server readers and writers against literal texts. The reader
// tests put old values into a record before parsing, which shows what a reader clears, what it
// keeps and what it overwrites. The writer test compares the whole output, so line ends, attribute
// order and escaping are all fixed by it. The list readers take their section either as the root
// or inside a ServerConfig.
std::string FtpEntries(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "<Entry" + std::to_string(i) + " Index=\"" + std::to_string(10 + i) + "\" ServerIP=\"h" +
             std::to_string(i) + "\"/>";
    }
    return s;
}

TEST(FTPListReader, EntriesByPositionAndClearing) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        int filled;  // entries expected with Index 10+i
    };
    const Case cases[] = {
        {"six entries fill four", "<FTPList>" + FtpEntries(6) + "</FTPList>", 0, 4},
        {"one entry leaves the rest zero", "<FTPList>" + FtpEntries(1) + "</FTPList>", 0, 1},
        {"inside a ServerConfig", "<ServerConfig><FTPList>" + FtpEntries(2) + "</FTPList></ServerConfig>", 0,
         2},
        {"parses but has no FTPList: cleared", "<SMTPList/>", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEV_FTP_LIST_CFG r{};
        for (DEV_FTP_CFG& e : r.FTPConfig) {
            // Old values go in first, so a zero found later proves that the reader cleared the
            // entry.
            e.Index = 99;
            Set(e.Password, "old");
        }
        ASSERT_EQ(FTPListFromXml(&r, c.text.c_str()), c.result);
        for (int i = 0; i < DEV_FTP_MAX_ENTRIES; ++i) {
            // Children fill entries by position. With six children, Index 10 to 13 land in entries
            // 0 to 3, and those numbered 14 and 15 are dropped without an error.
            if (i < c.filled) {
                EXPECT_EQ(r.FTPConfig[i].Index, 10 + i);
                EXPECT_EQ(std::string(r.FTPConfig[i].ServerIP), "h" + std::to_string(i));
                // The texts carry no Password, so an empty one means the entry was cleared before
                // its attributes were read.
                EXPECT_STREQ(r.FTPConfig[i].Password, "");
            } else {
                DEV_FTP_CFG zero{};
                // Comparing bytes catches a leftover in any field of an unused entry, not just in
                // the two set above.
                EXPECT_TRUE(SameBytes(r.FTPConfig[i], zero)) << i;
            }
        }
    }
    // A text that does not parse leaves the record as it was.
    DEV_FTP_LIST_CFG r{};
    r.FTPConfig[2].FileSize = 5;
    EXPECT_EQ(FTPListFromXml(&r, "<FTPList><a></FTPList>"), -1);
    EXPECT_EQ(r.FTPConfig[2].FileSize, 5);
}

TEST(SMTPListReader, RecipientsClearedAccountKept) {
    DEV_SERVER_CFG r{};
    Set(r.SMTPList.ServerIP, "smtp.old");
    r.SMTPList.ServerPort = 25;
    for (DEV_SMTP_CFG& e : r.SMTPList.SMTPConfig) Set(e.Subject, "old");
    // Four children meet three recipient slots, and three of them are named R: children are taken
    // by position whatever their name, and the one with Index 8 is dropped.
    ASSERT_EQ(SMTPListFromXml(&r,
                              "<ServerConfig><SMTPList Auth=\"1\" FromEmail=\"a@b\">"
                              "<SMTPConfig Index=\"5\" ToEmail=\"x@y\"/><R Index=\"6\"/><R Index=\"7\"/>"
                              "<R Index=\"8\"/></SMTPList></ServerConfig>"),
              0);
    // Account attributes missing from the text keep their former values, while the recipients' old
    // subjects are gone.
    EXPECT_STREQ(r.SMTPList.ServerIP, "smtp.old");
    EXPECT_EQ(r.SMTPList.ServerPort, 25);
    EXPECT_EQ(r.SMTPList.Auth, 1);
    EXPECT_STREQ(r.SMTPList.FromEmail, "a@b");
    EXPECT_EQ(r.SMTPList.SMTPConfig[0].Index, 5);
    EXPECT_EQ(r.SMTPList.SMTPConfig[1].Index, 6);
    EXPECT_EQ(r.SMTPList.SMTPConfig[2].Index, 7);
    for (const DEV_SMTP_CFG& e : r.SMTPList.SMTPConfig) EXPECT_STREQ(e.Subject, "");
    EXPECT_STREQ(r.SMTPList.SMTPConfig[0].ToEmail, "x@y");
    // The FTP part is not touched by the SMTP reader.
    r.FTPList.FTPConfig[0].FileSize = 3;
    // An element without attributes or children is still a success, because the section was found.
    ASSERT_EQ(SMTPListFromXml(&r, "<SMTPList/>"), 0);
    EXPECT_EQ(r.FTPList.FTPConfig[0].FileSize, 3);
}

TEST(ServerConfigReader, ClearsWholeRecordAndRestartsFTPAtEntryZero) {
    DEV_SERVER_CFG r{};
    Set(r.SMTPList.Username, "old");
    r.FTPList.FTPConfig[3].Index = 42;
    // The first list puts 1 and 2 into entries 0 and 1, then the second starts again at entry 0
    // and writes 7. Entry 1 keeps its 2, so the second list does not clear what the first one
    // stored. The unknown element is ignored.
    ASSERT_EQ(ServerConfigFromXml(&r,
                                  "<ServerConfig><FTPList><a Index=\"1\"/><a Index=\"2\"/></FTPList>"
                                  "<FTPList><a Index=\"7\"/></FTPList><Other/></ServerConfig>"),
              0);
    EXPECT_EQ(r.FTPList.FTPConfig[0].Index, 7);
    EXPECT_EQ(r.FTPList.FTPConfig[1].Index, 2);
    // The 42 was there before the call, so zero shows that the whole record is cleared up front.
    EXPECT_EQ(r.FTPList.FTPConfig[3].Index, 0);
    EXPECT_STREQ(r.SMTPList.Username, "");
}

TEST(ServerWriters, AllEntriesWrittenAndSMTPIndexIsThePosition) {
    auto r = NewZeroed<DEV_SERVER_CFG>();
    OwnedText ftp(FTPListToXml(&r->FTPList));
    // Zero numbers and empty texts are written out rather than left out, one attribute to a line
    // with CRLF ends.
    const std::string zeroEntry =
        "<FTPConfig\r\nIndex=\"0\"\r\nServerIP=\"\"\r\nServerPort=\"0\"\r\nUsername=\"\"\r\nPassword=\"\"\r\n"
        "FilePath=\"\"\r\nFileSize=\"0\"\r\n/>\r\n";
    EXPECT_EQ(Str(ftp), "<FTPList>\r\n" + zeroEntry + zeroEntry + zeroEntry + zeroEntry + "</FTPList>\r\n");

    Set(r->SMTPList.ServerIP, "mail");
    r->SMTPList.ServerPort = 465;
    r->SMTPList.Auth = 1;
    Set(r->SMTPList.Password, "p'w");
    // The stored values 5, 6 and 7 must not appear in the text, which numbers the recipients 0, 1
    // and 2.
    for (int i = 0; i < DEV_SMTP_MAX_RECIPIENTS; ++i) r->SMTPList.SMTPConfig[i].Index = 5 + i;
    Set(r->SMTPList.SMTPConfig[1].Subject, "A & B");
    OwnedText smtp(SMTPListToXml(&r->SMTPList));
    EXPECT_EQ(Str(smtp),
              "<SMTPList\r\nServerIP=\"mail\"\r\nServerPort=\"465\"\r\nAuth=\"1\"\r\nUsername=\"\"\r\n"
              "Password=\"p&apos;w\"\r\nFromEmail=\"\"\r\n>\r\n"
              "<SMTPConfig\r\nIndex=\"0\"\r\nToEmail=\"\"\r\nCcEmail=\"\"\r\nSubject=\"\"\r\n/>\r\n"
              "<SMTPConfig\r\nIndex=\"1\"\r\nToEmail=\"\"\r\nCcEmail=\"\"\r\nSubject=\"A &amp; B\"\r\n/>\r\n"
              "<SMTPConfig\r\nIndex=\"2\"\r\nToEmail=\"\"\r\nCcEmail=\"\"\r\nSubject=\"\"\r\n/>\r\n"
              "</SMTPList>\r\n");

    OwnedText all(ServerConfigToXml(r.get()));
    // The combined text is the two section texts unchanged, FTP first. The earlier ftp text still
    // fits because FTPList was not altered after it was built.
    EXPECT_EQ(Str(all), "<ServerConfig>\r\n" + Str(ftp) + Str(smtp) + "</ServerConfig>\r\n");
}

}  // namespace
