#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QTimer>

// One row of the CAN message counter table, and the type of the staging record through which the link
// layer hands the text form of the latest received message to the table.
struct CanMsgCntRow { QString id; QString length; QString data; int count = 0; QString ide; QString intervalMs; qint64 timeMs = 0; };

// The text form of the latest received CAN message, written by the link layer's receive poll.
extern CanMsgCntRow lastCanMsgText;

// Table model of the CAN messages seen on the bus: one row per identifier text and frame format, with the
// latest length and data, the count and the milliseconds between the last two frames. The rows are
// process-wide, so every instance shows the same table. A hash from identifier and format to row keeps a
// merge as cheap with thousands of rows as with a handful.
//
// The table holds at most kMaxIdRows identifiers, far more than any real bus carries; frames of further
// identifiers (a noisy bus, a wrong bit rate) are counted in one summary row, "其他ID", at the end.
// Every frame is merged into the rows at once, so the counts are always exact, but the views are told at
// most every kShowIntervalMs: a flood of frames costs one view update per interval, not one per frame.
class CanMsgCnt : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 6;
    static constexpr qint64 kMaxIntervalMs = 99000;
    static constexpr int kMaxIdRows = 8192;
    static constexpr int kShowIntervalMs = 100;

    explicit CanMsgCnt(QObject *parent = nullptr);
    ~CanMsgCnt() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Tells the views what was merged since they were last told (new rows, changed rows); the update timer
    // runs it.
    void showChanges();

public slots:
    // Appends the fixed demonstration row "0x02" (count 84), unless the table is full.
    void test();
    // Empties the table and gives its memory back.
    void clear();
    // Merges lastCanMsgText into the rows.
    void canMsgCntRcved();

private:
    void appendRow(const CanMsgCntRow &row);
    void countInSummaryRow();
    void rowChanged(int row);

    int m_shownRows = 0;  // rows the views have been told about
    int m_firstChanged = 0;  // range of shown rows changed since the views were last told
    int m_lastChanged = -1;
    QTimer m_showTimer;
};
