#pragma once

#include "XlsxSheet.h"

#include <QByteArray>
#include <QString>

// The scanner and the stream reader must read a worksheet part alike: the same outcome and error, the same
// cells to the byte offsets and the text, and the same part after the same writes.
namespace XlsxSheetDiff {

// Empty when the two readings of `part` agree, else the first difference.
QString between(const XlsxSheet &scanned, const XlsxSheet &streamed, const QByteArray &part);

} // namespace XlsxSheetDiff
