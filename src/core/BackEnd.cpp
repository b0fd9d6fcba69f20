#include "BackEnd.h"

#include "AcMotorDebug.h"
#include "BoxModeCommand.h"
#include "CanMsgCnt.h"
#include "ConsoleKey.h"
#include "DeviceSeries.h"
#include "FileReveal.h"
#include "NodeAddress.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <exception>

char nodeAddr = '1';

namespace {

constexpr unsigned short kSoftVerRegister = 0xFFEE;
constexpr unsigned short kHwVerRegister = 0xFFED;
constexpr unsigned short kTypeRegister = 0xFFEC;
constexpr unsigned short kTypeRegisterCount = 16;

} // namespace

const BackEnd::Step BackEnd::kSteps[kBackEndStateCount] = {
    &BackEnd::stepIdle,          // 0 idle and dispatch
    &BackEnd::stepNone,          // 1 never started by the queue
    &BackEnd::stepIdentityPause, // 2 pause before the identity read
    &BackEnd::stepSoftVer,       // 3 software version
    &BackEnd::stepHwVer,         // 4 hardware version
    &BackEnd::stepType,          // 5 type text
    &BackEnd::stepAutoRead,      // 6 automatic read of one parameter
    &BackEnd::stepWriteStart,    // 7 start of a firmware write
    &BackEnd::stepBootWait,      // 8 entering the bootloader
    &BackEnd::stepTransfer,      // 9 Ymodem transfer
    &BackEnd::stepStop,          // 10 abort of the transfer
    &BackEnd::stepParaRead,      // 11 parameter read
    &BackEnd::stepParaWrite,     // 12 parameter write
    &BackEnd::stepAcMotor,       // 13 AC motor debug
};

BackEnd::BackEnd(QObject *parent)
    : QObject(parent)
{
    m_tickTimer = new QTimer();

    connect(&m_link, &Com2Can::canMsgRcved, this, &BackEnd::msgRcvProc);
    connect(&m_firmware, &FirmwareWriter::rebootControler, this, &BackEnd::rebootControler);
    connect(&m_firmware, &FirmwareWriter::wrFileProcessPcntSig, this, &BackEnd::wrFileProcessPcntSig);
    connect(&m_firmware, &FirmwareWriter::warningMessage, this, &BackEnd::warningMessage);
    connect(&m_firmware, &FirmwareWriter::stopWanted, this,
            [this] { enqueueState(static_cast<unsigned>(BackEndState::Abort)); });
    connect(&m_release, &ReleaseDownloader::warningMessage, this, &BackEnd::warningMessage);
    connect(&m_release, &ReleaseDownloader::noMatchingModelFound, this, &BackEnd::noMatchingModelFound);
    connect(&m_release, &ReleaseDownloader::multipleFilesFound, this, &BackEnd::multipleFilesFound);
    connect(&m_release, &ReleaseDownloader::fileDownloadFail, this, &BackEnd::fileDownloadFail);
    connect(&m_release, &ReleaseDownloader::fileSaved, this, &BackEnd::fileSaved);
    connect(&m_release, &ReleaseDownloader::firmwareFileChosen, this, &BackEnd::saveAppFilePath);
    connect(&m_release, &ReleaseDownloader::parameterFileChosen, this, &BackEnd::saveParaFilePath);
    connect(&m_para, &ParaExchange::paraReading, this, &BackEnd::paraReading);
    connect(&m_para, &ParaExchange::paraWrting, this, &BackEnd::paraWrting);
    connect(&m_para, &ParaExchange::userParaUpdate, this, &BackEnd::userParaUpdate);
    connect(&m_para, &ParaExchange::paraFileNoExit, this, &BackEnd::paraFileNoExit);
    connect(&m_para, &ParaExchange::inputInvalidSig, this, &BackEnd::inputInvalidSig);

    m_startTime = QDateTime::currentDateTime();
    runClock.start();

    connect(m_tickTimer, &QTimer::timeout, this, &BackEnd::timerUpdate);

    m_textTimer = new QTimer(this);
    m_textTimer->setInterval(kRcdTxtFlushMs);
    connect(m_textTimer, &QTimer::timeout, this, &BackEnd::flushRcdTxtTick);
    m_textTimer->start();

    listSerialPorts();

    // The paths stay as the user gave them (normally file URLs); only the existence test and the dialogs'
    // start folder use the local file.
    m_appFilePath = m_settings.value(QStringLiteral("appFilePath")).toString();
    const QString appFile = localPathOf(m_appFilePath);
    if (QFileInfo::exists(appFile))
        m_filePath = QStringLiteral("file:///") + QFileInfo(appFile).absolutePath();
    else
        m_appFilePath.clear();
    qDebug() << "qsFilePath:" << m_filePath;

    m_paraFilePath = m_settings.value(QStringLiteral("paraFilePath")).toString();
    const QString paraFile = localPathOf(m_paraFilePath);
    if (!QFileInfo::exists(paraFile))
        m_paraFilePath.clear();
    else if (m_filePath.isEmpty())
        m_filePath = QStringLiteral("file:///") + QFileInfo(paraFile).absolutePath();
    if (!m_paraFilePath.isEmpty())
        qDebug() << "paraFileLoad";

    openCanLog();
}

