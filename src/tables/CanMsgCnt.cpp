#include "CanMsgCnt.h"

#include <QDebug>
#include <QList>

CanMsgCntRow lastCanMsgText;

namespace {

// The rows of every instance, in order of first appearance, and the row of each identifier and format.
QList<CanMsgCntRow> canMsgRows;
QHash<QString, int> canMsgRowOf;
// The row that counts the frames of identifiers past the bound; -1 while there is none.
int summaryRow = -1;

QString rowKey(const CanMsgCntRow &row)
{
    return row.id + QLatin1Char('/') + row.ide;
}

int idRows()
{
    return int(canMsgRows.size()) - (summaryRow >= 0 ? 1 : 0);
}

// Takes the staging record's time into the row: the interval since the row's previous frame.
void stampInterval(CanMsgCntRow &row)
{
    // A clock that went back (another time base, a reset) shows 0, a long silence the ceiling.
    const qint64 d = lastCanMsgText.timeMs - row.timeMs;
    row.timeMs = lastCanMsgText.timeMs;
    row.intervalMs = QString::number(qBound<qint64>(0, d, CanMsgCnt::kMaxIntervalMs));
}

} // namespace

CanMsgCnt::CanMsgCnt(QObject *parent) : QAbstractTableModel(parent), m_shownRows(int(canMsgRows.size()))
{
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowIntervalMs);
    connect(&m_showTimer, &QTimer::timeout, this, &CanMsgCnt::showChanges);
}

CanMsgCnt::~CanMsgCnt() = default;

int CanMsgCnt::rowCount(const QModelIndex &parent) const
{
    // A table: items have no children. Rows merged since the views were last told come with the next update.
    return parent.isValid() ? 0 : qMin(m_shownRows, int(canMsgRows.size()));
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
    const CanMsgCntRow &r = row >= 0 && row < rowCount() ? canMsgRows.at(row) : kEmptyRow;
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

void CanMsgCnt::showChanges()
{
    m_showTimer.stop();
    if (m_firstChanged <= m_lastChanged) {
        const int first = m_firstChanged;
        const int last = m_lastChanged;
        m_firstChanged = 0;
        m_lastChanged = -1;
        emit dataChanged(index(first, 0), index(last, kColumnCount - 1), {});
    }
    const int rows = int(canMsgRows.size());
    if (rows > m_shownRows) {
        beginInsertRows(QModelIndex(), m_shownRows, rows - 1);
        m_shownRows = rows;
        endInsertRows();
    }
}

void CanMsgCnt::rowChanged(int row)
{
    // Rows the views have not been shown yet arrive whole with their insertion.
    if (row < m_shownRows) {
        if (m_firstChanged > m_lastChanged) {
            m_firstChanged = m_lastChanged = row;
        } else {
            m_firstChanged = qMin(m_firstChanged, row);
            m_lastChanged = qMax(m_lastChanged, row);
        }
    }
    if (!m_showTimer.isActive())
        m_showTimer.start();
}

void CanMsgCnt::appendRow(const CanMsgCntRow &row)
{
    const int n = int(canMsgRows.size());
    canMsgRows.append(row);
    // The first row of a key keeps it, as a search from the top would find that one.
    const QString key = rowKey(row);
    canMsgRowOf.insert(key, canMsgRowOf.value(key, n));
    rowChanged(n);
}

void CanMsgCnt::test()
{
    if (idRows() >= kMaxIdRows)
        return;
    CanMsgCntRow row;
    row.id = QStringLiteral("0x02");
    row.length = QStringLiteral("8");
    row.data = QStringLiteral("11 22 33 44 55 66 77 88");
    row.count = 84;
    row.ide = QStringLiteral("std");
    row.intervalMs = QStringLiteral("0");
    appendRow(row);
    showChanges();
}

void CanMsgCnt::clear()
{
    beginResetModel();
    // Assigning empty containers frees their storage; clear() would keep the list's capacity, which after a
    // full table is the size of the whole table.
    canMsgRows = QList<CanMsgCntRow>();
    canMsgRowOf = QHash<QString, int>();
    summaryRow = -1;
    m_shownRows = 0;
    m_firstChanged = 0;
    m_lastChanged = -1;
    m_showTimer.stop();
    endResetModel();
}

void CanMsgCnt::countInSummaryRow()
{
    if (summaryRow < 0) {
        qWarning().noquote() << QStringLiteral("CAN message table full at %1 identifiers: frames of further "
                                               "identifiers are counted in the row \"其他ID\"")
                                    .arg(kMaxIdRows);
        CanMsgCntRow row;
        row.id = QStringLiteral("其他ID");
        row.timeMs = lastCanMsgText.timeMs;
        summaryRow = int(canMsgRows.size());
        canMsgRows.append(row);
    }
    CanMsgCntRow &row = canMsgRows[summaryRow];
    stampInterval(row);
    ++row.count;
    rowChanged(summaryRow);
}

void CanMsgCnt::canMsgCntRcved()
{
    const auto found = canMsgRowOf.constFind(rowKey(lastCanMsgText));
    if (found == canMsgRowOf.constEnd()) {
        if (idRows() >= kMaxIdRows) {
            countInSummaryRow();
            return;
        }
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
    stampInterval(row);
    rowChanged(i);
}
