#pragma once

#include "XlsxPartFeed.h"

#include <QByteArray>
#include <QVarLengthArray>

#include <cstring>

// A strict pull scanner for the large parts of a workbook (the worksheet's cells, the shared strings, the
// styles, the calculation chain), several times faster than a general XML reader. It takes only a plain subset
// of XML in UTF-8: elements, attributes, text with the five named and the numeric character references,
// comments, and an XML declaration that names UTF-8. Anything else (CDATA, a document type, processing
// instructions, names outside ASCII, namespace declarations it cannot vouch for, very deep nesting) and
// anything that is not well-formed makes it stop with Fail; its callers then read the part with Qt's stream
// reader, so a part it declines reads exactly as before, errors included. What it accepts the stream reader
// accepts too, with the same text.
//
// Every read is bounds-checked; positions are byte offsets into the part.
class XlsxXmlScanner
{
public:
    // What goes past these the stream reader refuses (XlsxPartFeed); the scanner steps aside for it.
    static constexpr int kMaxDepth = XlsxPartFeed::kMaxDepth;
    static constexpr int kMaxAttributes = XlsxPartFeed::kMaxAttributes;
    static constexpr int kMaxNamespaces = XlsxPartFeed::kMaxNamespaces;

    struct Span
    {
        qint32 begin = 0;
        qint32 end = 0;
        qint32 size() const { return end - begin; }
    };
    struct Attribute
    {
        Span name;   // qualified
        Span value;    // raw, between the quotes
        qint32 colon;  // in the name, -1 without a prefix
        bool plain;    // the raw bytes are the value: no reference, no white space that reading would normalise
    };

    enum class Event : quint8 { Start, End, Fail };

    explicit XlsxXmlScanner(const QByteArray &xml);

    // The prolog and the root's start tag: Start, or Fail.
    Event readRoot();
    // Within the current element: the next child's start tag (Start), the element's own end (End), or Fail.
    // Text and comments between are checked and passed over. A self-closing tag gives Start, then End.
    Event next();
    // After Start: passes over the rest of the element, its end included.
    bool skipElement();
    // After Start: the element's content, which must be text alone (no child, no comment), and its end.
    // `plain` tells whether the raw bytes are the text; else appendText() decodes them.
    bool readText(Span *raw, bool *plain);
    // After Start of a string item (<si>, <is>): its text, plain or rich-text runs joined, phonetic runs left
    // out, appended as UTF-8; reads the item's end.
    bool readStringItem(QByteArray *utf8);
    // After the root's End: only white space and comments may follow.
    bool finish();

    // Character references decoded and line ends normalised, as a reader of the text sees it.
    void appendText(Span raw, QByteArray *out) const;

    // The start tag just read.
    template <size_t N>
    bool nameIs(const char (&qualifiedName)[N]) const
    {
        return equals(m_name, qualifiedName);
    }
    template <size_t N>
    bool localNameIs(const char (&localName)[N]) const
    {
        return equals(m_prefixed ? Span{m_colon + 1, m_name.end} : m_name, localName);
    }
    bool prefixed() const { return m_prefixed; }
    template <size_t N>
    const Attribute *attribute(const char (&qualifiedName)[N]) const
    {
        for (int i = 0; i < m_attributeCount; ++i) {
            if (equals(m_attributes[i].name, qualifiedName))
                return &m_attributes[i];
        }
        return nullptr;
    }
    qint32 tagBegin() const { return m_tagBegin; }
    qint32 tagEnd() const { return m_tagEnd; }  // just after the start tag
    // The end just read: where its end tag begins, and just after it; both tagEnd() for a self-closing tag.
    qint32 endTagBegin() const { return m_endTagBegin; }
    qint32 endTagEnd() const { return m_endTagEnd; }

    const char *data() const { return reinterpret_cast<const char *>(m_data); }
    template <size_t N>
    bool equals(Span span, const char (&text)[N]) const
    {
        return span.size() == qint32(N - 1) && std::memcmp(m_data + span.begin, text, N - 1) == 0;
    }

private:
    struct Declaration
    {
        Span prefix;
        int depth;
    };

    bool space(qint32 at) const
    {
        const uchar c = m_data[at];
        return c == ' ' || c == '\n' || c == '\t' || c == '\r';
    }
    bool skipSpace()
    {
        const qint32 from = m_at;
        while (m_at < m_size && space(m_at))
            ++m_at;
        return m_at > from;
    }
    bool startsWith(const char *text) const;
    bool pseudoAttribute(const char *attributeName, Span *value);
    void closeElement();
    bool name(Span *out, qint32 *colon);
    bool reference(char32_t *codePoint);
    bool skipCharacter();
    bool text(bool *plain);
    bool comment();
    bool declaration();
    bool startTag();
    bool endTag();
    bool attributeValue(Attribute *attribute);
    bool namespaces();
    bool declared(Span prefix) const;

    const uchar *m_data;
    qint32 m_size;
    qint32 m_at = 0;
    QVarLengthArray<Span, 32> m_open;  // names of the open elements
    QVarLengthArray<Declaration, 8> m_declarations;  // prefixed, in scope
    bool m_defaultDeclared = false;                   // on the root
    Attribute m_attributes[kMaxAttributes];
    int m_attributeCount = 0;
    Span m_name;
    qint32 m_colon = -1;  // in m_name, -1 without a prefix
    bool m_prefixed = false;
    bool m_selfClosing = false;
    bool m_pendingEnd = false;
    qint32 m_tagBegin = 0;
    qint32 m_tagEnd = 0;
    qint32 m_endTagBegin = 0;
    qint32 m_endTagEnd = 0;
};