BackEnd::~BackEnd()
{
    delete m_tickTimer;
    m_tickTimer = nullptr;
    m_canLog.close();
    m_link.closeLink(linkKind);
    // Both adapters are released whatever the link kind; each does nothing unless it is open.
    m_link.controlCan().close();
    m_link.pcan().close();
}

QString BackEnd::localPathOf(const QString &fileUrl)
{
    if (fileUrl.startsWith(QLatin1String("file://")))
        return QUrl(fileUrl).toLocalFile();
    return fileUrl;
}

QString BackEnd::wrFileProcessPcnt() const
{
    return m_firmware.progressText();
}

QStringList BackEnd::deviceSeriesList() const
{
    return deviceSeriesNames;
}

// ---------------------------------------------------------------------------------------------------------
// Command queue and tick

void BackEnd::enqueueState(unsigned state)
{
    // A number outside the machine would stop it for good (the tick ignores states above 13).
    if (state >= kBackEndStateCount) {
        qDebug() << "enqueueState: no state" << state;
        return;
    }
    m_cmdQueue.append(state);
}

void BackEnd::takeState()
{
    if (m_cmdQueue.isEmpty()) {
        m_lastTaken = 1;
        return;
    }
    m_lastTaken = m_cmdQueue.takeFirst();
}

void BackEnd::pushRcvByte(unsigned char byte)
{
    m_rcvBytes.append(char(byte));
}

void BackEnd::timerUpdate()
{
    onSerialError();
    emit debugInfoSig();
    emit debugInfoSigA();
    m_link.receive();
    if (!m_portStatus || m_state >= kBackEndStateCount)
        return;
    const Step step = kSteps[m_state];
    (this->*step)();
}

void BackEnd::leaveTo(BackEndState next)
{
    m_state = static_cast<unsigned>(next);
    m_tickCount = 0;
}

void BackEnd::logEntry() const
{
    qDebug() << m_state << "en";
}

void BackEnd::logExit() const
{
    qDebug() << m_state << "out";
}

void BackEnd::stepIdle()
{
    if (m_tickCount == 0)
        logEntry();
    m_link.replyLen = 0;
    ++m_tickCount;
    if (m_acMotorDebug && m_acMotorDebug->enabled()) {
        leaveTo(BackEndState::AcMotor);
        return;
    }
    if (m_tickCount < kIdleTicks)
        return;
    m_tickCount = kIdleTicks;
    takeState();
    const unsigned taken = m_lastTaken;
    if (taken == 0 || taken == 1 || taken == static_cast<unsigned>(BackEndState::Abort))
        return;
    m_state = taken;
    m_tickCount = 0;
    m_lastTaken = 0;
}

