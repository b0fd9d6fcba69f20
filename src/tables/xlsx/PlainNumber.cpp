#include "PlainNumber.h"

#include <charconv>
#include <cmath>

namespace PlainNumber {

namespace {

constexpr qsizetype kMaxSize = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool parse(const char *text, qsizetype size, double *out)
{
    if (size <= 0 || size > kMaxSize)
        return false;
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < size && isDigit(text[i]))
            ++i;
        return i > from;
    };
    // A leading '+' or '.' is refused, and so is text with no integer part, such as ".5".
    if (text[i] == '-')
        ++i;
    if (!digits())
        return false;
    if (i < size && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < size && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (!digits())
            return false;
    }
    // Trailing characters fail here, as in "12x".
    if (i != size)
        return false;
    double value = 0;
    const auto result = std::from_chars(text, text + size, value);
    if (result.ec != std::errc() || result.ptr != text + size || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

double toDouble(const QString &text, bool *ok)
{
    const qsizetype size = text.size();
    if (size > 0 && size <= kMaxSize) {
        char ascii[kMaxSize];
        qsizetype i = 0;
        for (; i < size && text.at(i).unicode() < 0x80; ++i)
            ascii[i] = char(text.at(i).unicode());
        double value = 0;
        if (i == size && parse(ascii, size, &value)) {
            if (ok)
                *ok = true;
            return value;
        }
    }
    return text.toDouble(ok);
}

} // namespace PlainNumber
