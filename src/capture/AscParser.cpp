#include "AscParser.h"

#include "HexDigit.h"

#include <algorithm>

namespace {

constexpr int kMaxExponent = 1000000; // beyond any token a line can hold

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isDigit(char c)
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
        const int hi = hexDigit(p[0]);
        const int lo = hexDigit(p[1]);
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
        const int d = hexDigit(*p);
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
    if (negative && ms != 0)
        return false;
    timeMs = qint64(ms);
    return true;
}

bool AscParser::parseLine(const char *text, qsizetype size, AscFrame &frame)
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
