/*
 * Holds the process-wide row lists and section sizes, and converts between a row's shown text and
 * its signed 32-bit wire value. Both conversions take n from parseIqFormat and scale by
 * scaleOf(n): textToWire multiplies, rounds and range-checks, and wireToText divides and formats.
 * UserParaRow::inRange compares value and limits after PlainNumber conversion.
 */
#include "ParaRows.h"

#include "PlainNumber.h"

#include <cmath>
#include <limits>

ParaSectionSizes paraSectionSizes;

QList<UserParaRow> userParaAllRows;
QList<UserParaRow> userParaShownRows;
QList<InSigRow> inSigAllRows;
QList<InSigRow> inSigShownRows;
QList<OutSigRow> outSigAllRows;
QList<OutSigRow> outSigShownRows;
QList<ErrInfoRow> errInfoAllRows;
QList<ErrInfoRow> errInfoShownRows;
QList<FctryParaRow> fctryParaAllRows;
QList<FctryParaRow> fctryParaShownRows;

namespace {

constexpr int kMaxFractionBits = 30;  // 2^31 no longer fits a signed 32-bit scale

// 1 shifted by n modulo 32 as a signed 32-bit number, so n = 31 gives -2^31, as the controller computes it.
double scaleOf(int n)
{
    // Only the low five bits of n count, so n = 35 gives the same scale as n = 3, which is 8.
    return double(qint32(quint32(1) << (unsigned(n) & 31u)));
}

} // namespace

int parseIqFormat(const QString &format)
{
    if (!format.startsWith(QLatin1String("IQ")))
        return 0;
    bool ok = false;
    // "IQ" alone leaves an empty rest that fails to convert and yields 0; a signed rest such as
    // "IQ-3" converts to -3.
    const int n = QStringView(format).mid(2).toInt(&ok, 10);
    return ok ? n : 0;
}

QString wireToText(qint32 value, const QString &format)
{
    const int n = parseIqFormat(format);
    // Formats with no IQ prefix, and IQ0, show the raw integer.
    if (n == 0)
        return QString::asprintf("%d", value);
    return QString::asprintf("%.4f", double(value) / scaleOf(n));
}

WireValue textToWire(const QString &text, const QString &format)
{
    WireValue wire;
    const int n = parseIqFormat(format);
    if (n < 0 || n > kMaxFractionBits) {
        wire.problem = QStringLiteral("format %1 has no 32-bit scale").arg(format);
        return wire;
    }
    // Example: "1.5" in IQ15 gives 1.5 × 32768 = 49152.
    const double scaled = std::round(text.toDouble() * scaleOf(n));  // rounds half away from zero
    constexpr double kLowest = std::numeric_limits<qint32>::min();
    constexpr double kHighest = std::numeric_limits<qint32>::max();
    // The check is done in doubles, so 2^31 itself is refused, while -2^31 passes.
    if (!(scaled >= kLowest && scaled <= kHighest)) {  // NaN fails too
        wire.problem = QStringLiteral("%1 in %2 does not fit 32 bits").arg(text, QStringLiteral("IQ%1").arg(n));
        return wire;
    }
    wire.ok = true;
    wire.value = qint32(scaled);
    return wire;
}

bool UserParaRow::inRange(double *number, double *lowerLimit, double *upperLimit) const
{
    const double v = PlainNumber::toDouble(value);
    const double l = PlainNumber::toDouble(lower);
    const double u = PlainNumber::toDouble(upper);
    if (number)
        *number = v;
    if (lowerLimit)
        *lowerLimit = l;
    if (upperLimit)
        *upperLimit = u;
    // Both bounds are inclusive; a NaN on any side makes a comparison false.
    return l <= v && v <= u;
}
