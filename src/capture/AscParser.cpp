#include "AscParser.h"

#include "HexDigit.h"

#include <algorithm>

namespace {

constexpr int kMaxExponent = 1000000; // beyond any token a line can hold
// Whole seconds of at most this many digits give milliseconds far inside kMaxTimeMs: the usual line's time
// ("12.345678") is then read digit by digit without the general exact arithmetic.
constexpr qsizetype kPlainSecondsDigits = 12;

// One table look-up a character: white space, and the value of a hexadecimal digit (-1 for none).
struct CharTable
{
    bool blank[256] = {};
    signed char hex[256] = {};

    constexpr CharTable()
    {
        for (int c = 0; c < 256; ++c) {
            blank[c] = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
            hex[c] = static_cast<signed char>(hexDigit(static_cast<unsigned char>(c)));
        }
    }
};
constexpr CharTable kChars;

inline bool isBlank(char c)
{
    return kChars.blank[static_cast<unsigned char>(c)];
}

inline int hexValue(char c)
{
    return kChars.hex[static_cast<unsigned char>(c)];
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct Token
{
    const char *begin;
    const char *end;
};

struct Tokenizer
{
    const char *p;
    const char *end;

    bool next(Token &token)
    {
        while (p < end && isBlank(*p))
            ++p;
        if (p >= end)
            return false;
        token.begin = p;
        while (p < end && !isBlank(*p))
            ++p;
        token.end = p;
        return true;
    }
};

// A hexadecimal number of at most 32 bits, with an optional "0x".
inline bool parseHex32(const char *p, const char *end, quint32 &value)
{
    if (end - p == 2) { // a data byte, nearly every token of a log
        const int hi = hexValue(p[0]);
        const int lo = hexValue(p[1]);
        if ((hi | lo) < 0)
            return false;
        value = quint32(hi << 4 | lo);
        return true;
    }
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (p >= end)
        return false;
    quint64 v = 0;
    for (; p < end; ++p) {
        const int d = hexValue(*p);
        if (d < 0)
            return false;
        v = (v << 4) | quint64(d);
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = quint32(v);
    return true;
}

bool parseDecimal32(const char *p, const char *end, quint32 &value)
{
    if (p < end && *p == '+')
        ++p;
    if (p >= end)
        return false;
    quint64 v = 0;
    for (; p < end; ++p) {
        if (!isDigit(*p))
            return false;
        v = v * 10 + quint64(*p - '0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = quint32(v);
    return true;
}

} // namespace

bool AscParser::parseTimeMs(const char *begin, const char *end, qint64 &timeMs)
{
    const char *p = begin;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char *intBegin = p;
    while (p < end && isDigit(*p))
        ++p;
    const char *intEnd = p;
    const char *fracBegin = p;
    const char *fracEnd = p;
    if (p < end && *p == '.') {
        fracBegin = ++p;
        while (p < end && isDigit(*p))
            ++p;
        fracEnd = p;
    }
    if (intBegin == intEnd && fracBegin == fracEnd)
        return false;
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        if (p >= end || !isDigit(*p))
            return false;
        for (; p < end && isDigit(*p); ++p)
            exponent = std::min<long long>(exponent * 10 + (*p - '0'), kMaxExponent);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return false;
    // value * 1000 = (integer digits followed by fraction digits) * 10^shift; its whole part is the
    // leading digits of that digit string, as many as the integer digits plus shift.
    const long long shift = exponent + 3 - (fracEnd - fracBegin);
    const long long digitCount = (intEnd - intBegin) + (fracEnd - fracBegin);
    const long long wholeDigits = digitCount + shift;
    auto digitAt = [&](long long i) { return i < intEnd - intBegin ? intBegin[i] - '0' : fracBegin[i - (intEnd - intBegin)] - '0'; };
    long long lead = 0;
    while (lead < digitCount && digitAt(lead) == 0)
        ++lead;
    if (lead == digitCount) {
        timeMs = 0;
        return true;
    }
    if (wholeDigits - lead > 16) // kMaxTimeMs has 16 digits
        return false;
    quint64 ms = 0;
    for (long long i = lead; i < wholeDigits; ++i) {
        const int digit = i < digitCount ? digitAt(i) : 0;
        if (ms > (quint64(kMaxTimeMs) - quint64(digit)) / 10)
            return false;
        ms = ms * 10 + quint64(digit);
    }
    timeMs = negative ? -qint64(ms) : qint64(ms);
    return true;
}

namespace {

inline const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && isBlank(*p))
        ++p;
    return p;
}

inline const char *skipToken(const char *p, const char *end)
{
    while (p < end && !isBlank(*p))
        ++p;
    return p;
}

// Nearly every line of a log reads "<seconds>[.<fraction>] <channel> <hex id>[x] <direction> d <length> <hex
// byte> ...", with at most kPlainSecondsDigits whole seconds, an identifier of at most 8 hexadecimal digits
// and a length of at most 3 digits: read here in one pass over the characters. False for any other line,
// which the general reader then decides; a line taken here is read exactly as the general reader reads it.
bool parseUsualLine(const char *p, const char *end, AscFrame &frame)
{
    // Positions and counts stay in locals: the byte stores below may alias anything in memory.
    p = skipBlanks(p, end);
    const char *digits = p;
    qint64 ms = 0;
    for (; p < end && isDigit(*p); ++p) {
        if (p - digits == kPlainSecondsDigits)
            return false;
        ms = ms * 10 + (*p - '0');
    }
    if (p == digits)
        return false;
    int fraction = 0;
    if (p < end && *p == '.') {
        for (++p; p < end && isDigit(*p); ++p) {
            if (fraction < 3) {
                ms = ms * 10 + (*p - '0');
                ++fraction;
            }
        }
    }
    for (; fraction < 3; ++fraction)
        ms *= 10;
    if (p >= end || !isBlank(*p))
        return false;
    p = skipBlanks(skipToken(skipBlanks(p, end), end), end); // the channel

    const char *idDigits = p;
    quint32 id = 0;
    for (int d; p < end && (d = hexValue(*p)) >= 0; ++p) {
        if (p - idDigits == 8)
            return false;
        id = id << 4 | quint32(d);
    }
    if (p == idDigits)
        return false;
    const bool extended = p < end && (*p == 'x' || *p == 'X');
    p += extended ? 1 : 0;
    if (p >= end || !isBlank(*p))
        return false;
    p = skipBlanks(skipToken(skipBlanks(p, end), end), end); // the direction

    if (end - p < 2 || (*p != 'd' && *p != 'D') || !isBlank(p[1]))
        return false;
    p = skipBlanks(p + 1, end);
    const char *lengthDigits = p;
    int length = 0;
    for (; p < end && isDigit(*p); ++p) {
        if (p - lengthDigits == 3)
            return false;
        length = length * 10 + (*p - '0');
    }
    if (p == lengthDigits || p >= end || !isBlank(*p))
        return false;
    p = skipBlanks(p, end);
    if (p >= end)
        return false;

    length &= 0xFF;
    int size = 0;
    quint8 *out = frame.data;
    while (size < length && p < end) {
        const int hi = hexValue(p[0]);
        const int lo = end - p >= 2 ? hexValue(p[1]) : -1;
        if ((hi | lo) >= 0 && (end - p == 2 || isBlank(p[2]))) {
            out[size++] = quint8(hi << 4 | lo);
            p += 2;
        } else {
            const char *token = p;
            p = skipToken(p, end);
            quint32 byte = 0;
            out[size++] = parseHex32(token, p, byte) ? quint8(byte) : 0;
        }
        p = skipBlanks(p, end);
    }
    frame.timeMs = ms;
    frame.id = id;
    frame.extended = extended;
    frame.length = length;
    frame.size = size;
    return true;
}

} // namespace

bool AscParser::parseLine(const char *text, qsizetype size, AscFrame &frame)
{
    return parseUsualLine(text, text + size, frame) || parseAnyLayout(text, size, frame);
}

bool AscParser::parseAnyLayout(const char *text, qsizetype size, AscFrame &frame)
{
    Tokenizer tokens{text, text + size};
    Token t[6];
    for (Token &token : t) {
        if (!tokens.next(token))
            return false;
    }
    qint64 timeMs = 0;
    if (!parseTimeMs(t[0].begin, t[0].end, timeMs))
        return false;
    // Only data frames ("d"): remote frames carry no signal values, and CAN FD lines ("CANFD") have
    // another layout whose tokens would read as a bogus frame.
    if (t[4].end - t[4].begin != 1 || (*t[4].begin != 'd' && *t[4].begin != 'D'))
        return false;
    const char *idEnd = t[2].end;
    const bool extended = idEnd[-1] == 'x' || idEnd[-1] == 'X';
    if (extended)
        --idEnd;
    quint32 id = 0;
    if (!parseHex32(t[2].begin, idEnd, id))
        return false;
    Token data;
    if (!tokens.next(data))
        return false; // a frame line carries at least one token after its length
    quint32 length = 0;
    if (!parseDecimal32(t[5].begin, t[5].end, length))
        length = 0;
    frame.timeMs = timeMs;
    frame.id = id;
    frame.extended = extended;
    frame.length = int(length & 0xFF);
    frame.size = 0;
    for (bool more = true; more && frame.size < frame.length; more = tokens.next(data)) {
        quint32 byte = 0;
        frame.data[frame.size++] = parseHex32(data.begin, data.end, byte) ? quint8(byte) : 0;
    }
    return true;
}
