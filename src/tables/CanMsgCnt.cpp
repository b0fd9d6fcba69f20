#include "CanMsgCnt.h"

#include <QList>

CanMsgCntRow lastCanMsgText;

namespace {

// The rows of every instance, in order of first appearance, and the row of each identifier and format.
QList<CanMsgCntRow> canMsgRows;
QHash<QString, int> canMsgRowOf;

QString rowKey(const CanMsgCntRow &row)
{
    return row.id + QLatin1Char('/') + row.ide;
}

} // namespace

CanMsgCnt::CanMsgCnt(QObject *parent) : QAbstractTableModel(parent) {}

CanMsgCnt::~CanMsgCnt() = default;

int CanMsgCnt::rowCount(const QModelIndex &parent) const
{
    // A table: items have no children.
    return parent.isValid() ? 0 : int(canMsgRows.size());
}

int CanMsgCnt::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CanMsgCnt::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || index.column() < 0 || index.column() >= kColumnCount)
        return QVariant();
    static const CanMsgCntRow kEmptyRow;
    const int row = index.row();
    const CanMsgCntRow &r = row >= 0 && row < canMsgRows.size() ? canMsgRows.at(row) : kEmptyRow;
    switch (index.column()) {
    case 0: return r.id;
    case 1: return r.ide;
    case 2: return r.length;
    case 3: return r.data;
    case 4: return QString::number(r.count);
    default: return r.intervalMs;
    }
}

QHash<int, QByteArray> CanMsgCnt::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

void CanMsgCnt::appendRow(const CanMsgCntRow &row)
{
    const int n = int(canMsgRows.size());
    beginInsertRows(QModelIndex(), n, n);
    canMsgRows.append(row);
    // The first row of a key keeps it, as a search from the top would find that one.
    const QString key = rowKey(row);
    canMsgRowOf.insert(key, canMsgRowOf.value(key, n));
    endInsertRows();
}

void CanMsgCnt::test()
{
    CanMsgCntRow row;
    row.id = QStringLiteral("0x02");
    row.length = QStringLiteral("8");
    row.data = QStringLiteral("11 22 33 44 55 66 77 88");
    row.count = 84;
    row.ide = QStringLiteral("std");
    row.intervalMs = QStringLiteral("0");
    appendRow(row);
}

void CanMsgCnt::clear()
{
    beginResetModel();
    canMsgRows.clear();
    canMsgRowOf.clear();
    endResetModel();
}

void CanMsgCnt::canMsgCntRcved()
{
    const auto found = canMsgRowOf.constFind(rowKey(lastCanMsgText));
    if (found == canMsgRowOf.constEnd()) {
        lastCanMsgText.intervalMs = QStringLiteral("0");
        appendRow(lastCanMsgText);
        return;
    }
    const int i = found.value();
    CanMsgCntRow &row = canMsgRows[i];
    row.id = lastCanMsgText.id;
    row.ide = lastCanMsgText.ide;
    row.length = lastCanMsgText.length;
    row.data = lastCanMsgText.data;
    ++row.count;
    // A clock that went back (another time base, a reset) shows 0, a long silence the ceiling.
    const qint64 d = lastCanMsgText.timeMs - row.timeMs;
    row.timeMs = lastCanMsgText.timeMs;
    row.intervalMs = QString::number(qBound<qint64>(0, d, kMaxIntervalMs));
    emit dataChanged(index(i, 0), index(i, kColumnCount - 1), {});
}