void BackEnd::stepNone()
{
}

void BackEnd::stepIdentityPause()
{
    if (m_tickCount == 0) {
        m_link.replyLen = 0;
        logEntry();
    }
    ++m_tickCount;
    if (m_tickCount < kIdentityPauseTicks)
        return;
    logExit();
    leaveTo(BackEndState::SoftVer);
}

// States 3 to 5 send their request on entry and wait up to 30 ticks for a complete reply; without one the
// text keeps its value and the machine moves on.
void BackEnd::stepIdentity(void (BackEnd::*request)(char), void (BackEnd::*onReply)(), BackEndState next)
{
    if (m_tickCount == 0) {
        m_link.replyLen = 0;
        (this->*request)(nodeAddr);
        logEntry();
        ++m_tickCount;
        return;
    }
    if (m_link.replyComplete)
        (this->*onReply)();
    else if (++m_tickCount < kReplyTimeoutTicks)
        return;
    logExit();
    leaveTo(next);
}

void BackEnd::stepSoftVer()
{
    stepIdentity(&BackEnd::rqstSoftVer, &BackEnd::softVerReply, BackEndState::HwVer);
}

void BackEnd::stepHwVer()
{
    stepIdentity(&BackEnd::rqstHwVer, &BackEnd::hwVerReply, BackEndState::Type);
}

void BackEnd::stepType()
{
    stepIdentity(&BackEnd::rqstType, &BackEnd::typeReply, BackEndState::Idle);
}

// The version replies hold two registers whose four bytes are the four version characters.
QString BackEnd::versionText(const char *prefix)
{
    unsigned short regs[2] = {};
    m_link.modbus.values(regs, 2);
    const QString text = QString::fromLatin1(prefix) + QLatin1Char(char(regs[0] >> 8)) + QLatin1Char('.')
                         + QLatin1Char(char(regs[0] & 0xFF)) + QLatin1Char('.') + QLatin1Char(char(regs[1] >> 8))
                         + QLatin1Char('.') + QLatin1Char(char(regs[1] & 0xFF));
    qDebug() << text << "count:" << m_tickCount;
    return text;
}

void BackEnd::softVerReply()
{
    m_softVer = versionText("SW:");
    emit softVerSig();
}

void BackEnd::hwVerReply()
{
    m_hwVer = versionText("HW:");
    emit hwVerSig();
}

// The type reply is 32 bytes of text, high byte of each register first, ended by the first zero byte.
void BackEnd::typeReply()
{
    unsigned short regs[kTypeRegisterCount] = {};
    m_link.modbus.values(regs, kTypeRegisterCount);
    QByteArray bytes;
    for (unsigned short reg : regs) {
        bytes.append(char(reg >> 8));
        bytes.append(char(reg & 0xFF));
    }
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    m_type = QString::fromLocal8Bit(bytes);
    qDebug() << m_type << "count:" << m_tickCount;
    emit typeSig();
}

void BackEnd::stepWriteStart()
{
    logEntry();
    enqueueState(static_cast<unsigned>(BackEndState::BootWait));
    logExit();
    leaveTo(BackEndState::Idle);
}

// States 8 and 9 honour a queued stop and drop every other queued value.
bool BackEnd::stopTaken()
{
    takeState();
    return m_lastTaken == static_cast<unsigned>(BackEndState::Abort);
}

