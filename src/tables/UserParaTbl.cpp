/*
 * Loads the parameter template into the shared lists, shows the user parameters from
 * userParaShownRows, takes edits and exports the values. openParaFileName opens the workbook and
 * finds the input-signal row, then refills the user lists and updates paraSectionSizes before
 * filling the four signal sections. saveToFile reopens a workbook, writes every list's values back
 * by section size, and saves a time-stamped copy. editVal changes a shown row and its all-rows
 * partner together, so the export sees the edit. Failures reach the window through
 * paraFileUnreadable, msgDiagPopup and inputInvalidSigU.
 */
#include "UserParaTbl.h"

#include "FileReveal.h"
#include "ParaTemplate.h"
#include "XlsxWorkbook.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

UserParaTbl::UserParaTbl(QObject *parent) : ParaTableModel(kColumns, parent) {}

int UserParaTbl::shownRowCount() const
{
    return int(userParaShownRows.size());
}

QString UserParaTbl::cellText(int row, int column) const
{
    static const UserParaRow kNoRow;
    // A row past the end reads as the empty static row.
    const UserParaRow &r = row >= 0 && row < userParaShownRows.size() ? userParaShownRows.at(row) : kNoRow;
    switch (column) {
    case 0: return r.no;
    case 1: return r.name;
    case 2: return r.value;
    case 3: return r.lower;
    case 4: return r.upper;
    case 5: return r.unit;
    // Column 6, the last, shows the description.
    default: return r.description;
    }
}

namespace {

template <typename Row>
void loadSection(const XlsxWorkbook &workbook, int firstRow, int count, QList<Row> *all, QList<Row> *shown)
{
    // Clearing first means a reload replaces the rows instead of adding to them. A count of 0 or
    // less leaves both lists empty.
    all->clear();
    shown->clear();
    for (int r = firstRow; r < firstRow + count; ++r) {
        Row row;
        ParaTemplate::readSigRow(workbook, r, &row);
        // Hidden rows go only to the all-rows list.
        if (!row.hidden)
            shown->append(row);
        all->append(row);
    }
}

} // namespace

void UserParaTbl::loadSigSections(const XlsxWorkbook &workbook, int firstRow)
{
    const ParaSectionSizes &sizes = paraSectionSizes;
    // The sections follow one another without gaps. Example with the start sizes and input row
    // 258: input signals 258–289, output 290–399, error information 400–431, factory 432–447.
    int row = firstRow;
    loadSection(workbook, row, sizes.inSig, &inSigAllRows, &inSigShownRows);
    row += sizes.inSig;
    loadSection(workbook, row, sizes.outSig, &outSigAllRows, &outSigShownRows);
    row += sizes.outSig;
    loadSection(workbook, row, sizes.errInfo, &errInfoAllRows, &errInfoShownRows);
    row += sizes.errInfo;
    loadSection(workbook, row, sizes.fctryPara, &fctryParaAllRows, &fctryParaShownRows);
}

void UserParaTbl::refuse(const QString &path, const XlsxWorkbook &workbook)
{
    qDebug() << "workbook not opened:" << ParaTemplate::namedReason(path, workbook.errorString());
    // Checking whether the file exists tells a missing file apart from one that cannot be read.
    if (QFileInfo::exists(path))
        emit paraFileUnreadable(ParaTemplate::loadRefusal(path, workbook));
    else
        emit msgDiagPopup(tr("文件不存在"), ParaTemplate::missingRefusal(path, workbook));
}

bool UserParaTbl::openParaFileName(QString fileName)
{
    // The name changes with the rows: a refused workbook leaves the one loaded before.
    const QString path = ParaTemplate::localPath(fileName);
    qDebug() << "qsParaFileName:" << path;

    XlsxWorkbook workbook;
    const bool opened = workbook.load(path);
    qDebug() << workbook.documentPropertyNames();
    if (!opened) {
        refuse(path, workbook);
        return false;
    }
    // Without the row that starts the input signals the sections cannot be told apart.
    const int inputRow = ParaTemplate::inputSectionRow(workbook);
    if (inputRow == 0) {
        qDebug() << "workbook not opened:" << path << "has no row from 2 on that begins with \"I\"";
        emit paraFileUnreadable(ParaTemplate::noInputSectionRefusal(path));
        return false;
    }
    // The file name is set only after both checks pass, so a refused workbook keeps the earlier
    // name.
    qsParaFileName = path;

    // The table is reset to empty before the rows are read, so views never read the lists while
    // they are being refilled.
    beginResetModel();
    userParaShownRows.clear();
    userParaAllRows.clear();
    endResetModel();

    QList<UserParaRow> shown;
    // The user section covers rows kFirstRow up to the row before inputRow; with inputRow 258 that
    // is 256 rows.
    userParaAllRows.reserve(inputRow - ParaTemplate::kFirstRow);
    shown.reserve(inputRow - ParaTemplate::kFirstRow);
    int outOfRange = 0;
    for (int r = ParaTemplate::kFirstRow; r < inputRow; ++r) {
        const UserParaRow row = ParaTemplate::readUserRow(workbook, r);
        // Only the first 4096 rows are logged one by one; the warning after the loop counts the
        // rest.
        const bool oneByOne = r - ParaTemplate::kFirstRow < ParaTemplate::kRowsLoggedOneByOne;
        if (oneByOne)
            qDebug() << r << "-" << ParaTemplate::logged(row.name) << "_Color:"
                     << workbook.fontColor(r, ParaTemplate::kNameColumn).rgba() << "Hide:" << row.hidden
                     << ParaTemplate::logged(row.value);
        userParaAllRows.append(row);
        if (!row.hidden)
            shown.append(row);
        double value = 0, lower = 0, upper = 0;
        // Each message would open the dialog again: past the first rows they are counted.
        if (!row.inRange(&value, &lower, &upper) && outOfRange++ < ParaTemplate::kRowsLoggedOneByOne)
            emit inputInvalidSigU(QString::asprintf("%d行超限或不正确,请谨慎使用\n%d Row out of range,值:%f,下限:%f,上限:%f",
                                                    r, r, value, lower, upper));
    }
    const int rows = inputRow - ParaTemplate::kFirstRow;
    if (rows > ParaTemplate::kRowsLoggedOneByOne)
        qDebug() << "Warning:" << rows - ParaTemplate::kRowsLoggedOneByOne << "further parameter rows not logged";
    if (outOfRange > ParaTemplate::kRowsLoggedOneByOne)
        qDebug() << "Warning:" << outOfRange - ParaTemplate::kRowsLoggedOneByOne
                 << "further rows out of range not reported";
    // The shown rows appear in one insertion, announced to the views before they are there.
    if (!shown.isEmpty()) {
        // An empty list is skipped, since a range from 0 to -1 is not a valid insertion.
        beginInsertRows(QModelIndex(), 0, int(shown.size()) - 1);
        userParaShownRows = shown;
        endInsertRows();
    }
    qDebug() << "xlsx Parameter end at line: " << inputRow - 1;

    // user equals the number of rows read, and total adds the four fixed sections: 256 + 190 gives
    // 446.
    paraSectionSizes.user = inputRow - 2;
    paraSectionSizes.total = paraSectionSizes.user + ParaSectionSizes::kFixedRows;
    // Runs after the sizes are set. The four signal tables are not reset here; they show the new
    // rows only after their own reset slots are called.
    loadSigSections(workbook, inputRow);
    return true;
}

