#pragma once

#include "XlsxPartFeed.h"

#include <QByteArray>
#include <QXmlStreamReader>

// Qt's XML stream reader over the bytes of one package part, fed through a device (XlsxPartFeed). Handed a
// byte array whole, the reader decodes all of it into UTF-16 before the first token, twice the part's size in
// memory; from a device it decodes a few kilobytes at a time. Tokens, positions and errors are the same either
// way.
//
// The reader is held privately, so that every step goes through the bounds here: a part must be UTF-8 (as
// every spreadsheet program writes it); a document type declaration, nesting deeper than the feed's depth,
// an element with too many attributes or namespaces, and reading past the workbook's budget end the reading
// with an error of their own (stoppedAtBound()).
class XlsxPartStream : private QXmlStreamReader
{
public:
    // Bytes the stream reader may still take from the parts of one workbook: every part it reads is charged
    // whole, and a part that does not fit is read up to what is left.
    struct Budget
    {
        qint64 total = 0;
        qint64 left = 0;
    };

    explicit XlsxPartStream(const QByteArray &xml, Budget *budget = nullptr);
    XlsxPartStream(const XlsxPartStream &) = delete;
    XlsxPartStream &operator=(const XlsxPartStream &) = delete;

    // As QXmlStreamReader's, each step checked.
    TokenType readNext();
    bool readNextStartElement();
    void skipCurrentElement();
    QString readElementText();  // an element inside is an error, as with ErrorOnUnexpectedElement

    // The reading ended at a bound, not at a fault of the XML; errorString() says which.
    bool stoppedAtBound() const { return m_stoppedAtBound; }

    using QXmlStreamReader::atEnd;
    using QXmlStreamReader::attributes;
    using QXmlStreamReader::characterOffset;
    using QXmlStreamReader::documentEncoding;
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

    XlsxPartFeed m_feed;
    qint64 m_budgetTotal = 0;
    bool m_stoppedAtBound = false;
};
