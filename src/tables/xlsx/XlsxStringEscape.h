#pragma once

#include <QByteArray>
#include <QString>

// The escape of characters in the texts of shared and inline strings: "_xHHHH_" (four hex digits, either
// case, a lower-case "x") stands for the UTF-16 code unit HHHH. Spreadsheet programs write a carriage return
// in a cell as "_x000D_", other control characters the same way, and a text that holds such a pattern itself
// with its underscore escaped: "_x005F_x0041_" reads "_x0041_". Patterns are taken from left to right and do
// not overlap.
namespace XlsxStringEscape {

// The text as a spreadsheet program shows it. A code unit that cannot stand alone (half of a surrogate pair
// without its other half) reads as U+FFFD, so the text has a UTF-8 form that gives it back.
QString decoded(const QString &text);
// The same for UTF-8 text; the input itself when it holds no "_x".
QByteArray decodedUtf8(const QByteArray &utf8);
// The text written so that decoded() gives it back: the underscore of every pattern escaped, and the
// characters an XML text cannot hold as they are (control characters, the carriage return among them, and
// U+FFFE, U+FFFF) as patterns. Tab and line feed stay.
QString encoded(const QString &text);

} // namespace XlsxStringEscape
