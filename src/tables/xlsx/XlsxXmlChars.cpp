/*
 * Checks and decodes the character level of a UTF-8 XML part held as bytes. `allowed` decides
 * which code points are characters; `sequence` and `reference` check one UTF-8 sequence or one
 * reference at an offset and return its length or end. `appendText` decodes text those checks
 * already passed, using `reference` again and `appendUtf8` to write each decoded code point. No
 * function reads at or past `end`.
 */
#include "XlsxXmlChars.h"

#include <QStringDecoder>

#include <cstring>

namespace XlsxXmlChars {

namespace {

// Returns the digit's value in base 10 or 16, or -1. Hex letters of either case count only when
// the base is 16.
int digitValue(uchar c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool allowed(char32_t c)
{
    // Below U+0020, only tab, LF and CR are characters.
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    // Lone surrogates and U+FFFE/U+FFFF are refused. Everything else up to U+10FFFF passes, C1
    // controls included.
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        return false;
    return c <= 0x10FFFF;
}

qint32 reference(const uchar *data, qint32 at, qint32 end, char32_t *codePoint)
{
    // Steps past the '&'.
    ++at;
    if (at < end && data[at] == '#') {
        ++at;
        int base = 10;
        if (at < end && data[at] == 'x') {  // the stream reader takes no 'X'
            base = 16;
            ++at;
        }
        char32_t value = 0;
        int digits = 0;
        for (; at < end && data[at] != ';'; ++at) {
            const int digit = digitValue(data[at], base);
            if (digit < 0 || ++digits > 8)  // eight digits cannot overflow; more is not worth the risk
                return -1;
            value = value * char32_t(base) + char32_t(digit);
        }
        // Fails on a reference with no ';' before `end`, with no digits ("&#;"), or to a
        // non-character ("&#0;"). "&#x4E2D;" yields 0x4E2D and the offset just after its ';'.
        if (at >= end || digits == 0 || !allowed(value))
            return -1;
        *codePoint = value;
        return at + 1;
    }
    static const struct
    {
        const char *name;
        char value;
    } kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    for (const auto &named : kNamed) {
        const qint32 length = qint32(std::strlen(named.name));
        // Each name carries its ';', so "&ltx" or a cut "&am" matches none of them.
        if (end - at >= length && std::memcmp(data + at, named.name, size_t(length)) == 0) {
            *codePoint = char32_t(uchar(named.value));
            return at + length;
        }
    }
    return -1;
}

void appendUtf8(QByteArray *out, char32_t c)
{
    // Uses the usual UTF-8 bit layout. U+4E2D (below 0x10000) becomes the three bytes E4 B8 AD:
    // E0|4, 80|0x38, 80|0x2D.
    if (c < 0x80) {
        out->append(char(c));
    } else if (c < 0x800) {
        out->append(char(0xC0 | (c >> 6)));
        out->append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->append(char(0xE0 | (c >> 12)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    } else {
        out->append(char(0xF0 | (c >> 18)));
        out->append(char(0x80 | ((c >> 12) & 0x3F)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    }
}

int sequence(const uchar *data, qint32 at, qint32 end, char32_t *codePoint)
{
    const uchar lead = data[at];
    if (lead < 0x80) {
        *codePoint = lead;
        return allowed(lead) ? 1 : 0;
    }
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // C0 and C1 could only start overlong two-byte forms, and F5..FF start nothing, so these leads
    // fall to the final else and are refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by `end` is refused before any continuation byte is read.
    if (end - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const uchar c = data[at + i];
        if ((c & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (c & 0x3F);
    }
    // `least` refuses overlong forms the lead check lets through: E0 80 80 decodes to 0, below
    // 0x800. `allowed` refuses surrogates (ED A0..) and values past U+10FFFF (F4 90..).
    if (value < least || !allowed(value))
        return 0;
    *codePoint = value;
    return length;
}

void appendText(const uchar *data, qint32 begin, qint32 end, QByteArray *out)
{
    qint32 at = begin;
    while (at < end) {
        qint32 run = at;
        // Copies each stretch without '&' or CR in one append.
        while (run < end && data[run] != '&' && data[run] != '\r')
            ++run;
        out->append(reinterpret_cast<const char *>(data) + at, run - at);
        at = run;
        if (at >= end)
            break;
        if (data[at] == '\r') {  // CR LF and a lone CR both read as LF
            out->append('\n');
            ++at;
            if (at < end && data[at] == '\n')
                ++at;
            continue;
        }
        char32_t c = 0;
        const qint32 next = reference(data, at, end, &c);
        if (next < 0)
            return;  // cannot happen: the text was checked when it was scanned
        appendUtf8(out, c);
        at = next;
    }
}

QString decoded(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const uchar b = uchar(c);
        // Assumes valid UTF-8. One ASCII byte, a three-byte sequence and a four-byte sequence
        // count 1 + 1 + 2 = 4 units.
        units += (b & 0xC0) != 0x80;  // a lead byte or ASCII
        units += b >= 0xF0;           // four bytes: a surrogate pair
    }
    return units;
}

} // namespace XlsxXmlChars
