#include "LinkSwitch.h"

#include "BoxModeCommand.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSerialPortInfo>

namespace {

// What the page shows of the open link. Translated in BackEnd's context, where the pages' other texts are.
QString deviceText(int kind)
{
    const char *text = "";
    switch (kind) {
    case LinkPort1: text = QT_TRANSLATE_NOOP("BackEnd", "柯万CAN盒"); break;
    case LinkPort: text = QT_TRANSLATE_NOOP("BackEnd", "柯万蓝牙CAN盒"); break;
    case LinkBlue: text = QT_TRANSLATE_NOOP("BackEnd", "柯万蓝牙CAN盒(蓝牙模式)"); break;
    case LinkPort2: text = QT_TRANSLATE_NOOP("BackEnd", "灰匣"); break;
    case LinkPort3: text = QT_TRANSLATE_NOOP("BackEnd", "若比特CAN盒"); break;
    case LinkZlgCan: text = QT_TRANSLATE_NOOP("BackEnd", "泓岳CAN盒"); break;
    case LinkPcan: text = QT_TRANSLATE_NOOP("BackEnd", "PCAN-USB"); break;
    default: break;
    }
    return QCoreApplication::translate("BackEnd", text);
}

} // namespace

LinkSwitch::LinkSwitch(Com2Can &link, QObject *parent) : QObject(parent), m_link(link)
{
}

void LinkSwitch::markOpened()
{
    m_open = true;
    emit linkOpened();
}

void LinkSwitch::markClosed()
{
    m_open = false;
    linkKind = LinkNone;
    m_debugDevice.clear();
    emit linkClosed();
}

void LinkSwitch::closeSerial()
{
    // Whatever link is open goes down, so a serial open pressed over an open adapter does not leave the
    // adapter running behind a link kind of 0.
    m_link.closeLink(linkKind);
    m_link.serialPort.close();
    qDebug() << "close Port";
    markClosed();
}

void LinkSwitch::openSerial(int kind, const QString &name, int baud)
{
    m_ymodemBlockSize = kBlockBytes;
    m_portName = name;
    if (m_open) {
        closeSerial();
        emit portStatusChanged();
        return;
    }

    LinkSettings settings;
    settings.portName = name.section(QLatin1Char(':'), 0, 0);
    settings.baudRate = baud;
    if (m_link.openLink(kind, settings)) {
        m_open = true;
        linkKind = kind;
        m_debugDevice = deviceText(kind);
        qDebug() << settings.portName << m_link.serialPort.baudRate() << m_link.serialPort.dataBits();
        m_link.serialPort.clear();
        if (kind == LinkPort1) {
            m_link.writeRaw(transparentModeCommand());
            qDebug() << "设置为灰匣模式";
        } else if (kind == LinkPort) {
            m_link.writeRaw(framedModeCommand());
            qDebug() << "设置为若比特模式";
        }
        emit linkOpened();
    } else {
        qDebug() << "open Port fail";
        markClosed();
    }
    emit portStatusChanged();
}

void LinkSwitch::openBlue(const QString &address)
{
    m_link.bleAddress = address;
    m_ymodemBlockSize = kBleBlockBytes;
    if (m_open) {
        closeBlue();
        return;
    }
    LinkSettings settings;
    settings.address = address;
    linkKind = LinkBlue;
    m_debugDevice = deviceText(LinkBlue);
    m_link.openLink(LinkBlue, settings);
    // The link stays closed: the tick's check opens it once the box is ready.
    emit linkOpened();
}

void LinkSwitch::closeBlue()
{
    // Abandons a connection under way as well; a link of another kind open behind it goes down too.
    if (linkKind != LinkBlue)
        m_link.closeLink(linkKind);
    m_link.closeLink(LinkBlue);
    markClosed();
    emit portStatusChanged();
}

