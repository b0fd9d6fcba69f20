#pragma once

#include "XlsxPartFeed.h"

#include <QByteArray>
#include <QXmlStreamReader>

class XlsxReadContext;

// Qt's XML stream reader over the bytes of one package part, fed through a device (XlsxPartFeed). Handed a
// byte array whole, the reader decodes all of it into UTF-16 before the first token, twice the part's size in
// memory; from a device it decodes a few kilobytes at a time. Tokens, positions and errors are the same either
// way.
//
// The reader is held privately, so that every step goes through the bounds here: a part must be UTF-8 (the
// workbook converts any other encoding first); a document type declaration, nesting deeper than the feed's
// depth, an element with too many attributes or namespaces, and reading past the load's share of the stream
// reader end the reading with an error of their own (stoppedAtBound()). The bytes read are taken from the
// load's context, and a failure is reported to it.
class XlsxPartStream : private QXmlStreamReader
{
public:
    XlsxPartStream(const QByteArray &xml, XlsxReadContext &context);
    XlsxPartStream(const XlsxPartStream &) = delete;
    XlsxPartStream &operator=(const XlsxPartStream &) = delete;

    // As QXmlStreamReader's, each step checked.
    TokenType readNext();
    bool readNextStartElement();
    void skipCurrentElement();
    QString readElementText();  // an element inside is an error, as with ErrorOnUnexpectedElement

    // The reading ended at a bound, not at a fault of the XML; errorString() says which.
    bool stoppedAtBound() const { return m_stoppedAtBound; }
    // Reports the reader's error to the context as "<part>: <error> (line <n>)"; false.
    bool fail(const char *part);
    // Reads to the end, so that a part that is not well-formed after the interesting bit is refused too:
    // true, or false with the error reported.
    bool finish(const char *part);

    using QXmlStreamReader::atEnd;
    using QXmlStreamReader::attributes;
    using QXmlStreamReader::characterOffset;
    using QXmlStreamReader::errorString;
    using QXmlStreamReader::hasError;
    using QXmlStreamReader::isEndElement;
    using QXmlStreamReader::isStartElement;
    using QXmlStreamReader::lineNumber;
    using QXmlStreamReader::name;
    using QXmlStreamReader::namespaceUri;
    using QXmlStreamReader::prefix;
    using QXmlStreamReader::raiseError;
    using QXmlStreamReader::text;
    using QXmlStreamReader::tokenType;
    using QXmlStreamReader::TokenType;

private:
    void stopAtBound(const QString &why);

    XlsxReadContext &m_context;
    XlsxPartFeed m_feed;
    bool m_stoppedAtBound = false;
};
