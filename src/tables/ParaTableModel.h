#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

// What the five parameter and signal tables share: they hold no rows of their own but show a process-wide
// list of shown rows, answer only the display role (named "display"), and read a row past the end of the
// list as an empty row. A subclass gives its column count and the text of a cell.
class ParaTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Tells every view that all rows may have changed: after a workbook load or a parameter read.
    void updateModel();
    // Tells the views that the shown row numbered `rowNo` (its `no`) changed, when this table shows it.
    void updateRow(int rowNo);

protected:
    ParaTableModel(int columns, QObject *parent);

    virtual int shownRowCount() const = 0;
    // `row` may lie past the end of the list (then the row is empty); `column` is one of the table's.
    virtual QString cellText(int row, int column) const = 0;

private:
    int m_columns;
};
