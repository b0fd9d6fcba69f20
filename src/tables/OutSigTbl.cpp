#include "OutSigTbl.h"

OutSigTbl::OutSigTbl(QObject *parent) : QAbstractTableModel(parent) {}

int OutSigTbl::rowCount(const QModelIndex &) const
{
    return 0;
}

int OutSigTbl::columnCount(const QModelIndex &) const
{
    return 4;
}

QVariant OutSigTbl::data(const QModelIndex &, int) const
{
    return QVariant();
}

QHash<int, QByteArray> OutSigTbl::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void OutSigTbl::loadFileOutSig()
{
    beginResetModel();
    endResetModel();
}
