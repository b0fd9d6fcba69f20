#pragma once

#include "Com2Can.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Which link is in use and whether it counts as open: opens and closes the serial links, the two CAN
// adapters and Bluetooth LE through the link object, and looks once per tick for a link error (or, on
// Bluetooth LE, for the box's readiness). The open operations are toggles, as the pages' buttons are: over an
// open link they close it. It sets the process-wide `linkKind`.
//
// Its owner hears of every change: linkOpened (the tick starts and the machine starts over), linkClosed
// (the tick stops) and boxReady (the Bluetooth LE box became ready on a link that was already started).
class LinkSwitch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBlockBytes = 1024;    // Ymodem block on every link but Bluetooth LE
    static constexpr int kBleBlockBytes = 128;  // longer writes are too much for the box's buffer

    explicit LinkSwitch(Com2Can &link, QObject *parent = nullptr);

    LinkSwitch(const LinkSwitch &) = delete;
    LinkSwitch &operator=(const LinkSwitch &) = delete;

    bool isOpen() const { return m_open; }
    QString debugDevice() const { return m_debugDevice; }
    QStringList portNameList() const { return m_portNameList; }
    QString portName() const { return m_portName; }
    void setPortName(const QString &name) { m_portName = name; }
    int ymodemBlockSize() const { return m_ymodemBlockSize; }

    // Serial kinds 1, 2, 4 and 5. `name` may carry a ":description" part; the box kinds get their mode
    // command right after the open.
    void openSerial(int kind, const QString &name, int baud);
    // Bluetooth LE: the connection starts now; the link counts as open once the box is ready.
    void openBlue(const QString &address);
    // Ends the Bluetooth LE link, or the connection under way, and whatever else is open.
    void closeBlue();
    void openControlCan(int deviceIndex, int bitRate);
    void openPcan(int bitRate, int channel);
    // Closes the open link, or opens the last one again with its last settings; the kind stays.
    void reLink();
    // Counts the link as open and starts over, as after an open.
    void markOpened();
    // The per-tick check: true when it closed the link.
    bool checkLink();
    // Closes every link, both adapters included (each does nothing unless it is open).
    void closeAll();

    // One entry "name:description" per serial port present now, each logged.
    void listSerialPorts();
    void setBaudRate(int baud);

signals:
    void portStatusChanged();
    void portDisconnected();
    void linkOpened();
    void linkClosed();
    void boxReady();

private:
    void openAdapter(int kind, const LinkSettings &settings);
    void markClosed();
    void closeSerial();
    bool checkBluetoothReady();

    Com2Can &m_link;
    bool m_open = false;
    int m_ymodemBlockSize = kBlockBytes;
    QString m_debugDevice;
    QStringList m_portNameList;
    QString m_portName;
};
