/*
 * Decodes and encodes the _xHHHH_ escape of string texts. decoded() goes left to right, replacing
 * each whole pattern by its code unit and copying every other unit, then turns lone surrogate
 * halves into U+FFFD. encoded() escapes the underscore of any text that would read as a pattern,
 * and writes control characters other than tab and line feed, and U+FFFE and U+FFFF, as patterns.
 */
#include "XlsxStringEscape.h"

#include "XlsxXmlChars.h"

namespace XlsxStringEscape {

namespace {

constexpr qsizetype kPatternLength = 7;  // "_x" + four digits + "_"

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The code unit of the pattern at `at`, or -1 when there is none.
int patternAt(const QString &text, qsizetype at)
{
    // The length is checked first, so the indexes up to at + 6 stay inside the text.
    if (at + kPatternLength > text.size() || text.at(at) != QLatin1Char('_') || text.at(at + 1) != QLatin1Char('x')
        || text.at(at + 6) != QLatin1Char('_'))
        return -1;
    int unit = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text.at(i));
        if (digit < 0)
            return -1;
        // "_x000D_" gives 0x000D.
        unit = unit << 4 | digit;
    }
    return unit;
}

bool needsPattern(char16_t u)
{
    return (u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF;
}

} // namespace

QString decoded(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const int unit = patternAt(text, i);
        if (unit >= 0) {
            out.append(QChar(char16_t(unit)));
            // The whole pattern is consumed, so patterns never overlap: "_x005F_x0041_" gives "_"
            // followed by the plain text "x0041_".
            i += kPatternLength;
        } else {
            out.append(text.at(i));
            ++i;
        }
    }
    // Halves of surrogate pairs only count in pairs.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QByteArray decodedUtf8(const QByteArray &utf8)
{
    if (!utf8.contains("_x"))
        return utf8;
    return decoded(XlsxXmlChars::decoded(utf8)).toUtf8();
}

QString encoded(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Only an underscore that starts a valid pattern is escaped; any other underscore stays as
        // it is.
        if (u == '_' && patternAt(text, i) >= 0)
            out.append(QLatin1String("_x005F_"));
        else if (needsPattern(u))
            out.append(QLatin1String("_x") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                       + QLatin1Char('_'));
        else
            out.append(QChar(u));
    }
    return out;
}

} // namespace XlsxStringEscape
