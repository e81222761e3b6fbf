// Test helper: libxml2 error handlers as an application sets them for its own libxml2 use,
// for the calling thread: each writes what it hears to the error output (as a program that
// logs its parse errors would) and counts it. Destroying it puts libxml2's defaults back.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tests/support/output_capture.h"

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

// What libxml2 said while our parses ran beside an application's handlers.
struct XmlChatter {
    int heardOfOurs = 0;  // calls the application's handlers got during our parses
    int heardOfOwn = 0;   // calls they got for the application's own malformed text after
    std::string written;  // the error output meanwhile (the application's lines included)
};

// Installs the application's handlers, captures the error output, runs ourParses, then lets
// the application parse a malformed text of its own (its handlers must still hear of that).
template <class F>
XmlChatter ParseBesideApplicationHandlers(F&& ourParses) {
    XmlChatter out;
    ApplicationXmlHandlers handlers;
    OutputCapture err(STDERR_FILENO);
    if (!err.ok()) {
        out.written = "(the error output could not be captured)";
        return out;
    }
    ourParses();
    out.heardOfOurs = handlers.heard();
    static const char kText[] = "<own><unclosed></own>";
    if (xmlDoc* doc = xmlReadMemory(kText, int(sizeof kText - 1), nullptr, nullptr, 0)) xmlFreeDoc(doc);
    out.heardOfOwn = handlers.heard() - out.heardOfOurs;
    out.written = err.Stop();
    return out;
}

}  // namespace netsdk::test
