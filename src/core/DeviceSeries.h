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
// The series on offer, one entry per section read, in file order; with no section read, the one series in
// force then: the default "General".
extern QStringList deviceSeriesNames;
extern int currentDeviceSeries;

// Reads "codeDefine.inf" from the working directory into the table (defaults first). A value line that gives
// no identifier or byte index still takes its place in the section and gives 0; each such line is logged
// once with the file, its line number and its text. A blank value line is logged as shifting the values
// after it, and a header read as a value line as the loss of the series it would have started.
void loadCodeDefine();

// The parse rules of the two kinds of value line, exposed for tests. *ok (when given) tells whether the line
// gave a value at all; a line that gives none reads as 0.
int parseSeriesId(const QString &line, bool *ok = nullptr);
int parseSeriesByte(const QString &line, bool *ok = nullptr);
