#pragma once

#include <QString>

// Numbers in the plain decimal form spreadsheet programs write ("-12.5", "1e-05", "1000"), read several times
// faster than QString::toDouble reads them, and to the same bit: both round correctly. A text of any other
// form, or a value that overflows or underflows, is left to QString::toDouble.
namespace PlainNumber {

// False for a text not of the form -?D+(.D+)?([eE][-+]?D+)? (at most 64 characters) or a value that is not
// finite or underflows to zero.
bool parse(const char *text, qsizetype size, double *out);
// What QString::toDouble gives.
double toDouble(const QString &text, bool *ok = nullptr);

} // namespace PlainNumber
