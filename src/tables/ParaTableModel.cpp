/*
 * Implements what the five tables share: counts, display-only data, and two refresh slots. The
 * slots only notify views, because the rows live in the global lists and are changed elsewhere.
 */
#include "ParaTableModel.h"

ParaTableModel::ParaTableModel(int columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns)
{
}

int ParaTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children below its cells.
    return parent.isValid() ? 0 : shownRowCount();
}

int ParaTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ParaTableModel::data(const QModelIndex &index, int role) const
{
    // Other roles, and columns past the count, give an empty QVariant.
    if (!index.isValid() || role != Qt::DisplayRole || index.column() >= m_columns)
        return QVariant();
    return cellText(index.row(), index.column());
}

QHash<int, QByteArray> ParaTableModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void ParaTableModel::updateModel()
{
    // The reset pair is empty because the lists have already been changed outside the model. It
    // only makes every view query counts and cells again.
    beginResetModel();
    endResetModel();
}

void ParaTableModel::updateRow(int rowNo)
{
    const QString no = QString::number(rowNo);
    const int rows = shownRowCount();
    for (int row = 0; row < rows; ++row) {
        // The row is matched by its column-0 text, the row's no. Only the first match is
        // signalled; when no shown row matches, nothing is emitted.
        if (cellText(row, 0) == no) {
            emit dataChanged(index(row, 0), index(row, m_columns - 1), {Qt::DisplayRole});
            return;
        }
    }
}
