#include "FirmwareWriter.h"

#include "Com2Can.h"
#include "LinkKind.h"
#include "NodeAddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QScopedValueRollback>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kBootRequest = QByteArrayLiteral("WrflRqst");
constexpr int kBootWaitState = 8;
// The status names of the progress text, by Ymodem status.
const char *const kStatusNames[] = {"StatusEstablish", "StatusTransmit", "StatusFinish",
                                    "StatusAbort",     "StatusTimeout",  "StatusError"};

} // namespace

FirmwareWriter::FirmwareWriter(Com2Can &link, QByteArray &rcvBytes, QObject *parent)
    : QObject(parent), Ymodem(kTickDivider, kTimeoutLimit, kErrorLimit), m_link(link), m_rcvBytes(rcvBytes)
{
}

FirmwareWriter::~FirmwareWriter() = default;

void FirmwareWriter::resetPercent()
{
    m_percentText = QStringLiteral("0");
    m_end = End::None;
    emit wrFileProcessPcntSig();
}

QString FirmwareWriter::progressText() const
{
    const QString progress = m_statusText + QStringLiteral("...") + m_percentText + QLatin1Char('%');
    return m_end == End::None ? progress : progress + QLatin1Char('\n') + endText();
}

// In BackEnd's translation context, where the window's other texts are.
QString FirmwareWriter::endText() const
{
    const char *text = "";
    switch (m_end) {
    case End::None: break;
    case End::Finished: text = QT_TRANSLATE_NOOP("BackEnd", "写入完成\nwrite finished"); break;
    case End::NoAnswer:
        text = QT_TRANSLATE_NOOP("BackEnd", "写入失败: 控制器无应答\nwrite failed: no answer from the controller");
        break;
    case End::Refused:
        text = QT_TRANSLATE_NOOP("BackEnd",
                                 "写入失败: 控制器不接受数据\nwrite failed: the controller does not accept the data");
        break;
    case End::Unconfirmed:
        text = QT_TRANSLATE_NOOP("BackEnd", "写入未确认: 控制器收到了全部数据, 但未确认写入结束\n"
                                            "write not confirmed: the controller took every block but did not "
                                            "confirm the end");
        break;
    case End::Cancelled:
        text = QT_TRANSLATE_NOOP("BackEnd", "写入失败: 控制器取消了写入\nwrite failed: cancelled by the controller");
        break;
    case End::LinkLost: text = QT_TRANSLATE_NOOP("BackEnd", "写入失败: 通讯中断\nwrite failed: link lost"); break;
    case End::ImageUnreadable:
        text = QT_TRANSLATE_NOOP("BackEnd", "写入失败: 文件无法读取\nwrite failed: the image cannot be read");
        break;
    case End::NoBootloader:
        text = QT_TRANSLATE_NOOP("BackEnd",
                                 "写入失败: 无法进入bootloader\nwrite failed: no answer from the bootloader");
        break;
    case End::Stopped: text = QT_TRANSLATE_NOOP("BackEnd", "写入失败: 用户停止\nwrite failed: stopped by the user"); break;
    }
    return QCoreApplication::translate("BackEnd", text);
}

QString FirmwareWriter::endTitle() const
{
    return endText().section(QLatin1Char('\n'), 0, 0);
}

QString FirmwareWriter::endNotice() const
{
    QStringList lines;
    if (m_end == End::LinkLost)
        lines << QCoreApplication::translate("BackEnd", "请重新选择设备打开\nselect the device and open it again");
    if (m_end != End::None && m_end != End::Finished && m_imageTouched && !m_imageTaken)
        lines << QCoreApplication::translate(
            "BackEnd", "控制器中的程序不完整，请重新写入\nthe controller holds an incomplete image: write it again");
    return lines.join(QLatin1Char('\n'));
}

bool FirmwareWriter::endWantsDialog() const
{
    switch (m_end) {
    case End::None:
    case End::NoBootloader: return false;
    case End::Stopped: return m_imageTouched;
    default: return true;
    }
}

// The write has ended: the status it ended with replaces the running one in the text, which gains its end.
void FirmwareWriter::finish(End end, int status)
{
    m_underWay = false;
    m_end = end;
    m_statusText = QString::fromLatin1(kStatusNames[std::clamp(status, int(StatusEstablish), int(StatusError))]);
    qDebug() << "firmware write ended:" << endTitle() << m_percentText + QLatin1Char('%');
    emit wrFileProcessPcntSig();
    emit writeEnded();
}

void FirmwareWriter::linkLost()
{
    // The sender stops with the link.
    m_armed = false;
    if (!m_underWay)
        return;
    qDebug() << "firmware write ended: the link closed";
    finish(End::LinkLost, StatusError);
}

void FirmwareWriter::setStatusText(const char *text)
{
    m_statusText = QString::fromLatin1(text);
    emit wrFileProcessPcntSig();
}