void UserParaTbl::editVal(QString val, int row)
{
    if (row < 0 || row >= userParaShownRows.size()) {
        qDebug() << "editVal: no shown row" << row << "of" << userParaShownRows.size();
        return;
    }
    UserParaRow &shown = userParaShownRows[row];
    bool converted = false;
    // The whole text must convert, so "", "abc" or "12x" is refused. A limit that is not a number
    // reads as 0.
    const double value = val.toDouble(&converted);
    const double lower = shown.lower.toDouble();
    const double upper = shown.upper.toDouble();
    qDebug() << "val:" << val << "_r:" << row << "_l:" << lower << "_u:" << upper;
    // Both limits are inclusive, and a NaN limit refuses every value. The reset makes the view
    // show the stored value again instead of the rejected text.
    if (!converted || !(lower <= value && value <= upper)) {
        emit inputInvalidSigU(QStringLiteral("输入超限或不正确\ninput out of range"));
        updateModel();
        return;
    }
    // The text is stored as typed, not normalised.
    shown.value = val;
    // The partner in the all-rows list comes from the workbook row number, not from the shown position.
    const int k = shown.no.toInt() - ParaTemplate::kFirstRow;
    qDebug() << row << "_" << k;
    if (k >= 0 && k < userParaAllRows.size())
        userParaAllRows[k].value = val;
    else
        qDebug() << "editVal: no row" << k << "in the all-rows list";
}

bool UserParaTbl::saveToFile(QString fileUrl)
{
    // Unlike openParaFileName, the file name changes here before the workbook is known to load.
    qsParaFileName = ParaTemplate::localPath(fileUrl);
    qDebug() << "qsParaFileName:" << qsParaFileName;

    XlsxWorkbook workbook;
    const bool opened = workbook.load(qsParaFileName);
    qDebug() << "xlsxPropertyNames:" << workbook.documentPropertyNames();
    if (!opened) {
        refuse(qsParaFileName, workbook);
        return false;
    }
    // A short list only warns; writeValues still writes the rows that are there.
    if (userParaAllRows.size() < paraSectionSizes.user || fctryParaAllRows.size() < paraSectionSizes.fctryPara)
        qDebug() << "saveToFile: fewer rows than the section sizes; only the rows there are written";
    // The values go into the in-memory workbook; the source file is not written, because the
    // result is saved under a new name.
    ParaTemplate::writeValues(workbook);

    const QString fileAs = ParaTemplate::exportName(qsParaFileName, QDateTime::currentDateTime());
    qDebug() << "fileAs:" << fileAs;
    if (!workbook.saveAs(fileAs)) {
        qDebug() << "export not saved:" << ParaTemplate::namedReason(fileAs, workbook.errorString());
        emit msgDiagPopup(QStringLiteral("Fail"),
                          tr("写文件失败!") + QLatin1Char('\n') + ParaTemplate::exportRefusal(fileAs, workbook));
        return false;
    }
    // The native form is used both for the log and for the message the user sees.
    const QString shown = QDir::toNativeSeparators(fileAs);
    // Unquoted: quoting would double each backslash of a Windows path.
    qDebug().noquote() << "ParametersTable_export Path:" << shown;
    // Without a file manager the copy would be saved without a word of where. The opener's failure may come
    // after this returns (it runs on its own): the user is told then.
    FileReveal::reveal(fileAs, this, [this, shown] {
        emit msgDiagPopup(tr("导出成功"), tr("文件已保存到:") + QLatin1Char('\n') + shown);
    });
    return true;
}

// Unlike the signal tables, this table appends no demo row.
void UserParaTbl::test()
{
}
