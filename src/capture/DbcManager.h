#pragma once

#include <QObject>

// Holds the loaded DBC files and their signal descriptions; empty at start. Loading comes later.
class DbcManager : public QObject
{
    Q_OBJECT

public:
    explicit DbcManager(QObject *parent = nullptr);
};
