/*
 * Maps the row lists onto the template workbook and builds the texts that tell the user why a
 * workbook was refused. Loading uses inputSectionRow to find where the user parameters end, then
 * reads each row with readUserRow or readSigRow. Export calls writeValues, which walks the five
 * section sizes in load order from kFirstRow so each list returns to its source rows; exportName
 * then names the copy. Each refusal pairs a translated reason with namedReason's path-prefixed
 * workbook message.
 */
#include "ParaTemplate.h"

#include "PlainNumber.h"
#include "XlsxWorkbook.h"

#include <QCoreApplication>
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
    // Example: a 300-character text becomes its first 256 characters plus "...".
    return text.size() <= kLoggedChars ? text : text.left(kLoggedChars) + QStringLiteral("...");
}

bool hidesRow(const QColor &fontColor)
{
    // A cell with no font colour gives an invalid QColor and never hides. The whole ARGB is
    // compared, so a translucent red does not count.
    return fontColor.isValid() && fontColor.rgba() == kHiddenArgb;
}

int inputSectionRow(const XlsxWorkbook &workbook)
{
    const int last = workbook.lastRow();
    for (int row = kFirstRow; row <= last; ++row) {
        // The test is case-sensitive. The first match ends the user section, so a user parameter
        // named with a leading "I" would end it there.
        if (workbook.cellText(row, kNameColumn).startsWith(QLatin1Char('I')))
            return row;
    }
    return 0;
}

UserParaRow readUserRow(const XlsxWorkbook &workbook, int row)
{
    UserParaRow r;
    // no is the workbook row number; editVal later subtracts kFirstRow from it to find the row in
    // the all-rows list.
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

// The limits are not read here, since SigRow has no such fields.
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
    // At most the section size is written. When a list is shorter, the rest of that section's
    // cells keep their workbook values.
    const int count = qMin(size, int(rows.size()));
    for (int i = 0; i < count; ++i) {
        const double value = PlainNumber::toDouble(rows.at(i).value);
        // "nan" and "inf" convert, but have no place in a numeric cell.
        workbook.writeNumber(firstRow + i, kValueColumn, std::isfinite(value) ? value : 0.0);
    }
    // The next section starts after the full section size, whatever was written, so every list
    // stays on its own rows. Example: 256 user rows from row 2 put the input signals at row 258. A
    // negative size counts as 0.
    return firstRow + qMax(size, 0);
}

} // namespace

void writeValues(XlsxWorkbook &workbook)
{
    const ParaSectionSizes &sizes = paraSectionSizes;
    // The order of the sections here must match the order used by the loader in
    // UserParaTbl::loadSigSections.
    int row = kFirstRow;
    row = writeSection(workbook, userParaAllRows, sizes.user, row);
    row = writeSection(workbook, inSigAllRows, sizes.inSig, row);
    row = writeSection(workbook, outSigAllRows, sizes.outSig, row);
    row = writeSection(workbook, errInfoAllRows, sizes.errInfo, row);
    writeSection(workbook, fctryParaAllRows, sizes.fctryPara, row);
}

namespace {

QString refusal(const char *reason, const QString &path, const QString &why)
{
    // The reason is looked up at run time in the "UserParaTbl" context; QT_TRANSLATE_NOOP at the
    // call sites only marks the text for extraction.
    return QCoreApplication::translate("UserParaTbl", reason) + QLatin1Char('\n') + namedReason(path, why);
}

} // namespace

QString namedReason(const QString &path, const QString &reason)
{
    // Example: path "/a.xlsx" with reason "bad zip" gives "/a.xlsx: bad zip"; a reason that is
    // already "/a.xlsx: bad zip" stays as it is.
    return reason.startsWith(path + QLatin1String(": ")) ? reason : path + QLatin1String(": ") + reason;
}

QString loadRefusal(const QString &path, const XlsxWorkbook &workbook)
{
    // File and Bound get their own texts; every other failure is reported as a file that is not a
    // readable xlsx workbook.
    switch (workbook.failure()) {
    case XlsxWorkbook::Failure::File:
        return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "文件无法打开"), path, workbook.errorString());
    case XlsxWorkbook::Failure::Bound:
        return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "工作簿超出读取上限(文件过大或内容过多)"), path,
                       workbook.errorString());
    default:
        return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "文件不是可读取的xlsx工作簿"), path, workbook.errorString());
    }
}

QString missingRefusal(const QString &path, const XlsxWorkbook &workbook)
{
    return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "请确认文件路径是否正确"), path, workbook.errorString());
}

QString exportRefusal(const QString &path, const XlsxWorkbook &workbook)
{
    // The same three cases apply to the saved copy: unwritable, over the read bound during its
    // check, or failing its check.
    switch (workbook.failure()) {
    case XlsxWorkbook::Failure::File:
        return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "导出文件无法写入"), path, workbook.errorString());
    case XlsxWorkbook::Failure::Bound:
        return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "导出的工作簿复核时超出读取上限, 未保存"), path,
                       workbook.errorString());
    default:
        return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "导出的工作簿复核未通过, 未保存"), path,
                       workbook.errorString());
    }
}

QString noInputSectionRefusal(const QString &path)
{
    // The second reason is the English form that goes to the log line.
    return refusal(QT_TRANSLATE_NOOP("UserParaTbl", "未找到输入信号段(第2行起没有名称以\"I\"开头的行)"), path,
                   QStringLiteral("no input-signal section (no name from row 2 on begins with \"I\")"));
}

QString exportName(const QString &sourcePath, const QDateTime &when)
{
    // A name shorter than the ending is kept whole.
    const QString stem = sourcePath.size() < 5 ? sourcePath : sourcePath.left(sourcePath.size() - 5);
    return stem + QLatin1Char('_')
           + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".xlsx");
}

} // namespace ParaTemplate
