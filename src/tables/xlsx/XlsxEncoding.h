#pragma once

#include <QByteArray>
#include <QString>

class XlsxReadContext;

// The encoding of a package part. XML readers must take UTF-8 and UTF-16, and a part may declare any other
// encoding; the readers of the layer read UTF-8 alone, so a part in another encoding is converted first.
namespace XlsxEncoding {

// True for a name Qt takes as UTF-8 ("UTF-8", "utf8", "UTF8"...).
bool namesUtf8(QStringView name);

// The part in UTF-8. A part that is UTF-8 already (no byte-order mark but UTF-8's, and no declaration or one
// that names UTF-8) stays as it is, byte for byte. Any other is decoded, by its byte-order mark (UTF-16,
// UTF-32) or else by the encoding its declaration names (any that Qt knows and that writes the declaration in
// ASCII: "US-ASCII", "ISO-8859-1", "windows-1252", "GBK"...), and written again in UTF-8, its declaration
// then naming UTF-8. False, with the failure reported as "part <part>: ...", for an encoding Qt does not
// know, one that does not write ASCII as ASCII, bytes that are not valid in it, and a part that comes to
// more than `maxBytes` in UTF-8.
bool toUtf8(QByteArray *xml, const QString &part, qint64 maxBytes, XlsxReadContext &context);

} // namespace XlsxEncoding
