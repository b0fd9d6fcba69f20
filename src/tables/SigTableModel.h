#pragma once

#include "ParaRows.h"
#include "ParaTableModel.h"

// The four read-only tables of signal-like rows: number, name, value and description of the rows of one
// section's shown list.
template <typename Row>
class SigTableModel : public ParaTableModel
{
protected:
    static constexpr int kColumns = 4;

    SigTableModel(QList<Row> &shownRows, const char *demoNumber, QObject *parent)
        : ParaTableModel(kColumns, parent), m_shown(shownRows), m_demoNumber(QString::fromLatin1(demoNumber))
    {
    }

    int shownRowCount() const override { return int(m_shown.size()); }

    QString cellText(int row, int column) const override
    {
        static const Row kNoRow;
        const Row &r = row >= 0 && row < m_shown.size() ? m_shown.at(row) : kNoRow;
        switch (column) {
        case 0: return r.no;
        case 1: return r.name;
        case 2: return r.value;
        default: return r.description;
        }
    }

    // A demonstration row at the end of the shown list (not of the all-rows list).
    void appendDemoRow()
    {
        const int n = int(m_shown.size());
        beginInsertRows(QModelIndex(), n, n);
        Row row;
        row.no = m_demoNumber;
        row.name = QStringLiteral("asdf");
        row.value = QStringLiteral("12");
        row.description = QStringLiteral("dasfasdfasdfasdf");
        m_shown.append(row);
        endInsertRows();
    }

private:
    QList<Row> &m_shown;
    QString m_demoNumber;
};
