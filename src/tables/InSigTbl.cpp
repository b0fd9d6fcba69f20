#include "InSigTbl.h"

InSigTbl::InSigTbl(QObject *parent) : QAbstractTableModel(parent) {}

int InSigTbl::rowCount(const QModelIndex &) const
{
    return 0;
}

int InSigTbl::columnCount(const QModelIndex &) const
{
    return 4;
}

QVariant InSigTbl::data(const QModelIndex &, int) const
{
    return QVariant();
}

QHash<int, QByteArray> InSigTbl::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void InSigTbl::loadFileInSig()
{
    beginResetModel();
    endResetModel();
}