void BackEnd::stepBootWait()
{
    ++m_tickCount;
    if (m_tickCount == 1) {
        logEntry();
    } else if (m_tickCount == 2 && m_type == QLatin1String("TYPE")) {
        // No type was read: the controller gets the hardware-version read in place of the first request.
        rqstHwVer(nodeAddr);
    }
    const FirmwareWriter::BootWait wait = m_firmware.bootWaitTick(m_tickCount, m_type != QLatin1String("TYPE"));
    if (wait == FirmwareWriter::BootWait::TimedOut) {
        leaveTo(BackEndState::Abort);
        return;
    }
    if (m_tickCount < 4)
        return;
    // A stop taken in the same tick wins over the bootloader's "C".
    if (stopTaken()) {
        logExit();
        leaveTo(BackEndState::Abort);
    } else if (wait == FirmwareWriter::BootWait::Ready) {
        m_state = static_cast<unsigned>(BackEndState::Ymodem);
        m_tickCount = -FirmwareWriter::kTransferDelayTicks;
    }
}

void BackEnd::stepTransfer()
{
    if (m_tickCount < 0) {
        ++m_tickCount;
        return;
    }
    if (m_tickCount == 0) {
        logEntry();
        m_firmware.startYmodem(m_ymodemBlockSize);
        emit writingFileSig();
        m_tickCount = 1;
        return;
    }
    m_tickCount = 2;
    m_firmware.transferTick();
    if (stopTaken()) {
        logExit();
        leaveTo(BackEndState::Abort);
    }
}

// Five 0x18 bytes end whatever the bootloader was doing; then ten quiet ticks back to idle.
void BackEnd::stepStop()
{
    if (m_tickCount == 0) {
        m_firmware.stopTransfer();
        logEntry();
    }
    if (++m_tickCount < FirmwareWriter::kStopTicks)
        return;
    logExit();
    leaveTo(BackEndState::Idle);
}

void BackEnd::stepAcMotor()
{
    if (m_tickCount == 0)
        logEntry();
    if (!m_acMotorDebug || !m_acMotorDebug->enabled()) {
        // Back to idle with the counter at 1, so idle skips its entry line; one last debug step still runs.
        m_state = static_cast<unsigned>(BackEndState::Idle);
        m_tickCount = 1;
    } else {
        ++m_tickCount;
    }
    if (m_acMotorDebug)
        m_acMotorDebug->timerTick();
}

void BackEnd::stepAutoRead()
{
    if (m_para.autoReadStep(m_tickCount))
        leaveTo(m_para.autoReadOn() ? BackEndState::AutoRead : BackEndState::Idle);
}

void BackEnd::stepParaRead()
{
    if (m_para.readStep(m_tickCount))
        leaveTo(BackEndState::Idle);
}

void BackEnd::stepParaWrite()
{
    if (m_para.writeStep(m_tickCount))
        leaveTo(BackEndState::Idle);
}

void BackEnd::notBuilt(const char *what) const
{
    qDebug() << what << "is not available in this build";
}

// ---------------------------------------------------------------------------------------------------------
// Identity and requests

void BackEnd::sendRead(unsigned short address, unsigned short count, char node)
{
    if (!m_portStatus)
        return;
    CModBus1 &modbus = m_link.modbus;
    try {
        modbus.setAddress(address, static_cast<uint32_t>(stationOf(node)));
        modbus.setFunction(3);
        modbus.setCount(count);
        modbus.pack();
    } catch (const std::exception &error) {
        // A station the codec refuses must never take the tick down with it.
        qDebug() << "request not sent:" << QString::fromUtf8(error.what());
        return;
    }
    m_link.transmit(modbus.frame(), int(modbus.frameLength()));
}

void BackEnd::rqstSoftVer(char node)
{
    sendRead(kSoftVerRegister, 2, node);
}

void BackEnd::rqstHwVer(char node)
{
    sendRead(kHwVerRegister, 2, node);
}

void BackEnd::rqstType(char node)
{
    sendRead(kTypeRegister, kTypeRegisterCount, node);
}

void BackEnd::setNodeAddr(QString text)
{
    const QByteArray latin1 = text.toLatin1();
    const char c = latin1.isEmpty() ? '\0' : latin1.at(0);
    if (!isUsableNodeAddr(c)) {
        qDebug() << "setNodeAddr: no station for" << text << ", node address stays" << QLatin1Char(nodeAddr);
        return;
    }
    nodeAddr = c;
}

