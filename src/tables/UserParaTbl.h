#pragma once

#include "ParaRows.h"
#include "ParaTableModel.h"

class XlsxWorkbook;

// Table model of the user parameters (number, name, value, lower and upper limit, unit, description) and the
// three operations on the parameter template workbook: loading it into the row lists of all five sections,
// taking an edited value, and exporting the values into a new workbook beside it.
class UserParaTbl : public ParaTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumns = 7;

    explicit UserParaTbl(QObject *parent = nullptr);

    QString paraFileName() const { return qsParaFileName; }

signals:
    // The workbook's file is there but cannot be read as a parameter template: `reason` is the reason in the
    // window's language, then the file and the workbook's own reason.
    void paraFileUnreadable(QString reason);
    void inputInvalidSigU(QString txt);
    // A message with its title and its text: no file at the workbook's path ("文件不存在", the file and the
    // reason the log gets); the export was not saved ("Fail" and what happened, with the copy's file and the
    // reason); the export was saved but no file manager shows it (where the copy is): at once when none can be
    // started, later when the opener started for it fails.
    void msgDiagPopup(QString text, QString informativeText);

public slots:
    // Loads a workbook (local path or file URL) into the lists of all five sections and resets this table;
    // the other four tables show the new rows after their reset slots. False when the workbook cannot be
    // opened (msgDiagPopup or paraFileUnreadable) or has no input-signal section (paraFileUnreadable); the
    // lists and the file name then stay as they were.
    bool openParaFileName(QString fileName);
    // Writes the value column of all five sections into a time-stamped copy beside the workbook and shows it
    // in the file manager (or says where it is, when none shows it). Does not wait for the file manager. False
    // when the workbook cannot be opened or the copy cannot be saved.
    bool saveToFile(QString fileUrl);
    // Takes an edited value for a row of the shown table when it lies within that row's limits.
    void editVal(QString val, int row);
    void test();

protected:
    int shownRowCount() const override;
    QString cellText(int row, int column) const override;

private:
    void loadSigSections(const XlsxWorkbook &workbook, int firstRow);
    // Tells the user why the workbook at `path` did not load.
    void refuse(const QString &path, const XlsxWorkbook &workbook);

    QString qsParaFileName;
};
