#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

// One row of the CAN message counter table, and the type of the staging record through which the link
// layer hands the text form of the latest received message to the table.
struct CanMsgCntRow { QString id; QString length; QString data; int count = 0; QString ide; QString intervalMs; qint64 timeMs = 0; };

// The text form of the latest received CAN message, written by the link layer's receive poll.
extern CanMsgCntRow lastCanMsgText;

// Table model of the CAN messages seen on the bus: ID, IDE, length, data, count, interval. The merging of
// received messages into rows is not in place yet, so the table stays empty.
class CanMsgCnt : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CanMsgCnt(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void clear();
    void canMsgCntRcved();
};
