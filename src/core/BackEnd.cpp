#include "BackEnd.h"

#include "AcMotorDebug.h"
#include "CanMsgCnt.h"
#include "ConsoleKey.h"
#include "DeviceSeries.h"
#include "FileReveal.h"
#include "NodeAddress.h"
#include "ParaTemplate.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

char nodeAddr = '1';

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
    connect(&m_link, &Com2Can::bytesWaiting, this, &BackEnd::answerBytesWaiting);
    connect(&m_links, &LinkSwitch::portStatusChanged, this, &BackEnd::portStatusChanged);
    // A lost link loses the controller too: its texts go back to the placeholders before the user is told.
    connect(&m_links, &LinkSwitch::portDisconnected, this, [this] { m_identity.reset(); });
    connect(&m_links, &LinkSwitch::portDisconnected, this, &BackEnd::portDisconnected);
    connect(&m_links, &LinkSwitch::linkOpened, this, &BackEnd::startOver);
    connect(&m_links, &LinkSwitch::linkClosed, m_tickTimer, &QTimer::stop);
    // What ends with the link: a pending motor start, a confirmed firmware write that has not reached its
    // bootloader step (told: it never starts by itself on a later link), and a parameter read or write under
    // way; other queued states wait for the next open. A firmware write under way ends in the firmware writer.
    connect(&m_links, &LinkSwitch::linkClosed, this, [this] {
        if (m_acMotorDebug)
            m_acMotorDebug->linkClosed();
        if (writeWaiting())
            m_waitingWrite.end(tr("通讯中断，固件未写入\nlink closed: the firmware was not written"));
        if (state() == BackEndState::ParaWrite)
            m_para.endWrite(ParaExchange::WriteEnd::LinkClosed);
        else if (state() == BackEndState::ParaRead)
            m_para.endReadOnLinkClosed();
    });
    connect(&m_links, &LinkSwitch::linkClosed, &m_firmware, &FirmwareWriter::linkLost);
    connect(&m_links, &LinkSwitch::boxReady, this, [this] {
        m_identity.reset();
        clearConsole();
    });
    connect(&m_identity, &IdentityReader::softVerChanged, this, &BackEnd::softVerSig);
    connect(&m_identity, &IdentityReader::hwVerChanged, this, &BackEnd::hwVerSig);
    connect(&m_identity, &IdentityReader::typeChanged, this, &BackEnd::typeSig);
    connect(&m_files, &RecentFiles::appFilePathChanged, this, &BackEnd::appFilePathSig);
    connect(&m_files, &RecentFiles::paraFilePathChanged, this, &BackEnd::paraFilePathSig);
    connect(&m_files, &RecentFiles::filePathChanged, this, &BackEnd::filePathSig);
    connect(&m_firmware, &FirmwareWriter::rebootControler, this, &BackEnd::rebootControler);
    connect(&m_firmware, &FirmwareWriter::wrFileProcessPcntSig, this, &BackEnd::wrFileProcessPcntSig);
    connect(&m_firmware, &FirmwareWriter::warningMessage, this, &BackEnd::warningMessage);
    connect(&m_firmware, &FirmwareWriter::writeEnded, this,
            [this] { emit writeFileEnded(m_firmware.endWantsDialog()); });
    connect(&m_waitingWrite, &WaitingWrite::ended, this, [this](const QString &why) {
        emit warningMessage(why);
        emit writeFileEnded(false);
    });
    connect(&m_waitingWrite, &WaitingWrite::waitShownChanged, this, &BackEnd::wrFileWaitChanged);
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
    connect(&m_para, &ParaExchange::paraRowUpdate, this, &BackEnd::paraRowUpdate);
    connect(&m_para, &ParaExchange::paraFileNoExit, this, &BackEnd::paraFileNoExit);
    connect(&m_para, &ParaExchange::paraFileUnreadable, this, &BackEnd::paraFileUnreadable);
    connect(&m_para, &ParaExchange::inputInvalidSig, this, &BackEnd::inputInvalidSig);
    connect(&m_para, &ParaExchange::warningMessage, this, &BackEnd::warningMessage);

    runClock.start();

    connect(m_tickTimer, &QTimer::timeout, this, &BackEnd::timerUpdate);

    m_textTimer = new QTimer(this);
    m_textTimer->setInterval(kRcdTxtFlushMs);
    connect(m_textTimer, &QTimer::timeout, this, &BackEnd::flushRcdTxtTick);
    m_textTimer->start();

    m_links.listSerialPorts();
    openCanLog();
}

