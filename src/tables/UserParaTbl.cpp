#include "UserParaTbl.h"

UserParaTbl::UserParaTbl(QObject *parent) : QAbstractTableModel(parent) {}

int UserParaTbl::rowCount(const QModelIndex &) const
{
    return 0;
}

int UserParaTbl::columnCount(const QModelIndex &) const
{
    return 7;
}

QVariant UserParaTbl::data(const QModelIndex &, int) const
{
    return QVariant();
}

QHash<int, QByteArray> UserParaTbl::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void UserParaTbl::updateModel()
{
    beginResetModel();
    endResetModel();
}
