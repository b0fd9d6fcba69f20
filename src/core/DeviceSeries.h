#pragma once

#include <QString>
#include <QStringList>

// Which CAN message and data byte carry the controller's state, warning and error codes for one device
// series. The table is filled once at start-up from "codeDefine.inf".
struct DeviceSeries
{
    QString name = QStringLiteral("General");
    int stateId = 0x87;
    int stateByte = 1;
    int warnId = 0x87;
    int warnByte = 3;
    int errId = 0x87;
    int errByte = 2;
};

constexpr int kDeviceSeriesCount = 32;

extern DeviceSeries deviceSeriesTable[kDeviceSeriesCount];
extern QStringList deviceSeriesNames;  // one entry per section read, in file order
extern int currentDeviceSeries;

// Reads "codeDefine.inf" from the working directory into the table (defaults first).
void loadCodeDefine();

// The parse rules of the two kinds of value line, exposed for tests.
int parseSeriesId(const QString &line);
int parseSeriesByte(const QString &line);
