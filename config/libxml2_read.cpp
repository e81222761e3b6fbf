#include "config/libxml2_read.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace netsdk::config {
namespace {

void DropError(void*, xmlErrorPtr) {}

struct CtxtFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

XmlDocPtr ReadUtf8Document(std::string_view text, int options) {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    if (text.size() > size_t(INT_MAX)) return nullptr;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax) return nullptr;
    // libxml2 hands a parse's errors to its context's structured handler before any handler
    // set for the thread or the process; warnings and errors without it are off by option.
    ctxt->sax->serror = DropError;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    return XmlDocPtr(xmlCtxtReadMemory(ctxt.get(), text.data(), int(text.size()), nullptr, "UTF-8",
                                       options | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

}  // namespace netsdk::config
