/*
 * Wraps Qt's XML stream reader so that each token of a package part passes through checks. The
 * constructor sets the feed as the device and refuses a part that starts like UTF-16 or UTF-32.
 * readNext turns an early end of the feed's bytes into an error that names the bound, and it
 * refuses a declared encoding other than UTF-8 and a document type declaration. The element
 * helpers are built again on this readNext, so they stop at its first Invalid token. fail and
 * finish pass the reader's error to the context, as a bound failure or a content failure according
 * to m_stoppedAtBound.
 */
#include "XlsxPartStream.h"

#include "XlsxEncoding.h"
#include "XlsxReadContext.h"

#include <QCoreApplication>

namespace {

// At most this much of a text from the part goes into an error message.
constexpr qsizetype kQuotedChars = 64;

} // namespace

// The feed is given only what the context's share still allows: the whole part while the share
// lasts, else the rest of it. For example, with 100 bytes left, a 300-byte part gets 100. Every
// stream built spends that much of the load's share.
XlsxPartStream::XlsxPartStream(const QByteArray &xml, XlsxReadContext &context)
    : m_context(context), m_feed(xml, context.takeStreamBytes(xml.size()))
{
    setDevice(&m_feed);
    // UTF-16 and UTF-32 show by their byte-order mark or by the zero bytes of their first characters.
    const QByteArray head = xml.left(4);
    // left(4) is shorter for a shorter part and never reads past its end; a NUL byte in the first
    // four bytes cannot begin a UTF-8 XML part.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || head.contains('\0'))
        raiseError(QStringLiteral("the part is not UTF-8"));
}

// The flag is set before the error is raised, so fail() reports to failAtBound and readNext()
// reads nothing more.
void XlsxPartStream::stopAtBound(const QString &why)
{
    m_stoppedAtBound = true;
    raiseError(why);
}

bool XlsxPartStream::fail(const char *part)
{
    const QString why = QStringLiteral("%1: %2 (line %3)").arg(QLatin1String(part), errorString()).arg(lineNumber());
    // A bound failure goes to failAtBound, so the context's forgive() will not clear it.
    return m_stoppedAtBound ? m_context.failAtBound(why) : m_context.fail(why);
}

bool XlsxPartStream::finish(const char *part)
{
    // atEnd() is also true once an error is set, so the loop ends on the first error; it goes
    // through this class's readNext, so the bounds hold to the last byte.
    while (!atEnd())
        readNext();
    // true when the whole part read without error, else whatever fail() gives, which is false.
    return !hasError() || fail(part);
}

XlsxPartStream::TokenType XlsxPartStream::readNext()
{
    // After a bound, the base reader is not asked for more tokens.
    if (m_stoppedAtBound)
        return Invalid;
    const TokenType token = QXmlStreamReader::readNext();
    // The feed ended the bytes early: the reader met their end where there was more.
    const XlsxPartFeed::Stop stop = m_feed.stop();
    // A feed stop counts only where the reader came to the end of what it was given, as an
    // EndDocument or a premature-end error; the reader's own text is then replaced by the bound's.
    if (stop != XlsxPartFeed::Stop::None
        && (token == EndDocument || (token == Invalid && error() == PrematureEndOfDocumentError))) {
        switch (stop) {
        case XlsxPartFeed::Stop::Limit:
            stopAtBound(QStringLiteral("more than %1 bytes for the XML stream reader").arg(m_context.streamBytesTotal()));
            break;
        case XlsxPartFeed::Stop::DocumentType:
            stopAtBound(QStringLiteral("a document type declaration, which is not read"));
            break;
        case XlsxPartFeed::Stop::Depth:
            stopAtBound(QStringLiteral("elements nested more than %1 deep").arg(XlsxPartFeed::kMaxDepth));
            break;
        case XlsxPartFeed::Stop::Attributes:
            stopAtBound(QStringLiteral("an element with more than %1 attributes").arg(XlsxPartFeed::kMaxAttributes));
            break;
        case XlsxPartFeed::Stop::Namespaces:
            stopAtBound(QStringLiteral("more than %1 namespace declarations in scope").arg(XlsxPartFeed::kMaxNamespaces));
            break;
        case XlsxPartFeed::Stop::None:
            break;
        }
    } else if (token == StartDocument) {
        // The declared encoding would take over from UTF-8 here.
        const QStringView encoding = documentEncoding();
        // An empty encoding means none was declared, which XML reads as UTF-8. A declared
        // "ISO-8859-1" raises "the part is in ISO-8859-1, not UTF-8"; at most 64 characters of the
        // name are quoted.
        if (!encoding.isEmpty() && !XlsxEncoding::namesUtf8(encoding))
            raiseError(QStringLiteral("the part is in %1, not UTF-8").arg(encoding.left(kQuotedChars)));
    } else if (token == DTD) {
        stopAtBound(QStringLiteral("a document type declaration, which is not read"));  // the feed ends before one
    }
    // tokenType() rather than the token read: raiseError above makes it Invalid, so callers see
    // the error at once.
    return tokenType();
}

// This is Qt's readNextStartElement over the checked readNext: false at an end element, at the end
// of the document, or at Invalid (any error, a bound among them).
bool XlsxPartStream::readNextStartElement()
{
    while (readNext() != Invalid) {
        if (isEndElement() || tokenType() == EndDocument)
            return false;
        if (isStartElement())
            return true;
    }
    return false;
}

void XlsxPartStream::skipCurrentElement()
{
    // Counts from the start element the reader stands on: a start adds one and an end takes one
    // away. For <a><b/></a> standing on a, b's start gives 2, b's end gives 1, and a's end gives
    // 0, so the loop stops there. An Invalid token stops it at once.
    int depth = 1;
    while (depth && readNext() != Invalid) {
        if (isEndElement())
            --depth;
        else if (isStartElement())
            ++depth;
    }
}

QString XlsxPartStream::readElementText()
{
    // Off a start element, nothing is read and the result is empty.
    if (!isStartElement())
        return QString();
    QString result;
    for (;;) {
        switch (readNext()) {
        // Character data and entity references are joined; comments and processing instructions
        // are passed over.
        case Characters:
        case EntityReference:
            result += text();
            break;
        case EndElement:
            return result;
        case ProcessingInstruction:
        case Comment:
            break;
        default:
            // Any other token, a nested start element or the end of the document among them,
            // raises the error, but an earlier error such as a bound's text is kept; the text read
            // so far is returned.
            if (!hasError())
                raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
            return result;
        }
    }
}
