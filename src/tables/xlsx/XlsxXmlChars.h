#pragma once

#include <QByteArray>
#include <QString>

// The character level of the strict XML scanner: UTF-8 sequences, the characters it takes, character and
// entity references, and the decoding of text as a reader of it sees it. Every read stays below `end`.
namespace XlsxXmlChars {

// XML's characters, as the stream reader takes them too: C1 controls (U+0080..U+009F, written as they are by
// programs that copy text from elsewhere), DEL and the noncharacters U+FDD0..U+FDEF among them.
bool allowed(char32_t c);
// Length of the UTF-8 sequence at `at` (1 to 4) with its code point; 0 when it is malformed, overlong, cut off
// by `end` or not a taken character.
int sequence(const uchar *data, qint32 at, qint32 end, char32_t *codePoint);
// The reference starting with the '&' at `at` ("&lt;", "&#20013;", "&#x4E2D;"): the offset just after it, or
// -1 when it is not one of the five named or a numeric reference to a taken character.
qint32 reference(const uchar *data, qint32 at, qint32 end, char32_t *codePoint);
void appendUtf8(QByteArray *out, char32_t c);
// Checked element text from `begin` to `end`, its references decoded and its line ends (CR LF, CR) read as LF.
void appendText(const uchar *data, qint32 begin, qint32 end, QByteArray *out);
// Kept UTF-8 text as a string. A U+FEFF at its start is a character of the text (a zero-width no-break space),
// not a byte-order mark: it is kept, as the stream reader keeps it.
QString decoded(QByteArrayView utf8);
// The length in UTF-16 units (what a QString of it holds) of valid UTF-8: one for each sequence, two for a
// four-byte one.
qsizetype utf16Length(QByteArrayView utf8);

} // namespace XlsxXmlChars
