/*
 * A pull scanner over one UTF-8 part that accepts only a strict subset of XML and fails on
 * anything else. `readRoot` skips an optional BOM, the declaration and comments, and stops on the
 * root start tag. After that, `next` yields Start and End events and passes over the text between
 * tags. `finish` then checks that only whitespace and comments follow the root. The calls share
 * the cursor `m_at`, the stack `m_open` of open element names, and the prefix bindings
 * `m_declarations` with their depths. Each start tag overwrites the current name and attribute
 * slots.
 */
#include "XlsxXmlScanner.h"

#include "XlsxEncoding.h"
#include "XlsxXmlChars.h"

#include <cstring>

namespace {

// Names are ASCII only; a name with any other byte fails the scan.
bool nameStart(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool nameChar(uchar c)
{
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

// Offsets are 32-bit: a larger part is declined whole (it reads as empty) rather than read in part.
XlsxXmlScanner::XlsxXmlScanner(const QByteArray &xml)
    : m_data(reinterpret_cast<const uchar *>(xml.constData())), m_size(xml.size() > 0x7FFFFFFF ? 0 : qint32(xml.size()))
{
}

// False when fewer bytes than the text remain, so nothing past `m_size` is compared.
bool XlsxXmlScanner::startsWith(const char *text) const
{
    const qint32 length = qint32(std::strlen(text));
    return m_size - m_at >= length && std::memcmp(m_data + m_at, text, size_t(length)) == 0;
}

// An ASCII name with at most one colon, which must be followed by a name start.
bool XlsxXmlScanner::name(Span *out, qint32 *colon)
{
    *colon = -1;
    const qint32 begin = m_at;
    if (m_at >= m_size || !nameStart(m_data[m_at]))
        return false;
    ++m_at;
    while (m_at < m_size) {
        const uchar c = m_data[m_at];
        if (nameChar(c)) {
            ++m_at;
        } else if (c == ':' && *colon < 0 && m_at + 1 < m_size && nameStart(m_data[m_at + 1])) {
            *colon = m_at;
            // Skips the colon and the name start already checked after it. A second colon, or a
            // colon not followed by a name start, ends the name before it.
            m_at += 2;
        } else {
            break;
        }
    }
    *out = {begin, m_at};
    return true;
}

bool XlsxXmlScanner::reference(char32_t *codePoint)
{
    const qint32 next = XlsxXmlChars::reference(m_data, m_at, m_size, codePoint);
    if (next < 0)
        return false;
    m_at = next;
    return true;
}

bool XlsxXmlScanner::skipCharacter()
{
    char32_t c = 0;
    const int length = XlsxXmlChars::sequence(m_data, m_at, m_size, &c);
    // A malformed sequence gives 0, leaving `m_at` in place for the caller to fail.
    m_at += length;
    return length > 0;
}

// Character data up to the next '<' or the end of the part.
bool XlsxXmlScanner::text(bool *plain)
{
    const qint32 begin = m_at;
    char32_t c32 = 0;
    while (m_at < m_size) {
        const uchar c = m_data[m_at];
        // Printable ASCII. A '<' ends the text with `m_at` left on it.
        if (c >= 0x20 && c < 0x7F) {
            if (c == '<')
                return true;
            if (c == '&') {
                *plain = false;
                // `reference` moves `m_at` past the whole reference; the loop goes on from there.
                if (!reference(&c32))
                    return false;
                continue;
            }
            // "]]>" may not stand in text.
            if (c == '>' && m_at - begin >= 2 && m_data[m_at - 1] == ']' && m_data[m_at - 2] == ']')
                return false;
            ++m_at;
        } else if (c == '\n' || c == '\t') {
            ++m_at;
        } else if (c == '\r') {
            *plain = false;  // a line end to normalise
            ++m_at;
        } else {
            // Controls, DEL and non-ASCII bytes must form one whole allowed sequence.
            if (!skipCharacter())
                return false;
        }
    }
    // Reaching the end of the part is not a failure here; callers check that a tag follows.
    return true;
}

bool XlsxXmlScanner::comment()
{
    m_at += 4;  // "<!--"
    while (m_at < m_size) {
        // Any "--" must begin the closing "-->", so "<!-- a -- b -->" fails, as does "--->".
        if (m_data[m_at] == '-' && m_at + 1 < m_size && m_data[m_at + 1] == '-') {
            if (m_at + 2 < m_size && m_data[m_at + 2] == '>') {
                m_at += 3;
                return true;
            }
            return false;  // "--" inside a comment
        }
        if (!skipCharacter())
            return false;
    }
    // Reached only by a comment left open at the end of the part.
    return false;
}

bool XlsxXmlScanner::pseudoAttribute(const char *attributeName, Span *value)
{
    if (!startsWith(attributeName))
        return false;
    m_at += qint32(std::strlen(attributeName));
    skipSpace();
    if (m_at >= m_size || m_data[m_at] != '=')
        return false;
    ++m_at;
    skipSpace();
    if (m_at >= m_size || (m_data[m_at] != '"' && m_data[m_at] != '\''))
        return false;
    const uchar quote = m_data[m_at++];
    value->begin = m_at;
    // A value takes only name characters, which covers "1.0", "UTF-8" and "yes". Anything else,
    // such as a space, stops the loop before the quote, and the check below fails.
    while (m_at < m_size && nameChar(m_data[m_at]))
        ++m_at;
    value->end = m_at;
    if (m_at >= m_size || m_data[m_at] != quote)
        return false;
    ++m_at;
    return true;
}

// <?xml version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"] ?>, in that order.
bool XlsxXmlScanner::declaration()
{
    m_at += 5;  // "<?xml"
    // "<?xml" must be followed by space, so "<?xmlx" fails.
    if (!skipSpace())
        return false;
    Span value;
    if (!pseudoAttribute("version", &value) || !equals(value, "1.0"))
        return false;
    // A later pseudo-attribute is looked for only after space.
    bool spaced = skipSpace();
    if (spaced && startsWith("encoding")) {
        // The workbook converts a part in another encoding to UTF-8 first.
        if (!pseudoAttribute("encoding", &value)
            || !XlsxEncoding::namesUtf8(QString::fromLatin1(data() + value.begin, value.size())))
            return false;
        spaced = skipSpace();
    }
    if (spaced && startsWith("standalone")) {
        if (!pseudoAttribute("standalone", &value) || !(equals(value, "yes") || equals(value, "no")))
            return false;
        skipSpace();
    }
    // A pseudo-attribute out of order ends up here and fails. With standalone before encoding, the
    // encoding check is skipped, standalone is read, and "encoding" then stands where "?>" must
    // be.
    if (!startsWith("?>"))
        return false;
    m_at += 2;
    return true;
}

bool XlsxXmlScanner::attributeValue(Attribute *attribute)
{
    if (m_at >= m_size || (m_data[m_at] != '"' && m_data[m_at] != '\''))
        return false;
    const uchar quote = m_data[m_at++];
    const qint32 begin = m_at;
    bool plain = true;
    char32_t c32 = 0;
    while (m_at < m_size) {
        const uchar c = m_data[m_at];
        // The stored span excludes the quotes. `plain` false tells the caller the value still
        // holds references or whitespace to decode.
        if (c == quote) {
            attribute->value = {begin, m_at};
            attribute->plain = plain;
            ++m_at;
            return true;
        }
        if (c >= 0x20 && c < 0x7F) {
            // A '<' may not stand in an attribute value.
            if (c == '<')
                return false;
            if (c == '&') {
                plain = false;
                if (!reference(&c32))
                    return false;
                continue;
            }
            ++m_at;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            plain = false;  // read as a space
            ++m_at;
        } else {
            if (!skipCharacter())
                return false;
        }
    }
    return false;
}

bool XlsxXmlScanner::declared(Span prefix) const
{
    // Searches from the newest binding back. Presence in scope is all that is checked.
    for (qsizetype i = m_declarations.size() - 1; i >= 0; --i) {
        const Span p = m_declarations.at(i).prefix;
        if (p.size() == prefix.size() && std::memcmp(m_data + p.begin, m_data + prefix.begin, size_t(p.size())) == 0)
            return true;
    }
    return false;
}

// The namespace declarations of the tag just read, and the prefixes it uses. Only declarations the stream
// reader surely takes are taken: a default namespace on the root, prefixes bound to a non-empty plain URI
// outside the W3C's own; every prefix used must be in scope.
bool XlsxXmlScanner::namespaces()
{
    // `startTag` pushes the element before calling this, so the root is at depth 1.
    const int depth = int(m_open.size());
    const auto sameBytes = [this](Span a, Span b) {
        return a.size() == b.size() && std::memcmp(m_data + a.begin, m_data + b.begin, size_t(a.size())) == 0;
    };
    for (int i = 0; i < m_attributeCount; ++i) {
        const Attribute &a = m_attributes[i];
        const bool defaultNamespace = a.colon < 0 && equals(a.name, "xmlns");
        const bool prefixNamespace = a.colon >= 0 && equals({a.name.begin, a.colon}, "xmlns");
        if (defaultNamespace || prefixNamespace) {
            const QByteArrayView value(data() + a.value.begin, a.value.size());
            // Refuses a declaration whose value holds a reference or whitespace, or contains
            // "w3.org".
            if (!a.plain || value.contains("w3.org"))
                return false;
            if (defaultNamespace && depth != 1)
                return false;
            // Stays set for the rest of the part and is reset only in `readRoot`.
            m_defaultDeclared = m_defaultDeclared || defaultNamespace;
            if (prefixNamespace) {
                const Span prefix{a.colon + 1, a.name.end};
                if (equals(prefix, "xml") || equals(prefix, "xmlns") || value.isEmpty())
                    return false;
                // Recorded at this element's depth, so `closeElement` drops it when the element
                // closes.
                m_declarations.append({prefix, depth});
            }
        }
    }
    // The bound counts every binding in scope, not only this tag's.
    if (m_declarations.size() + (m_defaultDeclared ? 1 : 0) > kMaxNamespaces)
        return false;
    // Runs after every declaration of the tag is recorded, so a prefix may be declared by a later
    // attribute of the same tag.
    for (int i = 0; i < m_attributeCount; ++i) {
        const Attribute &a = m_attributes[i];
        if (a.colon >= 0) {
            const Span prefix{a.name.begin, a.colon};
            if (!equals(prefix, "xmlns") && !equals(prefix, "xml") && !declared(prefix))
                return false;
        }
        for (int j = 0; j < i; ++j) {
            const Attribute &b = m_attributes[j];
            if (sameBytes(a.name, b.name))
                return false;  // the same attribute twice
            // Two prefixes may name one namespace; the stream reader then sees the same attribute twice.
            if (a.colon >= 0 && b.colon >= 0 && sameBytes({a.colon, a.name.end}, {b.colon, b.name.end}))
                return false;
        }
    }
    // The element's own prefix is checked after its declarations, so `<x:a xmlns:x="u">` passes.
    return !m_prefixed || declared({m_name.begin, m_colon});
}

bool XlsxXmlScanner::startTag()
{
    // `m_tagBegin` stays on the '<'.
    m_tagBegin = m_at++;
    if (!name(&m_name, &m_colon))
        return false;
    m_prefixed = m_colon >= 0;
    m_attributeCount = 0;
    for (;;) {
        const bool spaced = skipSpace();
        if (m_at >= m_size)
            return false;
        const uchar c = m_data[m_at];
        if (c == '>') {
            ++m_at;
            m_selfClosing = false;
            break;
        }
        if (c == '/') {
            if (m_at + 1 >= m_size || m_data[m_at + 1] != '>')
                return false;
            m_at += 2;
            m_selfClosing = true;
            break;
        }
        // Each attribute needs space before it, so `<a b="1"c="2">` fails. More than
        // `kMaxAttributes` attributes fail rather than overrun the slots.
        if (!spaced || m_attributeCount == kMaxAttributes)
            return false;
        Attribute &a = m_attributes[m_attributeCount++];
        if (!name(&a.name, &a.colon))
            return false;
        skipSpace();
        if (m_at >= m_size || m_data[m_at] != '=')
            return false;
        ++m_at;
        skipSpace();
        if (!attributeValue(&a))
            return false;
    }
    m_tagEnd = m_at;
    // The depth bound is checked before pushing.
    if (m_open.size() >= kMaxDepth)
        return false;
    m_open.append(m_name);
    if (!namespaces())
        return false;
    // A self-closing element stays on the stack until the next call to `next` reports its End.
    m_pendingEnd = m_selfClosing;
    return true;
}

void XlsxXmlScanner::closeElement()
{
    const int depth = int(m_open.size());
    // Drops every binding made at the closing element's depth or deeper.
    while (!m_declarations.isEmpty() && m_declarations.last().depth >= depth)
        m_declarations.removeLast();
    m_open.removeLast();
}

bool XlsxXmlScanner::endTag()
{
    m_endTagBegin = m_at;
    m_at += 2;  // "</"
    Span closing;
    qint32 colon = -1;
    if (!name(&closing, &colon))
        return false;
    skipSpace();
    if (m_at >= m_size || m_data[m_at] != '>' || m_open.isEmpty())
        return false;
    ++m_at;
    const Span open = m_open.last();
    // Compares the full bytes, prefix included, with the name of the element last opened.
    if (open.size() != closing.size()
        || std::memcmp(m_data + open.begin, m_data + closing.begin, size_t(open.size())) != 0)
        return false;
    closeElement();
    m_endTagEnd = m_at;
    return true;
}

XlsxXmlScanner::Event XlsxXmlScanner::readRoot()
{
    m_at = 0;
    m_defaultDeclared = false;
    // A UTF-8 byte-order mark is skipped only at the very start.
    if (startsWith("\xEF\xBB\xBF"))
        m_at = 3;
    // The declaration is taken only here; "<?xml" anywhere later fails as a start tag.
    if (startsWith("<?xml") && !declaration())
        return Event::Fail;
    for (;;) {
        skipSpace();
        if (startsWith("<!--")) {
            if (!comment())
                return Event::Fail;
            continue;
        }
        // A start tag; "<!DOCTYPE" and "<?target" fail on their first name character.
        if (m_at >= m_size || m_data[m_at] != '<')
            return Event::Fail;
        return startTag() ? Event::Start : Event::Fail;
    }
}

XlsxXmlScanner::Event XlsxXmlScanner::next()
{
    if (m_pendingEnd) {
        m_pendingEnd = false;
        // The self-closing element gets an empty end-tag span at its tag's end.
        m_endTagBegin = m_endTagEnd = m_tagEnd;
        closeElement();
        return Event::End;
    }
    // Once the root has closed, `next` fails; `finish` is the call to make then.
    if (m_open.isEmpty())
        return Event::Fail;
    for (;;) {
        bool plain = true;
        // Text running to the end of the part, or a '<' on the last byte, fails.
        if (!text(&plain) || m_at + 1 >= m_size)
            return Event::Fail;
        const uchar c = m_data[m_at + 1];
        if (c == '/')
            return endTag() ? Event::End : Event::Fail;
        if (c == '!') {
            if (!startsWith("<!--") || !comment())
                return Event::Fail;  // CDATA, or no comment after all
            continue;
        }
        return startTag() ? Event::Start : Event::Fail;
    }
}

bool XlsxXmlScanner::skipElement()
{
    // The depth includes the element being skipped, so the loop ends at that element's own End.
    const qsizetype depth = m_open.size();
    for (;;) {
        const Event event = next();
        if (event == Event::Fail)
            return false;
        if (event == Event::End && m_open.size() < depth)
            return true;
    }
}

bool XlsxXmlScanner::readText(Span *raw, bool *plain)
{
    *plain = true;
    // A self-closing element reads as empty text, spanning nothing at its tag's end.
    if (m_pendingEnd) {
        *raw = {m_tagEnd, m_tagEnd};
        return next() == Event::End;
    }
    const qint32 begin = m_at;
    // The text must be followed directly by an end tag; a child element fails.
    if (!text(plain) || m_at + 1 >= m_size || m_data[m_at + 1] != '/')
        return false;
    *raw = {begin, m_at};
    return endTag();
}

bool XlsxXmlScanner::readStringItem(QByteArray *utf8)
{
    Span raw;
    bool plain = true;
    // Plain text is copied as is; anything else is decoded first.
    const auto appendT = [&] {
        if (!readText(&raw, &plain))
            return false;
        if (plain)
            utf8->append(data() + raw.begin, raw.size());
        else
            appendText(raw, utf8);
        return true;
    };
    Event event;
    // Called after a string item's start. Text from its t children, and from t inside each r, is
    // appended in order. Every other child is skipped, and the loop ends at the item's End.
    while ((event = next()) == Event::Start) {
        if (m_prefixed)
            return false;  // the stream reader matches local names; leave prefixed ones to it
        if (nameIs("t")) {
            if (!appendT())
                return false;
        } else if (nameIs("r")) {
            Event run;
            while ((run = next()) == Event::Start) {
                if (m_prefixed)
                    return false;
                if (!(nameIs("t") ? appendT() : skipElement()))
                    return false;
            }
            if (run != Event::End)
                return false;
        } else if (!skipElement()) {  // phonetic runs and properties
            return false;
        }
    }
    return event == Event::End;
}

bool XlsxXmlScanner::finish()
{
    if (!m_open.isEmpty())
        return false;
    for (;;) {
        skipSpace();
        if (m_at >= m_size)
            return true;
        // After the root, only whitespace and comments may stand.
        if (!startsWith("<!--") || !comment())
            return false;
    }
}

void XlsxXmlScanner::appendText(Span raw, QByteArray *out) const
{
    XlsxXmlChars::appendText(m_data, raw.begin, raw.end, out);
}
