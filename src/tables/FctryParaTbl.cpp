#include "FctryParaTbl.h"

FctryParaTbl::FctryParaTbl(QObject *parent) : QAbstractTableModel(parent) {}

int FctryParaTbl::rowCount(const QModelIndex &) const
{
    return 0;
}

int FctryParaTbl::columnCount(const QModelIndex &) const
{
    return 4;
}

QVariant FctryParaTbl::data(const QModelIndex &, int) const
{
    return QVariant();
}

QHash<int, QByteArray> FctryParaTbl::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void FctryParaTbl::loadFileFctryPara()
{
    beginResetModel();
    endResetModel();
}