void BackEnd::resetIdentityTexts()
{
    m_softVer = QStringLiteral("SWver");
    emit softVerSig();
    m_hwVer = QStringLiteral("HWver");
    emit hwVerSig();
    m_type = QStringLiteral("TYPE");
    emit typeSig();
}

void BackEnd::getDevInfo()
{
    resetIdentityTexts();
    enqueueState(static_cast<unsigned>(BackEndState::SoftVer));
}

void BackEnd::selectDeviceSeries(int index)
{
    if (index < 0 || index >= kDeviceSeriesCount) {
        qDebug() << "selectDeviceSeries: no series" << index << ", keeping" << currentDeviceSeries;
        return;
    }
    currentDeviceSeries = index;
    qDebug() << "currentDeviceSeriesIndex:" << index;
}

// ---------------------------------------------------------------------------------------------------------
// What the link delivers

bool BackEnd::consoleTextWanted() const
{
    return m_state == 0 || (m_state >= 7 && m_state <= 10);
}

void BackEnd::feedRcvBytes(const unsigned char *bytes, int length)
{
    // Checked once per chunk, so the queue may pass the limit by one chunk but never grows without bound.
    if (m_rcvBytes.size() <= kRcvByteQueueLimit && length > 0)
        m_rcvBytes.append(reinterpret_cast<const char *>(bytes), length);
}

void BackEnd::msgRcvProc()
{
    if (isCanLink(linkKind))
        msgRcvCan(m_link.currentMsg());
    else if (linkKind == LinkPort1 || linkKind == LinkBlue || linkKind == LinkPort2)
        msgRcvRaw();
}

void BackEnd::msgRcvRaw()
{
    const QByteArray chunk(reinterpret_cast<const char *>(m_link.lastChunk), m_link.lastChunkLen);
    if (consoleTextWanted())
        appendRcdTxt(chunk);
    feedRcvBytes(m_link.lastChunk, m_link.lastChunkLen);
}

void BackEnd::msgRcvCan(const CanMsg &msg)
{
    lastCanMsgText.timeMs = runClockMs();
    emit canMsgCntRcved();
    writeCanLogLine();

    if (msg.extended || msg.remote)
        return;

    const DeviceSeries &series = deviceSeriesTable[currentDeviceSeries];
    const auto byteAt = [&msg](int index) { return int(msg.data[index & 7]); };
    if (int(msg.id) == series.stateId) {
        m_stateCode = byteAt(series.stateByte);
        emit stateCodeSig();
    }
    if (int(msg.id) == series.warnId) {
        m_warnCode = byteAt(series.warnByte);
        emit warnCodeSig();
    }
    if (int(msg.id) == series.errId) {
        m_errCode = byteAt(series.errByte);
        emit errCodeSig();
    }

    if (msg.id != Com2Can::kReplyId)
        return;
    const int length = qMin<int>(msg.length, 8);
    if (consoleTextWanted())
        m_console.appendReplyBytes(msg.data, length);
    feedRcvBytes(msg.data, length);
}

void BackEnd::appendRcdTxt(const QByteArray &bytes)
{
    m_console.appendBytes(bytes);
}

void BackEnd::flushRcdTxtTick()
{
    if (m_console.takeChanged())
        emit qsRcdTxtSig();
}

void BackEnd::qsRcdTxtRdClear()
{
    m_console.clear();
    emit qsRcdTxtSig();
}

void BackEnd::fctKeyPress(int key)
{
    const int byte = ConsoleKey::byteFor(key);
    if (byte < 0)
        return;
    const unsigned char one = static_cast<unsigned char>(byte);
    m_link.transmit(&one, 1);
}

// ---------------------------------------------------------------------------------------------------------
// CAN log

void BackEnd::openCanLog()
{
    m_canLog.open();
}

void BackEnd::writeCanLogLine()
{
    m_canLog.write(m_link.currentMsg(), runClockMs());
}