void FirmwareWriter::setAcknowledged(quint64 bytes)
{
    const quint32 percent = m_fileSize == 0 ? 100 : quint32(bytes * 100 / m_fileSize);
    if (percent == m_progressPercent)
        return;
    m_progressPercent = percent;
    m_percentText = QString::number(percent);
    emit wrFileProcessPcntSig();
}

// ---------------------------------------------------------------------------------------------------------
// Bootloader entry

void FirmwareWriter::sendBootRequest()
{
    m_link.transmit(reinterpret_cast<const unsigned char *>(kBootRequest.constData()), int(kBootRequest.size()));
}

FirmwareWriter::BootWait FirmwareWriter::bootWaitTick(int count, bool sendRequest)
{
    if (count == 1) {
        m_link.cSeen = false;
        m_link.replyLen = 0;
        m_pcanReinit = false;
        m_bootSends = 0;
        m_bootRequests = 0;
        m_underWay = true;
        m_armed = false;  // until this write's transfer starts
        m_imageTouched = false;
        m_imageTaken = false;
        m_end = End::None;
        // Whatever the controller said before (console text, late replies) must never reach the sender.
        m_rcvBytes.clear();
        return BootWait::Waiting;
    }
    if (count == 2) {
        if (sendRequest)
            sendBootRequest();
        emit rebootControler();
        return BootWait::Waiting;
    }
    // The controller restarts into its bootloader; a PCAN channel is set up afresh to meet it.
    if (count == 3) {
        if (linkKind == LinkPcan && m_link.pcan().pcanOpen(m_link.canBitRate, m_link.pcanChannel) != 1)
            qDebug() << "PCAN reinit fail at boot wait";
        return BootWait::Waiting;
    }

    if (linkKind == LinkPcan && m_pcanReinit) {
        m_pcanReinit = false;
        m_link.pcan().pcanOpen(m_link.canBitRate, m_link.pcanChannel);
    }
    const unsigned char node = static_cast<unsigned char>(nodeAddr);
    m_link.transmit(&node, 1);
    if (++m_bootSends >= kSendsPerRequest) {
        m_bootSends = 0;
        if (++m_bootRequests >= kRequests) {
            qDebug() << kBootWaitState << "out, bootloader timeout";
            finish(End::NoBootloader, StatusTimeout);
            emit warningMessage(QCoreApplication::translate("BackEnd", "无法进入bootloader，请断电重启控制器后重试"));
            return BootWait::TimedOut;
        }
        sendBootRequest();
        emit rebootControler();
        m_pcanReinit = true;
    }

    bool ready = false;
    if (m_link.cSeen) {
        m_link.cSeen = false;
        qDebug() << kBootWaitState << "out, bootloaderC";
        ready = true;
    } else if (m_link.replyLen > 0 && m_link.replyBuf[m_link.replyLen - 1] == CodeC) {
        qDebug() << kBootWaitState << "out, tcRcvBuff last=C, bufLen=" << m_link.replyLen;
        ready = true;
    }
    // Only the last byte of each tick's arrivals matters; emptied every tick, the reply buffer cannot fill
    // up with console text and then miss the "C".
    m_link.replyLen = 0;
    if (!ready)
        return BootWait::Waiting;
    if (linkKind == LinkPcan)
        m_link.pcan().pcanReset(m_link.pcanChannel);
    m_link.clear();
    // The sender finds the receiver's request waiting.
    m_rcvBytes.clear();
    m_rcvBytes.append(char(CodeC));
    return BootWait::Ready;
}

// ---------------------------------------------------------------------------------------------------------
// Transfer

void FirmwareWriter::startYmodem(int blockSize)
{
    m_blockSize = blockSize > int(kShortDataBytes) ? int(kLongDataBytes) : int(kShortDataBytes);
    m_progressPercent = 0;
    m_ymodemStatus = StatusEstablish;
    m_statusText = QStringLiteral("StatusEstablish");
    m_percentText = QStringLiteral("0");
    m_idleAfterEnd = 0;
    m_heardSinceProgress = false;
    reset();
    m_armed = true;
}

void FirmwareWriter::step()
{
    const QScopedValueRollback<bool> stepping(m_stepping, true);
    const uint32_t progressBefore = progressCount();
    m_readInStep = false;
    transmit();
    if (endAcknowledged())
        m_imageTaken = true;
    // Anything the controller says without moving the transfer on (a refusal, the answer to a repeated copy,
    // a request) shows that it answers; what moves it on starts the question afresh.
    if (progressCount() != progressBefore)
        m_heardSinceProgress = false;
    else if (m_readInStep)
        m_heardSinceProgress = true;
}

