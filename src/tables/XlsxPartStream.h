#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QXmlStreamReader>

// Qt's XML stream reader over the bytes of one package part, fed through a buffer device. Handed a byte array
// whole, the reader decodes all of it into UTF-16 before the first token, twice the part's size in memory;
// from a device it decodes a few kilobytes at a time. Tokens, positions and errors are the same either way.
class XlsxPartStream : public QXmlStreamReader
{
public:
    explicit XlsxPartStream(const QByteArray &xml);
    XlsxPartStream(const XlsxPartStream &) = delete;
    XlsxPartStream &operator=(const XlsxPartStream &) = delete;

private:
    QBuffer m_device;
};
