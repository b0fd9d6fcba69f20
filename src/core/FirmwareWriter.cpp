#include "FirmwareWriter.h"

#include "Com2Can.h"
#include "LinkKind.h"
#include "NodeAddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kBootRequest = QByteArrayLiteral("WrflRqst");
constexpr int kBootWaitState = 8;

} // namespace

FirmwareWriter::FirmwareWriter(Com2Can &link, QByteArray &rcvBytes, QObject *parent)
    : QObject(parent), Ymodem(kTickDivider, kTimeoutLimit, kErrorLimit), m_link(link), m_rcvBytes(rcvBytes)
{
}

FirmwareWriter::~FirmwareWriter() = default;

void FirmwareWriter::setImage(const QString &localPath)
{
    if (m_image.isOpen())
        m_image.close();
    m_image.setFileName(localPath);
}

void FirmwareWriter::resetPercent()
{
    m_percentText = QStringLiteral("0");
    emit wrFileProcessPcntSig();
}

QString FirmwareWriter::progressText() const
{
    return m_statusText + QStringLiteral("...") + m_percentText + QLatin1Char('%');
}

void FirmwareWriter::setStatusText(const char *text)
{
    m_statusText = QString::fromLatin1(text);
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
    reset();
    m_armed = true;
}

void FirmwareWriter::transferTick()
{
    if (m_armed) {
        const QScopedValueRollback<bool> stepping(m_stepping, true);
        transmit();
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
    for (qsizetype steps = m_rcvBytes.size(); steps > 0 && wantsArrivals() && !m_rcvBytes.isEmpty(); --steps) {
        const QScopedValueRollback<bool> stepping(m_stepping, true);
        transmit();
    }
}

void FirmwareWriter::stopTransfer()
{
    m_armed = false;
    abort();
    if (m_image.isOpen())
        m_image.close();
}

uint32_t FirmwareWriter::read(uint8_t *buffer, uint32_t maxLength)
{
    const uint32_t n = std::min<uint32_t>(maxLength, uint32_t(m_rcvBytes.size()));
    if (n == 0)
        return 0;
    std::memcpy(buffer, m_rcvBytes.constData(), n);
    m_rcvBytes.remove(0, n);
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
        m_image.close();
        m_ymodemStatus = StatusFinish;
        m_armed = false;
        return CodeAck;
    default:
        return ended(status);
    }
}

// Block 0: the file name without folder (UTF-8), a zero byte, the size in decimal, a zero byte.
int FirmwareWriter::fileInfo(uint8_t *data, uint32_t *length)
{
    if (!m_image.open(QIODevice::ReadOnly)) {
        qDebug() << "firmware image cannot be opened:" << m_image.fileName() << m_image.errorString();
        return ended(StatusError);
    }
    m_fileSize = quint64(m_image.size());
    m_bytesSent = 0;

    const QByteArray size = QByteArray::number(m_fileSize);
    QByteArray name = QFileInfo(m_image.fileName()).fileName().toUtf8();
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
    setStatusText("StatusEstablish");
    m_rcvBytes.clear();
    return CodeAck;
}

int FirmwareWriter::nextBlock(uint8_t *data, uint32_t *length)
{
    if (m_bytesSent >= m_fileSize) {
        m_ymodemStatus = StatusTransmit;
        setStatusText("StatusTransmit");
        return CodeEot;
    }
    // A short last block keeps the sender's fill after the data.
    const quint64 left = m_fileSize - m_bytesSent;
    const uint32_t blockBytes = left <= kShortDataBytes ? kShortDataBytes : uint32_t(m_blockSize);
    const qint64 wanted = qint64(std::min<quint64>(blockBytes, left));
    const qint64 got = m_image.read(reinterpret_cast<char *>(data), wanted);
    if (got != wanted) {
        // The image announced in block 0 can no longer be read whole: stop rather than fill the flash with
        // padding.
        qDebug() << "firmware image read failed at byte" << m_bytesSent << "of" << m_fileSize << ":"
                 << m_image.errorString();
        setStatusText("StatusError");
        return ended(StatusError);
    }
    *length = blockBytes;
    m_bytesSent += quint64(got);
    m_ymodemStatus = StatusTransmit;
    m_progressPercent = quint32(m_bytesSent * 100 / m_fileSize);
    m_percentText = QString::number(m_progressPercent);
    emit wrFileProcessPcntSig();
    setStatusText("StatusTransmit");
    return CodeAck;
}

// Every end but a good one: the image is closed, the status kept and the owner asked to stop.
int FirmwareWriter::ended(int status)
{
    if (m_image.isOpen())
        m_image.close();
    m_ymodemStatus = quint32(std::min(status, int(StatusError)));
    m_armed = false;
    emit stopWanted();
    return CodeCan;
}