void FirmwareWriter::transferTick()
{
    if (m_armed) {
        step();
        return;
    }
    // The transfer has ended; a finished one leaves the dialog open until the user closes it, or until the
    // sender's own waiting time has passed.
    if (++m_idleAfterEnd == kIdleAfterEndTicks)
        emit stopWanted();
}

void FirmwareWriter::bytesArrived()
{
    // Each step takes at least one waiting byte; the bound only guards against one that would take none.
    for (qsizetype steps = m_rcvBytes.size(); steps > 0 && wantsArrivals() && !m_rcvBytes.isEmpty(); --steps)
        step();
}

void FirmwareWriter::stopTransfer()
{
    m_armed = false;
    abort();
    // Every other end has been told already; one still under way was stopped by the user.
    if (m_underWay)
        finish(End::Stopped, StatusAbort);
}

uint32_t FirmwareWriter::read(uint8_t *buffer, uint32_t maxLength)
{
    const uint32_t n = std::min<uint32_t>(maxLength, uint32_t(m_rcvBytes.size()));
    if (n == 0)
        return 0;
    std::memcpy(buffer, m_rcvBytes.constData(), n);
    m_rcvBytes.remove(0, n);
    m_readInStep = true;
    return n;
}

void FirmwareWriter::write(const uint8_t *buffer, uint32_t length)
{
    m_link.transmit(buffer, int(length));
}

int FirmwareWriter::callback(int status, uint8_t *data, uint32_t *length)
{
    switch (status) {
    case StatusEstablish:
        return fileInfo(data, length);
    case StatusTransmit:
        return nextBlock(data, length);
    case StatusFinish:
        m_ymodemStatus = StatusFinish;
        m_armed = false;
        finish(End::Finished, StatusFinish);
        return CodeAck;
    case StatusAbort:
        return ended(status, End::Cancelled);
    default: {
        // The sender gives up when its error count runs out, or when its waiting does: with the controller
        // silent since the transfer last moved on, or answering without ever taking it on. The step that
        // ends it counts too (the refusal past the error limit). After the end of transmission was
        // acknowledged only the closing block is left unconfirmed.
        const bool answered = m_heardSinceProgress || m_readInStep;
        return ended(status, m_imageTaken ? End::Unconfirmed : answered ? End::Refused : End::NoAnswer);
    }
    }
}

// Block 0: the file name without folder (UTF-8), a zero byte, the size in decimal, a zero byte.
int FirmwareWriter::fileInfo(uint8_t *data, uint32_t *length)
{
    if (!m_image.isLoaded()) {
        qDebug() << "no firmware image to send";
        return ended(StatusError, End::ImageUnreadable);
    }
    m_fileSize = quint64(m_image.size());
    m_bytesSent = 0;

    const QByteArray size = QByteArray::number(m_fileSize);
    QByteArray name = m_image.name().toUtf8();
    // A long name gives way to the size, which the bootloader needs whole; the cut never splits a character.
    const int room = int(kShortDataBytes) - 2 - int(size.size());
    if (name.size() > room) {
        int cut = room;
        while (cut > 0 && (quint8(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
        qDebug() << "file name shortened in block 0 to" << QString::fromUtf8(name);
    }
    std::memset(data, 0, kShortDataBytes);
    std::memcpy(data, name.constData(), size_t(name.size()));
    std::memcpy(data + name.size() + 1, size.constData(), size_t(size.size()));
    *length = kShortDataBytes;

    m_ymodemStatus = StatusEstablish;
    m_imageTouched = true;
    setStatusText("StatusEstablish");
    m_rcvBytes.clear();
    return CodeAck;
}

int FirmwareWriter::nextBlock(uint8_t *data, uint32_t *length)
{
    // The sender asks for the next block only when the controller has acknowledged the one before (block 0
    // for the first): every byte handed out so far has arrived. The percentage counts those and never the
    // block about to go out, so a controller that falls silent at the last block is never shown at 100 %.
    setAcknowledged(m_bytesSent);
    m_ymodemStatus = StatusTransmit;
    if (m_bytesSent >= m_fileSize) {
        setStatusText("StatusTransmit");
        return CodeEot;
    }
    // A short last block keeps the sender's fill after the data.
    const quint64 left = m_fileSize - m_bytesSent;
    const uint32_t blockBytes = left <= kShortDataBytes ? kShortDataBytes : uint32_t(m_blockSize);
    const quint64 got = std::min<quint64>(blockBytes, left);
    std::memcpy(data, m_image.bytes().constData() + m_bytesSent, size_t(got));
    *length = blockBytes;
    m_bytesSent += got;
    setStatusText("StatusTransmit");
    return CodeAck;
}

// Every end but a good one: the status kept, the end shown and the owner asked to stop.
int FirmwareWriter::ended(int status, End end)
{
    m_ymodemStatus = quint32(std::min(status, int(StatusError)));
    m_armed = false;
    finish(end, status);
    emit stopWanted();
    return CodeCan;
}
