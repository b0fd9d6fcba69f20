#pragma once

#include "ParaRows.h"

#include <QColor>
#include <QDateTime>
#include <QString>

class XlsxWorkbook;

// The layout of the parameter template workbook: a heading row, the user parameters from row 2 up to the
// first name that begins with "I", then the input signals, output signals, error information and factory
// parameters without gaps. Columns: 1 name (its font colour hides the row), 2 unit, 3 value, 4 lower limit,
// 5 upper limit, 7 format, 8 description.
namespace ParaTemplate {

constexpr int kFirstRow = 2;
constexpr int kNameColumn = 1;
constexpr int kUnitColumn = 2;
constexpr int kValueColumn = 3;
constexpr int kLowerColumn = 4;
constexpr int kUpperColumn = 5;
constexpr int kFormatColumn = 7;
constexpr int kDescriptionColumn = 8;
constexpr quint32 kHiddenArgb = 0xFFFF0000;  // opaque pure red
// Rows of one load that are logged (and whose range messages are sent) one by one; the rest only by their
// number, in one line. A template has a few hundred; the controller takes at most 4096 parameters.
constexpr int kRowsLoggedOneByOne = 4096;
// Characters of a cell's text that a log line shows; a name has tens, but a cell may hold a megabyte.
constexpr int kLoggedChars = 256;

// A file URL ("file://...") as its local path; any other text as it is.
QString localPath(const QString &pathOrUrl);

// A cell's text for a log line: its first kLoggedChars characters, and "..." when there are more.
QString logged(const QString &text);

// Opaque pure red, named by its ARGB value or by its index in the palette (10 or 2 in the standard one), and
// nothing else.
bool hidesRow(const QColor &fontColor);

// The first row, from row 2 on, whose name begins with a capital "I"; 0 when no row up to the sheet's last
// row does.
int inputSectionRow(const XlsxWorkbook &workbook);

UserParaRow readUserRow(const XlsxWorkbook &workbook, int row);
void readSigRow(const XlsxWorkbook &workbook, int row, SigRow *out);

// Writes the value column of every row the lists hold, section by section, into the rows they came from
// (hidden rows too); a value text that is not a number goes out as 0. Only rows that exist are written.
void writeValues(XlsxWorkbook &workbook);

// A refused workbook as the user is told of it, in two lines: the reason in the window's language, then the
// file and the workbook's own reason as the log gets it ("<path>: <reason>"). The load's texts say why a
// workbook could not be read; the export's say why its copy was not saved (one refused by its check, which
// reads the copy again, tells a bound of that reading apart from a copy that would not read).
QString loadRefusal(const QString &path, const XlsxWorkbook &workbook);
QString exportRefusal(const QString &path, const XlsxWorkbook &workbook);
// The same for a workbook that is not there at all.
QString missingRefusal(const QString &path, const XlsxWorkbook &workbook);
// The same for a workbook that loads but has no row from 2 on whose name begins with "I".
QString noInputSectionRefusal(const QString &path);
// "<path>: <reason>"; a reason that begins with the path already names it and stands as it is.
QString namedReason(const QString &path, const QString &reason);

// The export's file name: the source without its last five characters (".xlsx"; a shorter name is kept
// whole), "_", the time as "yyyyMMdd_HHmmss" and ".xlsx".
QString exportName(const QString &sourcePath, const QDateTime &when);

} // namespace ParaTemplate
