#include "PagesLiveRig.h"

#include "BackEnd.h"
#include "BackEndTicks.h"
#include "ControllerFiles.h"
#include "DeviceFinder.h"
#include "DriverStandin.h"
#include "FakeGattClient.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Upper bound for tickUntilCommandWrites, so a write that never comes gives -1 after 600 ticks
// instead of hanging.
constexpr int kMaxTicks = 600;  // a read and write cycle of the motor exchange takes well under 100 ticks
// The service UUID that boxBecomesReady runs the fake GATT client up to.
const QBluetoothUuid kBoxService(QStringLiteral("0000ffe0-0000-1000-8000-00805f9b34fb"));

} // namespace

PagesLiveRig::PagesLiveRig(BackEnd &backEnd, DeviceFinder &finder, FakeGattClient &gatt, QObject *parent)
    : QObject(parent), m_backEnd(backEnd), m_finder(finder), m_gatt(gatt)
{
}

PagesLiveRig::~PagesLiveRig()
{
    stop();
}

QString PagesLiveRig::startCable()
{
    if (!m_cable.start()) {
        m_problem = m_cable.errorText();
        return QString();
    }
    return m_cable.pathA();
}

QString PagesLiveRig::startPeer()
{
    const QString path = startCable();
    if (path.isEmpty())
        return path;
    // The cable's B end is opened read-only here, and the A end is returned.
    m_peer.setPortName(m_cable.pathB());
    if (!m_peer.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("peer: ") + m_peer.errorString();
        return QString();
    }
    return path;
}

QString PagesLiveRig::peerReceived(int waitMs)
{
    // Waits on the ports themselves, never the event loop, so no timer of the back end fires meanwhile.
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    while (m_peer.isOpen()) {
        if (m_backEnd.link().serialPort.isOpen())
            m_backEnd.link().serialPort.flush();
        const qint64 leftMs = waitMs - clock.elapsed();
        // Each wait lasts at most 50 ms. A round with no data ends the loop once bytes have
        // arrived or the time is up, so the result is everything read up to the first quiet round
        // after data starts.
        if (leftMs <= 0 || !m_peer.waitForReadyRead(int(qMin<qint64>(leftMs, 50))))
            if (!bytes.isEmpty() || leftMs <= 0)
                break;
        bytes += m_peer.readAll();
    }
    // Returns the bytes as hex with two lowercase digits each; for example, bytes 0x01 0x03 give
    // "0103".
    return QString::fromLatin1(bytes.toHex());
}

QString PagesLiveRig::startController(const QStringList &presets)
{
    const QString path = startCable();
    if (path.isEmpty())
        return path;
    QStringList args{QStringLiteral("--port"), m_cable.pathB(), QStringLiteral("--slave"), QStringLiteral("1"),
                     QStringLiteral("--log"), m_dir.filePath(QStringLiteral("controller.log")),
                     QStringLiteral("--log-frames"), QStringLiteral("--max-seconds"), QStringLiteral("60")};
    // Each preset becomes its own --reg argument for the controller process.
    for (const QString &preset : presets)
        args << QStringLiteral("--reg") << preset;
    if (!m_controller.start(PeerProcess::modbusControllerPath(), args)) {
        m_problem = QStringLiteral("controller: ") + m_controller.output();
        return QString();
    }
    return path;
}

QStringList PagesLiveRig::controllerCommandWrites() const
{
    QStringList writes;
    bool commandWrite = false;
    for (const QString &line : ControllerFiles::lines(m_dir.filePath(QStringLiteral("controller.log")))) {
        // Each "req " line decides whether the frame lines after it belong to a function 16 write
        // of 18 registers at 0x03E8, and the text of those lines after "frame " is collected.
        if (line.startsWith(QLatin1String("req ")))
            commandWrite = line.contains(QLatin1String("fn=16 addr=0x03E8 count=18"));
        else if (commandWrite && line.startsWith(QLatin1String("frame ")))
            writes << line.mid(6);
    }
    return writes;
}

int PagesLiveRig::serialBaud() const
{
    return m_backEnd.link().serialPort.baudRate();
}

void PagesLiveRig::tick(int n)
{
    for (int i = 0; i < n; ++i)
        serialTick(m_backEnd, BackEnd::kTickMs);
}

int PagesLiveRig::tickUntilCommandWrites(int writes)
{
    for (int i = 0; i < kMaxTicks; ++i) {
        tick(1);
        // Returns the number of ticks taken; for example, it returns 3 when the wanted count is
        // reached after the third tick.
        if (controllerCommandWrites().size() >= writes)
            return i + 1;
    }
    return -1;
}

void PagesLiveRig::discoverBox(const QString &name, const QString &address)
{
    QBluetoothDeviceInfo info(QBluetoothAddress(address), name, 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    auto *agent = m_finder.findChild<QBluetoothDeviceDiscoveryAgent *>();
    // Emitting the finder's own agent signals plays a scan that found this one low-energy device
    // and then ended.
    emit agent->deviceDiscovered(info);
    emit agent->finished();
}

QStringList PagesLiveRig::gattCalls() const
{
    return m_gatt.calls;
}

void PagesLiveRig::boxBecomesReady()
{
    m_gatt.runToReady(kBoxService);
    m_gatt.confirmDescriptorWrites();
}

void PagesLiveRig::boxDrops()
{
    m_gatt.dropConnection();
}

void PagesLiveRig::useStandinAdapters(const QString &line)
{
    m_driver = std::make_unique<DriverStandin>();
    m_driver->setScript({QStringLiteral("bridge ") + line});
    DriverStandin::use(m_backEnd.link().pcan(), DriverStandin::Library::Pcan);
    DriverStandin::use(m_backEnd.link().controlCan(), DriverStandin::Library::ControlCan);
}

void PagesLiveRig::setAdapterAnswers(const QString &value)
{
    // Without a prior useStandinAdapters there is no driver, and the call does nothing.
    if (m_driver)
        m_driver->setEveryCallAnswers(value);
}

void PagesLiveRig::adapterTick(int n)
{
    for (int i = 0; i < n; ++i) {
        // Unlike tick, this waits a real tick period and calls timerUpdate directly instead of
        // serialTick.
        QThread::msleep(BackEnd::kTickMs);
        m_backEnd.timerUpdate();
    }
}

void PagesLiveRig::stop()
{
    // Each opening slot closes the link while one is open.
    if (m_backEnd.portStatus())
        m_backEnd.openPort2(QString(), 115200);
    m_driver.reset();
    m_backEnd.closePortBlue(QString());
    m_peer.close();
    m_controller.stop();
    m_cable.kill();
}
