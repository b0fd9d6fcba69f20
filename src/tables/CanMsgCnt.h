#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

// One row of the CAN message counter table, and the type of the staging record through which the link
// layer hands the text form of the latest received message to the table.
struct CanMsgCntRow { QString id; QString length; QString data; int count = 0; QString ide; QString intervalMs; qint64 timeMs = 0; };

// The text form of the latest received CAN message, written by the link layer's receive poll.
extern CanMsgCntRow lastCanMsgText;

// Table model of the CAN messages seen on the bus: one row per identifier text and frame format, with the
// latest length and data, the count and the milliseconds between the last two frames. The rows are
// process-wide, so every instance shows the same table. A hash from identifier and format to row keeps a
// merge as cheap with thousands of rows as with a handful.
class CanMsgCnt : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 6;
    static constexpr qint64 kMaxIntervalMs = 99000;

    explicit CanMsgCnt(QObject *parent = nullptr);
    ~CanMsgCnt() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Appends the fixed demonstration row "0x02" (count 84).
    void test();
    void clear();
    // Merges lastCanMsgText into the rows.
    void canMsgCntRcved();

private:
    void appendRow(const CanMsgCntRow &row);
};
