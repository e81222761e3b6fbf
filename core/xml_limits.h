// Quick structure limits for XML that comes from a peer, applied before any parser sees it.
//
// TinyXML parses recursively (a frame nested 50,000 levels deep overflows a thread's stack) and
// both TinyXML and IXML take time that grows with the square of the nesting depth; IXML also
// with the number of sibling elements, and it reads past an unterminated CDATA section. The
// scan below runs in one linear pass and refuses such texts, so a parser only ever sees text
// whose depth and element count are bounded and whose markup constructs are all closed.
#pragma once

#include <cstddef>

class TiXmlDocument;

namespace netsdk {

struct XmlLimits {
    int maxDepth;
    int maxElements;
};

// Configuration sections and search replies nest a few levels and hold a few hundred elements.
constexpr XmlLimits kSectionXmlLimits{64, 4096};
// Link envelopes: the same depth; device lists in a frame (up to 15 MB) may hold many more
// elements, but TinyXML is linear in siblings, so the count only bounds the memory of a tree.
constexpr XmlLimits kEnvelopeXmlLimits{64, 65536};

// true when the zero-terminated text stays within the limits and every tag, comment, CDATA
// section, processing instruction and declaration in it is closed (quoted attribute values are
// skipped, so a '>' or '<' inside one does not count). A null text gives false.
bool WithinXmlLimits(const char* text, const XmlLimits& limits);

// Parses peer text into doc with TinyXML after the envelope limits. false when the text is
// refused by the limits or does not parse (doc is then left with its error, or empty).
bool ParsePeerXml(TiXmlDocument& doc, const char* text);

}  // namespace netsdk