// With a link open, the link that is open closes, whatever channel or device type the page shows now.
// Otherwise a Bluetooth LE connection still under way is given up, not left to finish behind this link.
void LinkSwitch::openAdapter(int kind, const LinkSettings &settings)
{
    m_ymodemBlockSize = kBlockBytes;
    const bool wasOpen = m_open;
    if (wasOpen || linkKind != kind)
        m_link.closeLink(linkKind);
    if (!wasOpen && m_link.openLink(kind, settings)) {
        linkKind = kind;
        m_debugDevice = deviceText(kind);
        markOpened();
    } else {
        markClosed();
    }
    emit portStatusChanged();
}

void LinkSwitch::openControlCan(int deviceIndex, int bitRate)
{
    m_link.zlgDeviceIndex = deviceIndex;
    m_link.canBitRate = bitRate;
    LinkSettings settings;
    settings.deviceIndex = deviceIndex;
    settings.canBitRate = bitRate;
    openAdapter(LinkZlgCan, settings);
}

void LinkSwitch::openPcan(int bitRate, int channel)
{
    m_link.canBitRate = bitRate;
    m_link.pcanChannel = channel;
    LinkSettings settings;
    settings.canBitRate = bitRate;
    settings.channel = channel;
    openAdapter(LinkPcan, settings);
}

void LinkSwitch::reLink()
{
    const int kind = linkKind;
    if (kind == LinkBlue && !m_open) {
        // As openBlue: the link counts as open only once the box is ready again.
        m_link.reopenLink(kind);
        emit linkOpened();
    } else if (m_link.transportFor(kind)) {
        // The kind and what the page shows stay, ready for the next re-link.
        if (m_open) {
            m_link.closeLink(kind);
            m_open = false;
            emit linkClosed();
        } else if (m_link.reopenLink(kind)) {
            markOpened();
        } else {
            m_open = false;
            emit linkClosed();
        }
    }
    emit portStatusChanged();
}

// Link kind 3 follows the box's readiness: open at the first ready tick, closed at the first tick after.
bool LinkSwitch::checkBluetoothReady()
{
    LinkTransport *box = m_link.activeTransport();
    const bool ready = box && box->isOpen();
    if (m_open && !ready) {
        if (box)
            box->close();
        markClosed();
        emit portStatusChanged();
        emit portDisconnected();
        // The device handler logged why just before (a disconnect, or a connection that failed).
        qDebug() << "bluetooth stoped: the box is no longer connected";
        return true;
    }
    if (!m_open && ready) {
        m_open = true;
        emit portStatusChanged();
        emit boxReady();
        qDebug() << "bluetooth started";
    }
    return false;
}

// A serial port's error, an adapter whose driver has said for a while that the adapter is gone, or a link
// that closed without a word: the link closes and the user is told, whatever the link kind. Every close the
// user did not ask for comes this way (or, on Bluetooth LE, through checkBluetoothReady), with its cause in
// the log.
bool LinkSwitch::checkLink()
{
    if (linkKind == LinkBlue)
        return checkBluetoothReady();
    if (!m_open)
        return false;
    LinkTransport *transport = m_link.activeTransport();
    if (!transport || (!transport->hasError() && transport->isOpen()))
        return false;
    const QString error = transport->hasError() ? transport->errorString() : QStringLiteral("link closed by itself");
    qDebug() << "myPortErr:" << error;
    const int kind = linkKind;
    qDebug() << "Port Err, Closed Auto, Err:" << error;
    markClosed();
    m_link.closeLink(kind);
    transport->clearError();
    emit portStatusChanged();
    emit portDisconnected();
    return true;
}

void LinkSwitch::closeAll()
{
    m_link.closeLink(linkKind);
    m_link.controlCan().close();
    m_link.pcan().close();
}

void LinkSwitch::listSerialPorts()
{
    m_portNameList.clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        qDebug() << "Name : " << info.portName();
        qDebug() << "Description : " << info.description();
        qDebug() << "Manufacturer: " << info.manufacturer();
        qDebug() << "Serial Number: " << info.serialNumber();
        qDebug() << "System Location: " << info.systemLocation();
        m_portNameList.append(info.portName() + QLatin1Char(':') + info.description());
    }
}

void LinkSwitch::setBaudRate(int baud)
{
    m_link.setBaudRate(baud);
    qDebug() << "baud : " << baud;
}