BackEnd::~BackEnd()
{
    delete m_tickTimer;
    m_tickTimer = nullptr;
    m_canLog.close();
    m_links.closeAll();
}

void BackEnd::setAcMotorDebug(AcMotorDebug *acMotorDebug)
{
    if (m_acMotorDebug)
        disconnect(m_acMotorDebug, &AcMotorDebug::warningMessage, this, &BackEnd::warningMessage);
    m_acMotorDebug = acMotorDebug;
    if (m_acMotorDebug)
        connect(m_acMotorDebug, &AcMotorDebug::warningMessage, this, &BackEnd::warningMessage);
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

bool BackEnd::firmwareWriteOn() const
{
    return writeWaiting() || state() == BackEndState::BootWait || state() == BackEndState::Ymodem
           || state() == BackEndState::Abort;
}

void BackEnd::enqueueState(unsigned state)
{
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
    if (m_acMotorDebug) {
        // Before any step of the exchange can write it: a start pressed since the last tick goes no further
        // while a firmware write is on.
        if (firmwareWriteOn())
            m_acMotorDebug->firmwareWriteFirst();
        m_acMotorDebug->commandTick();
    }
    if (!m_links.isOpen() || m_state >= kBackEndStateCount)
        return;
    const unsigned before = m_state;
    const Step step = kSteps[m_state];
    (this->*step)();
    // A repeat the link still holds back belongs to the state that asked for it.
    if (m_state != before)
        m_link.dropDeferredRepeat();
    m_waitingWrite.countHeld(acMotorExchangeDue());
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
    if (acMotorExchangeDue()) {
        leaveTo(BackEndState::AcMotor);
        return;
    }
    if (m_tickCount < kIdleTicks)
        return;
    m_tickCount = kIdleTicks;
    takeState();
    const unsigned taken = m_lastTaken;
    if (taken == 1 && m_autoReadYielded && m_para.autoReadOn()) {
        // Nothing else waits: the automatic read goes on.
        m_autoReadYielded = false;
        leaveTo(BackEndState::AutoRead);
        return;
    }
    if (taken == 0 || taken == 1 || taken == static_cast<unsigned>(BackEndState::Abort))
        return;
    // Each state of a confirmed write goes only while the motor of the AC motor page cannot be running.
    if (WaitingWrite::isItsState(taken) && !m_waitingWrite.motorLetsGo(m_acMotorDebug, false))
        return;
    m_state = taken;
    m_tickCount = 0;
    m_lastTaken = 0;
}

// The AC motor exchange runs before queued work while its page is shown or a start or stop waits for its echo.
// A confirmed firmware write goes before the page, but not before a stop the controller must still echo (a start
// is taken back while a write is on): the write waits for that, off the page at most until the stop is given up.
bool BackEnd::acMotorExchangeDue() const
{
    if (!m_acMotorDebug)
        return false;
    if (writeWaiting())
        return m_acMotorDebug->commandAwaited();
    return m_acMotorDebug->exchangeWanted();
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
// text keeps its value and the machine moves on. A field read first (see IdentityReader::ask) gives the
// state's own request a wait of its own.
void BackEnd::stepIdentity(IdentityReader::Field field, BackEndState next)
{
    if (m_tickCount == 0) {
        m_link.replyLen = 0;
        // A request the link holds back (the controller may still be working through earlier requests) is
        // asked for again next tick.
        if (m_links.isOpen() && !m_identity.ask(field, nodeAddr))
            return;
        logEntry();
        ++m_tickCount;
        return;
    }
    if (m_link.replyComplete) {
        // Another field's answer, read first: this field is asked for now, with a wait of its own.
        if (!m_identity.takeReply(field, m_tickCount)) {
            m_tickCount = 0;
            return;
        }
    } else if (++m_tickCount < kReplyTimeoutTicks) {
        return;
    }
    logExit();
    leaveTo(next);
}

void BackEnd::stepSoftVer()
{
    stepIdentity(IdentityReader::Field::SoftVer, BackEndState::HwVer);
}

void BackEnd::stepHwVer()
{
    stepIdentity(IdentityReader::Field::HwVer, BackEndState::Type);
}

void BackEnd::stepType()
{
    stepIdentity(IdentityReader::Field::Type, BackEndState::Idle);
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
    } else if (m_tickCount == 2 && !m_identity.typeKnown()) {
        // No type was read: the controller gets the hardware-version read in place of the first request.
        rqstHwVer(nodeAddr);
    }
    const FirmwareWriter::BootWait wait = m_firmware.bootWaitTick(m_tickCount, m_identity.typeKnown());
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
        // A stop asked for while the bootloader was left alone (the user closed the handshake dialog) ends
        // the write before it begins; what was queued before the stop is dropped as in every tick of the write.
        const qsizetype stopAt = m_cmdQueue.indexOf(static_cast<unsigned>(BackEndState::Abort));
        if (stopAt >= 0) {
            m_cmdQueue.remove(0, stopAt + 1);
            logExit();
            leaveTo(BackEndState::Abort);
            return;
        }
        m_firmware.startYmodem(m_links.ymodemBlockSize());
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
    if (!acMotorExchangeDue()) {
        // Back to idle with the counter at 1, so idle skips its entry line; one last debug step still runs.
        m_state = static_cast<unsigned>(BackEndState::Idle);
        m_tickCount = 1;
    } else {
        ++m_tickCount;
    }
    if (m_acMotorDebug)
        m_acMotorDebug->timerTick();
}

// The automatic read repeats while it is on, but makes way, between two reads, for the AC motor exchange and
// for a confirmed firmware write; it goes on once the machine is idle again.
void BackEnd::stepAutoRead()
{
    if (!m_para.autoReadStep(m_tickCount))
        return;
    const bool yield = m_para.autoReadOn() && (writeWaiting() || acMotorExchangeDue());
    m_autoReadYielded = yield;
    leaveTo(m_para.autoReadOn() && !yield ? BackEndState::AutoRead : BackEndState::Idle);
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

// ---------------------------------------------------------------------------------------------------------
// Identity and requests

bool BackEnd::requestIdentity(IdentityReader::Field field, char node)
{
    return !m_links.isOpen() || m_identity.request(field, node);
}

void BackEnd::rqstSoftVer(char node)
{
    requestIdentity(IdentityReader::Field::SoftVer, node);
}

void BackEnd::rqstHwVer(char node)
{
    requestIdentity(IdentityReader::Field::HwVer, node);
}

void BackEnd::rqstType(char node)
{
    requestIdentity(IdentityReader::Field::Type, node);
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

void BackEnd::getDevInfo()
{
    m_identity.reset();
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

// While the data blocks flow, the receiver's answer is taken as soon as the link has it and the sender steps
// on it at once: waiting for the tick would hold the line idle for up to 16 ms after every block. Everything
// else, and the transfer's idle time, stays on the tick; a queued stop is left to the tick as well.
void BackEnd::answerBytesWaiting()
{
    if (m_state != unsigned(BackEndState::Ymodem) || m_tickCount <= 0 || !m_firmware.wantsArrivals()
        || !m_links.isOpen() || m_cmdQueue.contains(unsigned(BackEndState::Abort)))
        return;
    m_link.receive();
    m_firmware.bytesArrived();
}

void BackEnd::msgRcvProc()
{
    if (isCanLink(linkKind))
        msgRcvCan(m_link.currentMsg());
    else if (isByteStreamLink(linkKind))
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
    clearConsole();
}

void BackEnd::clearConsole()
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

// Stamped with the receive time msgRcvCan gave the counter table, so the log and the table agree.
void BackEnd::writeCanLogLine()
{
    m_canLog.write(m_link.currentMsg(), lastCanMsgText.timeMs);
}

void BackEnd::openAscLogDir()
{
    m_canLog.close();
    // The file manager gets the whole path: the log's name alone is relative to our working directory.
    const QString path = QFileInfo(m_canLog.fileName()).absoluteFilePath();
    const QString shown = QDir::toNativeSeparators(path);
    qDebug() << "openAscLogDir filePath:" << shown;
    openCanLog();
    // Where no file manager shows the log (none starts, or the opener fails, which may come later), the user
    // is told where it is, and where logging goes on.
    QString where = tr("文件已保存到:") + QLatin1Char('\n') + shown;
    if (m_canLog.isOpen())
        where += QLatin1Char('\n') + tr("此后的报文记录在:") + QLatin1Char('\n')
                 + QDir::toNativeSeparators(QFileInfo(m_canLog.fileName()).absoluteFilePath());
    FileReveal::reveal(path, this, [this, where] { emit msgDiagPopup(tr("CAN日志已保存"), where); });
}

// ---------------------------------------------------------------------------------------------------------
// Links

// A link was opened: the tick starts and the machine starts over from idle, with fresh texts.
void BackEnd::startOver()
{
    m_tickTimer->start(kTickMs);
    m_state = 0;
    m_tickCount = 0;
    m_identity.reset();
    clearConsole();
}

void BackEnd::resetDevInfo()
{
    m_links.markOpened();
}

bool BackEnd::onSerialError()
{
    return m_links.checkLink();
}

void BackEnd::openPort1(QString name, int bd)
{
    m_links.openSerial(LinkPort1, name, bd);
}

void BackEnd::openPort(QString name, int bd)
{
    m_links.openSerial(LinkPort, name, bd);
}

void BackEnd::openPort2(QString name, int bd)
{
    m_links.openSerial(LinkPort2, name, bd);
}

void BackEnd::openPort3(QString name, int bd)
{
    m_links.openSerial(LinkPort3, name, bd);
}

void BackEnd::openPortBlue(QString address)
{
    m_links.openBlue(address);
}

void BackEnd::closePortBlue(QString address)
{
    Q_UNUSED(address);
    m_links.closeBlue();
}

void BackEnd::openZLGcan(int deviceID, int bd)
{
    m_links.openControlCan(deviceID, bd);
}

void BackEnd::openPcan(int bd, int ch)
{
    m_links.openPcan(bd, ch);
}

void BackEnd::reLink()
{
    m_links.reLink();
}

void BackEnd::refleshPort()
{
    m_links.listSerialPorts();
    emit portNameRefleshSignal();
}

void BackEnd::setPortBaudrate(int baud)
{
    m_links.setBaudRate(baud);
}

// ---------------------------------------------------------------------------------------------------------
// Firmware writing, parameters, file paths, release download

void BackEnd::writeFile(QString fileUrl)
{
    const QString path = ParaTemplate::localPath(fileUrl);
    qDebug() << "writeFile:" << path;
    // The image of a confirmed write is what the user confirmed: another is not taken in its place.
    if (refusedWhileWriteOn())
        return;
    // Read now, before anything reaches the controller; what is read is what will be sent.
    const FirmwareImage::Check check = m_firmware.loadImage(path);
    if (check == FirmwareImage::Check::Missing) {
        emit fileNoExit();
        return;
    }
    if (check != FirmwareImage::Check::Ok) {
        emit warningMessage(FirmwareImage::refusalText(check));
        return;
    }
    emit confirmWriteFileSig();
    m_firmware.resetPercent();
}

void BackEnd::stopWriteFile()
{
    // A write confirmed and still waiting (behind other work, or reading the controller's identity) ends now:
    // it never reaches the bootloader.
    if (writeWaiting() && state() != BackEndState::BootWait && state() != BackEndState::Ymodem) {
        m_waitingWrite.end(tr("固件写入已停止，固件未写入\nstopped: the firmware was not written"));
        return;
    }
    enqueueState(static_cast<unsigned>(BackEndState::Abort));
    m_firmware.markStopRequested();
}

// A confirmation queues the write for the controller of the open link: without a link, with another write on
// or while the AC motor may run it is refused, told. A confirmation without an image (none asked for, or the
// last one refused) starts nothing.
void BackEnd::confirmWrite(bool readIdentity)
{
    if (!m_firmware.hasImage()) {
        qDebug() << "firmware write confirmed: no firmware image";
        return;
    }
    if (!m_links.isOpen()) {
        qDebug() << "firmware write confirmed: no link open";
        emit warningMessage(tr("通讯未连接，固件未写入：请重新选择设备打开后再写入\n"
                               "no link open: the firmware was not written"));
        return;
    }
    if (refusedWhileWriteOn())
        return;
    // A start pressed on the AC motor page and not written yet never goes out: the write goes first.
    if (m_acMotorDebug)
        m_acMotorDebug->firmwareWriteFirst();
    if (m_waitingWrite.motorLetsGo(m_acMotorDebug, true))
        m_waitingWrite.queue(readIdentity);
}

// Another write is not asked for nor confirmed while one is on; told.
bool BackEnd::refusedWhileWriteOn()
{
    if (!firmwareWriteOn())
        return false;
    qDebug() << "firmware write refused: another one is on";
    emit warningMessage(tr("固件写入进行中，请等待其结束\na firmware write is on: wait for its end"));
    return true;
}

void BackEnd::writeFileConfirmed1()
{
    confirmWrite(true);
}

void BackEnd::writeFileConfirmed2()
{
    confirmWrite(false);
}

void BackEnd::paraRead()
{
    if (m_para.prepareRead())
        enqueueState(unsigned(BackEndState::ParaRead));
}

void BackEnd::stopPara()
{
    if (state() == BackEndState::ParaWrite || m_cmdQueue.contains(unsigned(BackEndState::ParaWrite)))
        m_para.endWrite(ParaExchange::WriteEnd::Stopped);
    m_state = 0;
    m_tickCount = 0;
    m_link.dropDeferredRepeat();
    // An exchange the user cancelled must not start later by itself: a queued write would change the
    // controller unasked.
    m_cmdQueue.removeAll(unsigned(BackEndState::ParaRead));
    m_cmdQueue.removeAll(unsigned(BackEndState::ParaWrite));
}

// The automatic read is one piece of work: queued once, running, or waiting to go on after work it made way
// for. "On" adds it only when it is none of these (a state 6 stopped with a closed link does not run on once
// it opens again); "off" drops it, and a repeat its read still holds back.
void BackEnd::autoRead(bool on, QString paraNo)
{
    const unsigned autoState = unsigned(BackEndState::AutoRead);
    if (m_para.setAutoRead(on, paraNo)) {
        const bool running = m_state == autoState && m_links.isOpen();
        if (!running && !m_autoReadYielded && !m_cmdQueue.contains(autoState))
            enqueueState(autoState);
        return;
    }
    m_cmdQueue.removeAll(autoState);
    m_autoReadYielded = false;
    if (m_state == autoState)
        m_link.dropDeferredRepeat();
}

void BackEnd::table2Ctrler()
{
    if (m_para.prepareTableWrite())
        enqueueState(unsigned(BackEndState::ParaWrite));
}

bool BackEnd::paraFile2Ctrler()
{
    if (!m_para.prepareFileWrite(m_files.paraFilePath()))
        return false;
    enqueueState(unsigned(BackEndState::ParaWrite));
    return true;
}

void BackEnd::saveAppFilePath(QString fileUrl)
{
    m_files.setAppFilePath(fileUrl);
}

void BackEnd::saveParaFilePath(QString fileUrl)
{
    m_files.setParaFilePath(fileUrl);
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