void BackEnd::openAscLogDir()
{
    m_canLog.close();
    // The file manager gets the whole path: the log's name alone is relative to our working directory.
    const QString path = QFileInfo(m_canLog.fileName()).absoluteFilePath();
    qDebug() << "openAscLogDir filePath:" << QDir::toNativeSeparators(path);
    FileReveal::reveal(path);
    openCanLog();
}

// ---------------------------------------------------------------------------------------------------------
// Links

void BackEnd::startTick()
{
    m_tickTimer->start(kTickMs);
}

void BackEnd::stopTick()
{
    m_tickTimer->stop();
}

void BackEnd::markLinkOpened()
{
    startTick();
    m_state = 0;
    m_tickCount = 0;
    resetIdentityTexts();
    m_console.clear();
    emit qsRcdTxtSig();
}

void BackEnd::resetDevInfo()
{
    m_portStatus = true;
    markLinkOpened();
}

void BackEnd::closeSerial()
{
    // Whatever link is open goes down, so a serial open pressed over an open adapter does not leave the
    // adapter running behind a link kind of 0.
    m_link.closeLink(linkKind);
    m_link.serialPort.close();
    m_portStatus = false;
    linkKind = LinkNone;
    m_debugDevice = tr("");
    qDebug() << "close Port";
    stopTick();
}

void BackEnd::openSerial(int kind, const QString &name, int bd, const char *deviceText)
{
    m_ymodemBlockSize = 1024;
    m_portName = name;
    if (m_portStatus) {
        closeSerial();
        emit portStatusChanged();
        return;
    }

    LinkSettings settings;
    settings.portName = name.section(QLatin1Char(':'), 0, 0);
    settings.baudRate = bd;
    if (m_link.openLink(kind, settings)) {
        m_portStatus = true;
        linkKind = kind;
        m_debugDevice = tr(deviceText);
        qDebug() << settings.portName << m_link.serialPort.baudRate() << m_link.serialPort.dataBits();
        m_link.serialPort.clear();
        if (kind == LinkPort1) {
            m_link.writeRaw(transparentModeCommand());
            qDebug() << "设置为灰匣模式";
        } else if (kind == LinkPort) {
            m_link.writeRaw(framedModeCommand());
            qDebug() << "设置为若比特模式";
        }
        markLinkOpened();
    } else {
        m_portStatus = false;
        linkKind = LinkNone;
        m_debugDevice = tr("");
        qDebug() << "open Port fail";
        stopTick();
    }
    emit portStatusChanged();
}

void BackEnd::openPort1(QString name, int bd)
{
    openSerial(LinkPort1, name, bd, QT_TR_NOOP("柯万CAN盒"));
}

void BackEnd::openPort(QString name, int bd)
{
    openSerial(LinkPort, name, bd, QT_TR_NOOP("柯万蓝牙CAN盒"));
}

void BackEnd::openPort2(QString name, int bd)
{
    openSerial(LinkPort2, name, bd, QT_TR_NOOP("灰匣"));
}

void BackEnd::openPort3(QString name, int bd)
{
    openSerial(LinkPort3, name, bd, QT_TR_NOOP("若比特CAN盒"));
}

void BackEnd::openPortBlue(QString address)
{
    m_link.bleAddress = address;
    m_ymodemBlockSize = 128;  // bytes per Ymodem block; longer writes are too much for the box's buffer
    if (m_portStatus) {
        closePortBlue(address);
        return;
    }
    LinkSettings settings;
    settings.address = address;
    linkKind = LinkBlue;
    m_debugDevice = tr("柯万蓝牙CAN盒(蓝牙模式)");
    m_link.openLink(LinkBlue, settings);
    // portStatus stays clear: the tick's link check sets it once the box is ready.
    markLinkOpened();
}

