#include "app/platform/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Off unless "netsdk.xml.debug=true" is set in QT_LOGGING_RULES: a flood of bad datagrams must
// not flood the log.
Q_LOGGING_CATEGORY(lcXml, "netsdk.xml", QtInfoMsg)

std::atomic<uint64_t> g_errorCount{0};
std::atomic<uint64_t> g_unlogged{0};
std::atomic<int64_t> g_lastLogMs{INT64_MIN / 2};
constexpr int64_t kLogEveryMs = 1000;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// libxml2's messages of one parse: counted, the first kept for the log line.
struct ParseErrors {
    uint64_t count = 0;
    std::string first;

    // The parse running on this thread (the parser's own callbacks get the context, the encoding
    // layer's the thread handler's data: both find the parse here).
    static thread_local ParseErrors* current;

    static void Handler(void*, xmlErrorPtr error) {
        ParseErrors* self = current;
        if (!self) return;
        if (self->count++ == 0 && error && error->message) self->first = error->message;
    }

    // Adds the parse's messages to the totals; at most one debug line a second, with the
    // number of messages since the last line and the first message of this parse.
    void Report() const {
        if (count == 0) return;
        g_errorCount += count;
        const uint64_t pending = g_unlogged += count;
        const int64_t now = NowMs();
        int64_t last = g_lastLogMs.load();
        if (now - last < kLogEveryMs || !g_lastLogMs.compare_exchange_strong(last, now)) return;
        g_unlogged -= pending;
        std::string text = first;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        qCDebug(lcXml).noquote() << pending << "XML messages in refused or repaired datagrams; one:"
                                 << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
};

thread_local ParseErrors* ParseErrors::current = nullptr;

}  // namespace

bool XmlNode::isElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }

std::string_view XmlNode::name() const {
    if (!isElement() || !node_->name) return {};
    return reinterpret_cast<const char*>(node_->name);
}

XmlNode XmlNode::firstChild() const { return XmlNode(node_ ? node_->children : nullptr); }

XmlNode XmlNode::next() const { return XmlNode(node_ ? node_->next : nullptr); }

XmlNode XmlNode::child(std::string_view n) const {
    for (XmlNode c = firstChild(); c.valid(); c = c.next())
        if (c.nameIs(n)) return c;
    return XmlNode();
}

int XmlNode::childCount() const {
    int n = 0;
    for (XmlNode c = firstChild(); c.valid(); c = c.next()) ++n;
    return n;
}

bool XmlNode::hasAttribute(const char* attr) const {
    return isElement() && xmlHasProp(node_, X(attr)) != nullptr;
}

bool XmlNode::attribute(const char* attr, char* out, size_t outSize) const {
    if (outSize == 0) return false;
    out[0] = '\0';
    if (!isElement()) return false;
    xmlAttr* a = xmlHasProp(node_, X(attr));
    if (!a || a->type != XML_ATTRIBUTE_NODE) return false;
    // The common case, one text node: copied without an allocation.
    size_t used = 0;
    for (xmlNode* t = a->children; t; t = t->next) {
        if (t->type != XML_TEXT_NODE || !t->content) continue;
        const char* s = reinterpret_cast<const char*>(t->content);
        size_t len = std::strlen(s);
        size_t room = outSize - 1 - used;
        if (len > room) len = room;
        std::memcpy(out + used, s, len);
        used += len;
    }
    out[used] = '\0';
    return true;
}

std::unique_ptr<XmlDocument> XmlDocument::Parse(const char* data, size_t size) {
    if (!data || size == 0 || size > 0x7fffffff) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return nullptr;
    ParseErrors errors;
    // The context's own handler takes the parser's messages; the encoding layer reports without
    // a context, to the thread's handler, which is ours for the parse and the caller's again
    // after it.
    ctxt->sax->serror = &ParseErrors::Handler;
    void* oldContext = xmlStructuredErrorContext;
    xmlStructuredErrorFunc oldHandler = xmlStructuredError;
    ParseErrors* outer = ParseErrors::current;
    ParseErrors::current = &errors;
    xmlSetStructuredErrorFunc(nullptr, &ParseErrors::Handler);
    xmlDoc* doc = xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), nullptr, nullptr,
                                    XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NONET);
    xmlSetStructuredErrorFunc(oldContext, oldHandler);
    ParseErrors::current = outer;
    xmlFreeParserCtxt(ctxt);
    errors.Report();
    if (!doc) return nullptr;
    return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

uint64_t XmlDocument::errorCount() { return g_errorCount.load(); }

XmlDocument::~XmlDocument() { xmlFreeDoc(doc_); }

XmlNode XmlDocument::root() const { return XmlNode(xmlDocGetRootElement(doc_)); }
