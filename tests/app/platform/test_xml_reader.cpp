// The front end's XML reader: badly encoded or broken datagrams are refused without a word on
// the error output (libxml2's own handlers print there), and without touching the error
// handlers that other code of the thread has set.
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/platform/xml_reader.h"

namespace {

// What the calling code writes to fd 2 while fn runs.
template <typename Fn>
std::string Stderr(Fn fn) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string out;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) out += static_cast<char>(c);
    std::fclose(capture);
    return out;
}

int otherCalls = 0;
void OtherHandler(void*, xmlErrorPtr) { ++otherCalls; }

}  // namespace

TEST(XmlReader, BadDatagramsAreRefusedWithoutStderrAndCounted) {
    const std::string cases[] = {
        "<?xml version=\"1.0\" encoding=\"GB2312\" ?><r><B><X a=\"\xff\xff\xfe\x80\"/></B></r>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r a=\"\xff\xfe\x80\"/>",
        "<?xml version=\"1.0\" encoding=\"NO-SUCH-CODE\" ?><r/>",
        "<r><unclosed></r>",
    };
    auto parseAll = [&] {
        for (const std::string& text : cases)
            EXPECT_FALSE(XmlDocument::Parse(text.data(), text.size())) << text;
    };
    const uint64_t before = XmlDocument::errorCount();
    EXPECT_EQ(Stderr(parseAll), "");
    EXPECT_GE(XmlDocument::errorCount(), before + 4);

    // A handler that other code of the thread set hears nothing of the reader's parses, and is
    // back afterwards.
    int context = 0;
    xmlSetStructuredErrorFunc(&context, OtherHandler);
    parseAll();
    EXPECT_EQ(otherCalls, 0);
    EXPECT_EQ(xmlStructuredError, &OtherHandler);
    EXPECT_EQ(xmlStructuredErrorContext, &context);
    xmlSetStructuredErrorFunc(nullptr, nullptr);

    const std::string good = "<?xml version=\"1.0\" encoding=\"GB2312\" ?><r><a x=\"1\"/></r>";
    std::unique_ptr<XmlDocument> doc = XmlDocument::Parse(good.data(), good.size());
    ASSERT_TRUE(doc);
    char value[8];
    EXPECT_TRUE(doc->root().child("a").attribute("x", value, sizeof value));
    EXPECT_STREQ(value, "1");
}
