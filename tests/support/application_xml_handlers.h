// Test helper: libxml2 error handlers as an application sets them for its own libxml2 use,
// for the calling thread: each writes what it hears to the error output (as a program that
// logs its parse errors would) and counts it. Destroying it puts libxml2's defaults back.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>

namespace netsdk::test {

class ApplicationXmlHandlers {
  public:
    ApplicationXmlHandlers() {
        xmlSetStructuredErrorFunc(this, Structured);
        xmlSetGenericErrorFunc(this, Generic);
    }
    ~ApplicationXmlHandlers() {
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xmlSetGenericErrorFunc(nullptr, nullptr);
    }
    ApplicationXmlHandlers(const ApplicationXmlHandlers&) = delete;
    ApplicationXmlHandlers& operator=(const ApplicationXmlHandlers&) = delete;

    int heard() const { return heard_; }

  private:
    static void Structured(void* self, xmlErrorPtr error) {
        ++static_cast<ApplicationXmlHandlers*>(self)->heard_;
        std::fprintf(stderr, "application: %s", error && error->message ? error->message : "?\n");
    }
    static void Generic(void* self, const char* format, ...) {
        ++static_cast<ApplicationXmlHandlers*>(self)->heard_;
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }

    int heard_ = 0;
};

// The application's own parse of a malformed text: its handlers must still hear of it.
inline void ApplicationParsesMalformedText() {
    static const char kText[] = "<own><unclosed></own>";
    xmlDoc* doc = xmlReadMemory(kText, int(sizeof kText - 1), nullptr, nullptr, 0);
    if (doc) xmlFreeDoc(doc);
}

}  // namespace netsdk::test
