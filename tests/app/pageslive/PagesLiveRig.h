#pragma once

#include "PeerProcess.h"
#include "PtyPair.h"

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class BackEnd;
class DriverStandin;
class DeviceFinder;
class FakeGattClient;

// The world behind the pages' real back end, offered to QML as the context property "liveRig": a plain peer
// or a libmodbus controller on the far end of a socat pseudo-terminal pair, and a Bluetooth LE box played
// through the device handler's GATT client. The state machine is ticked by hand.
class PagesLiveRig : public QObject
{
    Q_OBJECT

public:
    PagesLiveRig(BackEnd &backEnd, DeviceFinder &finder, FakeGattClient &gatt, QObject *parent = nullptr);
    ~PagesLiveRig() override;

    // Starts a pty pair and listens on its far end; gives the near end's path, or "" (see problem()).
    Q_INVOKABLE QString startPeer();
    // Everything the peer has received, as hex, after waiting up to waitMs for the first bytes.
    Q_INVOKABLE QString peerReceived(int waitMs);
    // Starts the libmodbus controller (station 1, every request logged with its frame) with the given
    // register presets ("ADDR=VALUE") on a pty pair; gives the near end's path, or "".
    Q_INVOKABLE QString startController(const QStringList &presets);
    // The write requests of the command image the controller has seen, each as the hex of its frame.
    Q_INVOKABLE QStringList controllerCommandWrites() const;
    Q_INVOKABLE QString problem() const { return m_problem; }
    // Baud rate of the back end's serial port.
    Q_INVOKABLE int serialBaud() const;

    // Ticks the back end n times, each after a tick's wait on its serial port.
    Q_INVOKABLE void tick(int n);
    // Ticks until the controller has seen `writes` command writes (bounded); gives the ticks used or -1.
    Q_INVOKABLE int tickUntilCommandWrites(int writes);

    // The search finds a box with this name and address; then the search ends.
    Q_INVOKABLE void discoverBox(const QString &name, const QString &address);
    // The GATT calls the device handler made so far (e.g. "connect AA:BB:CC:DD:EE:01 0").
    Q_INVOKABLE QStringList gattCalls() const;
    // The box: connected, its service seen and discovered in full; then it confirms notifications.
    Q_INVOKABLE void boxBecomesReady();
    // The box goes out of reach.
    Q_INVOKABLE void boxDrops();

    // The two CAN adapter links on their stand-in drivers, which carry 0x602 data bytes to the line (the near
    // end of a pty pair, e.g. from startController) and bring the answers back as 0x6D2 frames.
    Q_INVOKABLE void useStandinAdapters(const QString &line);
    // From now on every call of the stand-in drivers answers `value` ("0x1400": PCAN unplugged); "" ends it.
    Q_INVOKABLE void setAdapterAnswers(const QString &value);
    // Ticks the back end n times, each after a tick's wait (adapter links have no port to wait on).
    Q_INVOKABLE void adapterTick(int n);

    // Closes whatever link is open and ends the peers.
    Q_INVOKABLE void stop();

private:
    QString startCable();

    BackEnd &m_backEnd;
    DeviceFinder &m_finder;
    FakeGattClient &m_gatt;
    QTemporaryDir m_dir;
    PtyPair m_cable;
    QSerialPort m_peer;
    PeerProcess m_controller;
    std::unique_ptr<DriverStandin> m_driver;
    QString m_problem;
};