void BackEnd::closePortBlue(QString address)
{
    Q_UNUSED(address);
    // Abandons a connection under way as well; a link of another kind open behind it goes down too.
    if (linkKind != LinkBlue)
        m_link.closeLink(linkKind);
    m_link.closeLink(LinkBlue);
    markLinkClosed();
    emit portStatusChanged();
}

void BackEnd::markLinkClosed()
{
    m_portStatus = false;
    linkKind = LinkNone;
    m_debugDevice = tr("");
    stopTick();
}

// The adapters' slots are toggles: with a link open they close it, else they open their adapter.
void BackEnd::openAdapter(int kind, const LinkSettings &settings, const char *deviceText)
{
    m_ymodemBlockSize = 1024;
    // With a link open, the link that is open closes, whatever channel or device type the page shows now.
    // Otherwise a Bluetooth LE connection still under way is given up, not left to finish behind this link.
    const bool wasOpen = m_portStatus;
    if (wasOpen || linkKind != kind)
        m_link.closeLink(linkKind);
    if (!wasOpen && m_link.openLink(kind, settings)) {
        m_portStatus = true;
        linkKind = kind;
        m_debugDevice = tr(deviceText);
        markLinkOpened();
    } else {
        markLinkClosed();
    }
    emit portStatusChanged();
}

void BackEnd::openZLGcan(int deviceID, int bd)
{
    m_link.zlgDeviceIndex = deviceID;
    m_link.canBitRate = bd;
    LinkSettings settings;
    settings.deviceIndex = deviceID;
    settings.canBitRate = bd;
    openAdapter(LinkZlgCan, settings, QT_TR_NOOP("泓岳CAN盒"));
}

void BackEnd::openPcan(int bd, int ch)
{
    m_pcanChannelIndex = ch;
    m_link.canBitRate = bd;
    m_link.pcanChannel = ch;
    LinkSettings settings;
    settings.canBitRate = bd;
    settings.channel = ch;
    openAdapter(LinkPcan, settings, QT_TR_NOOP("PCAN-USB"));
}

void BackEnd::reLink()
{
    const int kind = linkKind;
    if (kind == LinkBlue && !m_portStatus) {
        // As openPortBlue: the link counts as open only once the box is ready again.
        m_link.reopenLink(kind);
        markLinkOpened();
    } else if (m_link.transportFor(kind)) {
        if (m_portStatus) {
            m_link.closeLink(kind);
            stopTick();
            m_portStatus = false;
        } else if (m_link.reopenLink(kind)) {
            resetDevInfo();
        } else {
            stopTick();
            m_portStatus = false;
        }
    }
    emit portStatusChanged();
}

// Link kind 3 follows the box's readiness: open at the first ready tick, closed at the first tick after.
bool BackEnd::checkBluetoothReady()
{
    LinkTransport *box = m_link.activeTransport();
    const bool ready = box && box->isOpen();
    if (m_portStatus && !ready) {
        if (box)
            box->close();
        markLinkClosed();
        emit portStatusChanged();
        emit portDisconnected();
        qDebug() << "bluetooth stoped";
        return true;
    }
    if (!m_portStatus && ready) {
        m_portStatus = true;
        emit portStatusChanged();
        resetIdentityTexts();
        m_console.clear();
        emit qsRcdTxtSig();
        qDebug() << "bluetooth started";
    }
    return false;
}

bool BackEnd::onSerialError()
{
    if (linkKind == LinkBlue)
        return checkBluetoothReady();
    if (!isSerialLink(linkKind))
        return false;
    LinkTransport *transport = m_link.activeTransport();
    if (!transport || !transport->hasError())
        return false;
    const QString error = transport->errorString();
    qDebug() << "myPortErr:" << error;
    m_portStatus = false;
    const int kind = linkKind;
    linkKind = LinkNone;
    m_debugDevice = tr("");
    qDebug() << "Port Err, Closed Auto, Err:" << error;
    stopTick();
    m_link.closeLink(kind);
    transport->clearError();
    emit portStatusChanged();
    emit portDisconnected();
    return true;
}

