#include "ParaTemplate.h"

#include "PlainNumber.h"
#include "XlsxWorkbook.h"

#include <QUrl>

#include <cmath>

namespace ParaTemplate {

QString localPath(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("file://")))
        return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

QString logged(const QString &text)
{
    return text.size() <= kLoggedChars ? text : text.left(kLoggedChars) + QStringLiteral("...");
}

bool hidesRow(const QColor &fontColor)
{
    return fontColor.isValid() && fontColor.rgba() == kHiddenArgb;
}

int inputSectionRow(const XlsxWorkbook &workbook)
{
    const int last = workbook.lastRow();
    for (int row = kFirstRow; row <= last; ++row) {
        if (workbook.cellText(row, kNameColumn).startsWith(QLatin1Char('I')))
            return row;
    }
    return 0;
}

UserParaRow readUserRow(const XlsxWorkbook &workbook, int row)
{
    UserParaRow r;
    r.no = QString::asprintf("%d", row);
    r.name = workbook.cellText(row, kNameColumn);
    r.unit = workbook.cellText(row, kUnitColumn);
    r.value = workbook.cellText(row, kValueColumn);
    r.lower = workbook.cellText(row, kLowerColumn);
    r.upper = workbook.cellText(row, kUpperColumn);
    r.qFormat = workbook.cellText(row, kFormatColumn);
    r.description = workbook.cellText(row, kDescriptionColumn);
    r.hidden = hidesRow(workbook.fontColor(row, kNameColumn));
    return r;
}

void readSigRow(const XlsxWorkbook &workbook, int row, SigRow *out)
{
    out->no = QString::asprintf("%d", row);
    out->name = workbook.cellText(row, kNameColumn);
    out->unit = workbook.cellText(row, kUnitColumn);
    out->value = workbook.cellText(row, kValueColumn);
    out->qFormat = workbook.cellText(row, kFormatColumn);
    out->description = workbook.cellText(row, kDescriptionColumn);
    out->hidden = hidesRow(workbook.fontColor(row, kNameColumn));
}

namespace {

template <typename Row>
int writeSection(XlsxWorkbook &workbook, const QList<Row> &rows, int size, int firstRow)
{
    const int count = qMin(size, int(rows.size()));
    for (int i = 0; i < count; ++i) {
        const double value = PlainNumber::toDouble(rows.at(i).value);
        // "nan" and "inf" convert, but have no place in a numeric cell.
        workbook.writeNumber(firstRow + i, kValueColumn, std::isfinite(value) ? value : 0.0);
    }
    return firstRow + qMax(size, 0);
}

} // namespace

void writeValues(XlsxWorkbook &workbook)
{
    const ParaSectionSizes &sizes = paraSectionSizes;
    int row = kFirstRow;
    row = writeSection(workbook, userParaAllRows, sizes.user, row);
    row = writeSection(workbook, inSigAllRows, sizes.inSig, row);
    row = writeSection(workbook, outSigAllRows, sizes.outSig, row);
    row = writeSection(workbook, errInfoAllRows, sizes.errInfo, row);
    writeSection(workbook, fctryParaAllRows, sizes.fctryPara, row);
}

QString exportName(const QString &sourcePath, const QDateTime &when)
{
    // A name shorter than the ending is kept whole.
    const QString stem = sourcePath.size() < 5 ? sourcePath : sourcePath.left(sourcePath.size() - 5);
    return stem + QLatin1Char('_')
           + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".xlsx");
}

} // namespace ParaTemplate
