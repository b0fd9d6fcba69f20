#include "ErrInfoTbl.h"

ErrInfoTbl::ErrInfoTbl(QObject *parent) : QAbstractTableModel(parent) {}

int ErrInfoTbl::rowCount(const QModelIndex &) const
{
    return 0;
}

int ErrInfoTbl::columnCount(const QModelIndex &) const
{
    return 4;
}

QVariant ErrInfoTbl::data(const QModelIndex &, int) const
{
    return QVariant();
}

QHash<int, QByteArray> ErrInfoTbl::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void ErrInfoTbl::loadFileErrInfo()
{
    beginResetModel();
    endResetModel();
}
