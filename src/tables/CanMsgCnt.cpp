#include "CanMsgCnt.h"

CanMsgCntRow lastCanMsgText;

CanMsgCnt::CanMsgCnt(QObject *parent) : QAbstractTableModel(parent) {}

int CanMsgCnt::rowCount(const QModelIndex &) const
{
    return 0;
}

int CanMsgCnt::columnCount(const QModelIndex &) const
{
    return 6;
}

QVariant CanMsgCnt::data(const QModelIndex &, int) const
{
    return QVariant();
}

QHash<int, QByteArray> CanMsgCnt::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void CanMsgCnt::clear()
{
    beginResetModel();
    endResetModel();
}

void CanMsgCnt::canMsgCntRcved() {}
