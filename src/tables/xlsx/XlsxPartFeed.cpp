/*
 * A read-only device that hands the reader a part's bytes while a small state machine follows the
 * markup just ahead of what is handed on. readData() runs follow() up to the end of the bytes it
 * is about to copy. follow() tracks tags, quoted values, comments, CDATA sections and processing
 * instructions, counting depth, attributes and namespace declarations, and calls end() when a
 * bound is crossed. end() pulls m_end back, so later reads come up short and the reader meets the
 * part's end there; stop() then tells why.
 */
#include "XlsxPartFeed.h"

#include <algorithm>
#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

} // namespace

// The end is the part's size or the limit, whichever is less. Unbuffered sends every read of the
// reader straight through readData().
XlsxPartFeed::XlsxPartFeed(const QByteArray &xml, qint64 limit) : m_xml(xml), m_end(std::min(qint64(xml.size()), limit))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

XlsxPartFeed::Stop XlsxPartFeed::stop() const
{
    if (m_stop != Stop::None)
        return m_stop;
    // A limit below the part's size counts as a stop once every byte up to it has been handed on.
    return m_given >= m_end && m_end < m_xml.size() ? Stop::Limit : Stop::None;
}

qint64 XlsxPartFeed::readData(char *data, qint64 maxSize)
{
    // The markup is followed as far as this read would go before anything is copied. follow() may
    // pull m_end back, so the count is worked out again afterwards.
    const qint64 wanted = std::min(m_given + maxSize, m_end);
    if (m_followed < wanted)
        follow(wanted);
    const qint64 n = std::min(m_given + maxSize, m_end) - m_given;
    if (n <= 0)
        return 0;
    std::memcpy(data, m_xml.constData() + m_given, size_t(n));
    m_given += n;
    return n;
}

// The bytes end before the markup that gave the reason, or where they have been handed on to, if further.
void XlsxPartFeed::end(Stop why)
{
    m_stop = why;
    // Bytes already handed on cannot be taken back, so the end is never before m_given. Setting
    // m_followed keeps follow() from resuming.
    m_end = std::max(m_markupBegin, m_given);
    m_followed = m_end;
}

void XlsxPartFeed::attribute()
{
    // Counted at each '=' in a start tag.
    if (++m_attributes > kMaxAttributes)
        return end(Stop::Attributes);
    // Matches "xmlns" alone, or "xmlns:" with a prefix after it. m_name holds only the first six
    // bytes, which is enough for both tests.
    const bool declaration = (m_nameLength == 5 && std::memcmp(m_name, "xmlns", 5) == 0)
                             || (m_nameLength > 6 && std::memcmp(m_name, "xmlns:", 6) == 0);
    // This tag's declarations are counted together with those of the enclosing elements still
    // open.
    if (declaration && m_inScope + ++m_declared > kMaxNamespaces)
        return end(Stop::Namespaces);
    m_nameLength = 0;
    m_nameDone = false;
}

void XlsxPartFeed::openElement()
{
    // Remembers this tag's declarations so its end tag can take them out of scope again.
    m_declaredAt[m_depth++] = m_declared;
    m_inScope += m_declared;
}

void XlsxPartFeed::follow(qint64 until)
{
    const char *data = m_xml.constData();
    qint64 at = m_followed;
    // Moves `at` to the next `wanted` before `until`; false, with `at` at `until`, when there is none.
    const auto seek = [&](char wanted) {
        const void *found = std::memchr(data + at, wanted, size_t(until - at));
        at = found ? static_cast<const char *>(found) - data : until;
        return found != nullptr;
    };
    while (at < until && m_stop == Stop::None) {
        const char c = data[at];
        switch (m_state) {
        case State::Text:
            // Text is skipped with one memchr to the next '<'. When none comes before `until`,
            // `at` is left there and the loop ends.
            if (!seek('<'))
                continue;
            m_markupBegin = at;
            m_state = State::Open;
            break;
        case State::Open:
            if (c == '/') {
                m_state = State::EndTag;
            } else if (c == '?') {
                m_state = State::Instruction;
            } else if (c == '!') {
                m_state = State::Bang;
            } else if (m_depth >= kMaxDepth) {
                end(Stop::Depth);
            } else {
                m_attributes = 0;
                m_declared = 0;
                m_state = State::TagName;
            }
            break;
        case State::Bang:
            // "<!--" or "<![CDATA["; anything else here is a document type declaration (or not XML at all, which
            // the reader refuses anyway).
            if (c == '-')
                m_state = State::Comment;
            else if (c == '[')
                m_state = State::CData;
            else
                end(Stop::DocumentType);
            break;
        case State::Comment:
        case State::CData:
        case State::Instruction: {
            // Ends at "-->", "]]>" or "?>" after the opening "<!--", "<![CDATA[" or "<?".
            if (!seek('>'))
                continue;
            const qint64 content = at - m_markupBegin;
            if (m_state == State::Instruction ? content >= 3 && data[at - 1] == '?'
                : m_state == State::Comment   ? content >= 6 && data[at - 1] == '-' && data[at - 2] == '-'
                                              : content >= 11 && data[at - 1] == ']' && data[at - 2] == ']')
                m_state = State::Text;
            break;
        }
        case State::EndTag:
            if (c == '>') {
                // An end tag with no element open leaves the counts as they are.
                if (m_depth > 0)
                    m_inScope -= m_declaredAt[--m_depth];
                m_state = State::Text;
            }
            break;
        case State::TagName:
        case State::InTag:
            // A '>' ends the start tag. A '>' inside a quoted value never reaches this point,
            // because Value skips to the closing quote.
            if (c == '>') {
                openElement();
                m_state = State::Text;
            } else if (c == '/') {
                m_state = State::Slash;
            } else if (isSpace(c)) {
                // Whitespace after a name marks it done but keeps it, so "xmlns = 'u'" is still
                // counted as a declaration.
                m_state = State::InTag;
                m_nameDone = m_nameLength > 0;
            } else if (m_state == State::TagName) {
                break;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Value;
            } else if (c == '=') {
                attribute();
            } else {
                if (m_nameDone) {
                    m_nameLength = 0;
                    m_nameDone = false;
                }
                // Only the first six bytes are stored, but the full length is counted, so
                // "xmlns:p" has a length above six.
                if (m_nameLength < int(sizeof m_name))
                    m_name[m_nameLength] = c;
                ++m_nameLength;
            }
            break;
        case State::Value:
            if (!seek(m_quote))
                continue;
            // After a value, the next attribute name starts fresh.
            m_state = State::InTag;
            m_nameLength = 0;
            m_nameDone = false;
            break;
        case State::Slash:
            // "/>" closes the element at once: its declarations were counted, nothing stays open.
            m_state = c == '>' ? State::Text : State::InTag;
            break;
        }
        // end() has set m_followed, and leaving here keeps it from being moved on below.
        if (m_stop != Stop::None)
            return;
        ++at;
    }
    if (m_stop == Stop::None)
        m_followed = at;
}