void BackEnd::refleshPort()
{
    listSerialPorts();
    emit portNameRefleshSignal();
}

// One entry "name:description" per serial port present now, each logged.
void BackEnd::listSerialPorts()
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

void BackEnd::setPortBaudrate(int baud)
{
    m_link.setBaudRate(baud);
    qDebug() << "baud : " << baud;
}

// ---------------------------------------------------------------------------------------------------------
// Work that later builds fill in: firmware writing, parameters, release download.

void BackEnd::writeFile(QString fileUrl)
{
    const QString path = localPathOf(fileUrl);
    qDebug() << "writeFile:" << path;
    if (!QFileInfo(path).isFile()) {
        emit fileNoExit();
        return;
    }
    m_firmware.setImage(path);
    emit confirmWriteFileSig();
    m_firmware.resetPercent();
}

void BackEnd::stopWriteFile()
{
    enqueueState(static_cast<unsigned>(BackEndState::Abort));
    m_firmware.markStopRequested();
}

void BackEnd::writeFileConfirmed1()
{
    enqueueState(static_cast<unsigned>(BackEndState::IdentityPause));
    enqueueState(static_cast<unsigned>(BackEndState::WriteStart));
}

void BackEnd::writeFileConfirmed2()
{
    enqueueState(static_cast<unsigned>(BackEndState::BootWait));
}

void BackEnd::paraRead()
{
    if (m_para.prepareRead())
        enqueueState(unsigned(BackEndState::ParaRead));
}

void BackEnd::stopPara()
{
    m_state = 0;
    m_tickCount = 0;
    // An exchange the user cancelled must not start later by itself: a queued write would change the
    // controller unasked.
    m_cmdQueue.removeAll(unsigned(BackEndState::ParaRead));
    m_cmdQueue.removeAll(unsigned(BackEndState::ParaWrite));
}

void BackEnd::autoRead(bool on, QString paraNo)
{
    if (m_para.setAutoRead(on, paraNo))
        enqueueState(unsigned(BackEndState::AutoRead));
}

void BackEnd::table2Ctrler()
{
    if (m_para.prepareTableWrite())
        enqueueState(unsigned(BackEndState::ParaWrite));
}

bool BackEnd::paraFile2Ctrler()
{
    if (!m_para.prepareFileWrite(m_paraFilePath))
        return false;
    enqueueState(unsigned(BackEndState::ParaWrite));
    return true;
}

void BackEnd::saveAppFilePath(QString fileUrl)
{
    qDebug() << "saveAppFilePath fileUrl:" << fileUrl;
    m_appFilePath = fileUrl;
    emit appFilePathSig();
    m_settings.setValue(QStringLiteral("appFilePath"), fileUrl);
    m_settings.sync();
    rememberFolderOf(fileUrl);
    qDebug() << "saveAppFilePath:" << m_settings.value(QStringLiteral("appFilePath")).toString() << m_settings.status();
}

void BackEnd::saveParaFilePath(QString fileUrl)
{
    m_paraFilePath = fileUrl;
    emit paraFilePathSig();
    m_settings.setValue(QStringLiteral("paraFilePath"), fileUrl);
    m_settings.sync();
    rememberFolderOf(fileUrl);
}

// The file dialogs open next in the folder of the last chosen file; a file that does not exist changes nothing.
void BackEnd::rememberFolderOf(const QString &fileUrl)
{
    const QString local = localPathOf(fileUrl);
    if (!QFileInfo::exists(local))
        return;
    m_filePath = QStringLiteral("file:///") + QFileInfo(local).absolutePath();
    emit filePathSig();
}

void BackEnd::downloadAllFile(QString version)
{
    m_release.downloadAllFile(version);
}

void BackEnd::downloadFile(QString productModel)
{
    m_release.downloadFile(productModel);
}

void BackEnd::downloadAndSaveFile(QString url, QString fileType)
{
    m_release.downloadAndSaveFile(url, fileType);
}
