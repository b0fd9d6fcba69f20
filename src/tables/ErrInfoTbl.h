#pragma once

#include <QAbstractTableModel>
#include <QHash>

// Table model of the error-information rows (number, name, value, description).
// Its rows are not filled yet, so every instance is an empty table with 4 columns.
class ErrInfoTbl : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ErrInfoTbl(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void loadFileErrInfo();
};
