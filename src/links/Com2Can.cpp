#include "Com2Can.h"

#include "CanMsgCnt.h"
#include "DeviceHandler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

Com2Can::Com2Can(QObject *parent) : QObject(parent)
{
    connect(&serialPort, &QSerialPort::readyRead, this, &Com2Can::bytesWaiting);
}

Com2Can::~Com2Can()
{
    frameCodec.release();
}

void Com2Can::transmit(const unsigned char *data, int length)
{
    txMsg.id = kRequestId;
    txMsg.cmd = 0;
    txMsg.extended = 0;
    txMsg.remote = 0;

    LinkTransport *transport = activeTransport();
    if (!transport || !data || length <= 0)
        return;

    if (!transport->carriesFrames()) {
        transport->send(QByteArray(reinterpret_cast<const char *>(data), length));
        return;
    }

    // A CAN message holds 8 bytes, so a request goes out in as many 0x602 messages as it needs.
    const FramesSent sent = transport->sendRequest(txMsg, data, length);
    txFrameCount += sent.frames;
    txByteCount += sent.bytes;
}

Com2Can::Sent Com2Can::requestModbus(int station, uint8_t function, uint16_t address, uint16_t count,
                                     const uint16_t *values, QString *refusal, bool atOnce)
{
    try {
        // A negative station becomes a huge one, which the codec refuses.
        modbus.setAddress(address, static_cast<uint32_t>(station));
        modbus.setFunction(function);
        modbus.setCount(count);
        if (values)
            modbus.setValues(values, count);
        modbus.pack();
    } catch (const std::exception &error) {
        if (refusal)
            *refusal = QString::fromUtf8(error.what());
        return Sent::Refused;
    }
    return sendBuilt(refusal, atOnce);
}

// Builds a read of holding registers in `codec` and gives its frame; throws what the codec throws.
QByteArray Com2Can::buildRead(CModBus1 &codec, int station, uint16_t first, uint16_t count)
{
    constexpr uint8_t kReadHolding = 3;
    // A negative station becomes a huge one, which the codec refuses.
    codec.setAddress(first, static_cast<uint32_t>(station));
    codec.setFunction(kReadHolding);
    codec.setCount(count);
    codec.pack();
    return QByteArray(reinterpret_cast<const char *>(codec.frame()), int(codec.frameLength()));
}

// The registers asked for, in the order tried: as wanted; more, by whole units, after the wanted ones or
// before them (the answer brings them along, and nothing more is asked); fewer (the rest is asked for after).
// The first whose answer can only be its own goes out; with none, the read goes out as wanted.
Com2Can::Sent Com2Can::requestRead(int station, uint16_t address, uint16_t &count, uint16_t unit,
                                    Registers readable, QString *refusal)
{
    const uint16_t wanted = count;
    const int step = std::max<int>(unit, 1);
    const bool repeat = m_read.station == station && m_read.address == address && m_read.wanted == wanted
                        && m_ledger.waitingFor(m_read.frame);
    ReadAsked chosen{station, address, wanted, address, wanted, m_read.frame};
    try {
        if (repeat) {
            // The same read again while its answer is awaited: the same frame, whose answer any copy brings.
            chosen = m_read;
        } else {
            QList<QPair<int, int>> tried{{address, wanted}};  // first register, registers
            for (int more = step; wanted + more <= CModBus1::kMaxValues; more += step) {
                if (address + wanted + more <= qint64(readable.end))
                    tried.append({address, wanted + more});
                if (address - more >= int(readable.first) && address + wanted <= qint64(readable.end))
                    tried.append({address - more, wanted + more});
            }
            for (int n = wanted - step; n >= step; n -= step)
                tried.append({address, n});
            for (const auto &[first, n] : std::as_const(tried)) {
                const QByteArray frame = buildRead(modbus, station, uint16_t(first), uint16_t(n));
                if (m_ledger.placeable(frame)) {
                    chosen.first = uint16_t(first);
                    chosen.count = uint16_t(n);
                    break;
                }
            }
        }
        chosen.frame = buildRead(modbus, station, chosen.first, chosen.count);
    } catch (const std::exception &error) {
        if (refusal)
            *refusal = QString::fromUtf8(error.what());
        return Sent::Refused;
    }
    const Sent sent = sendBuilt(refusal);
    if (sent == Sent::Yes)
        m_read = chosen;
    count = std::min(wanted, uint16_t(chosen.first + chosen.count - address));
    return sent;
}

bool Com2Can::readPlaceable(int station, uint16_t address, uint16_t count) const
{
    // A codec of its own: the link's holds the answer just taken.
    CModBus1 codec;
    try {
        return m_ledger.placeable(buildRead(codec, station, address, count));
    } catch (const std::exception &) {
        return true;
    }
}

void Com2Can::readValues(uint16_t *target, uint16_t count)
{
    if (!target || count == 0)
        return;
    // The answer just taken is to the frame sent last; a read that asked for more carries the wanted
    // registers further on.
    const bool window = m_read.frame == m_ledger.current();
    const uint16_t asked = window ? m_read.count : count;
    const uint16_t offset = window ? uint16_t(m_read.address - m_read.first) : 0;
    if (asked == 1) {
        *target = modbus.value();
        return;
    }
    uint16_t values[CModBus1::kMaxValues] = {};
    modbus.values(values, std::min<unsigned>(asked, CModBus1::kMaxValues));
    for (unsigned i = 0; i < count && offset + i < CModBus1::kMaxValues; ++i)
        target[i] = values[offset + i];
}

// Sends the request the codec holds, unless the ledger holds it back.
Com2Can::Sent Com2Can::sendBuilt(QString *refusal, bool atOnce)
{
    const QByteArray frame(reinterpret_cast<const char *>(modbus.frame()), int(modbus.frameLength()));
    m_deferred.clear();
    const RequestLedger::Decision decision = m_ledger.request(frame, atOnce);
    if (m_ledger.forgottenSends() != m_forgottenLogged) {
        m_forgottenLogged = m_ledger.forgottenSends();
        m_answerLog.report(QStringLiteral("more than %1 requests unanswered: the oldest is no longer waited for")
                               .arg(RequestLedger::kMaxOwed));
    }
    if (decision == RequestLedger::Decision::Hold) {
        // A request sent again while its answer is still awaited goes out by itself as soon as the ledger lets
        // it, and its answer is taken meanwhile.
        if (m_ledger.waitingFor(frame)) {
            m_deferred = frame;
            return Sent::Yes;
        }
        if (refusal)
            *refusal = QStringLiteral("held: the controller may still be answering earlier requests");
        return Sent::Held;
    }
    transmit(modbus.frame(), int(modbus.frameLength()));
    return Sent::Yes;
}

bool Com2Can::transmitModbus(int station, uint8_t function, uint16_t address, uint16_t count,
                             const uint16_t *values, QString *refusal)
{
    return requestModbus(station, function, address, count, values, refusal) == Sent::Yes;
}

void Com2Can::receive()
{
    replyComplete = false;
    replyException = 0;
    m_ledger.tick();
    m_answerLog.flushDue();
    if (LinkTransport *transport = activeTransport())
        transport->poll(*this);
    sendDeferred();
}

void Com2Can::sendDeferred()
{
    if (m_deferred.isEmpty())
        return;
    if (!m_ledger.waitingFor(m_deferred)) {
        m_deferred.clear();  // answered meanwhile
        return;
    }
    if (m_ledger.request(m_deferred) == RequestLedger::Decision::Hold)
        return;
    const QByteArray frame = std::exchange(m_deferred, {});
    transmit(reinterpret_cast<const unsigned char *>(frame.constData()), int(frame.size()));
}

void Com2Can::clear()
{
    if (serialPort.isOpen())
        serialPort.clear(QSerialPort::Output);
}

LinkTransport *Com2Can::transportFor(int kind) const
{
    if (LinkTransport *override = m_overrides.value(kind, nullptr))
        return override;
    // The built-in transports are members of this object; handing them out does not change it.
    auto *self = const_cast<Com2Can *>(this);
    switch (kind) {
    case LinkPort1:
    case LinkPort2:
        return &self->m_serialBytes;
    case LinkPort:
    case LinkPort3:
        return &self->m_serialFramed;
    case LinkBlue:
        return &self->m_ble;
    case LinkZlgCan:
        return &self->m_controlCan;
    case LinkPcan:
        return &self->m_pcan;
    default:
        return nullptr;
    }
}

void Com2Can::setTransport(int kind, LinkTransport *transport)
{
    // A null transport takes the kind back to its built-in transport, if it has one.
    if (transport)
        m_overrides.insert(kind, transport);
    else
        m_overrides.remove(kind);
}

bool Com2Can::openLink(int kind, const LinkSettings &settings)
{
    lineChanged();
    m_lastSettings = settings;
    LinkTransport *transport = transportFor(kind);
    const bool opened = transport && transport->open(settings);
    // The box's notifications are this link's readyRead.
    if (kind == LinkBlue && deviceHandler)
        connect(deviceHandler, &DeviceHandler::rcvBytesWaiting, this, &Com2Can::bytesWaiting, Qt::UniqueConnection);
    return opened;
}

bool Com2Can::reopenLink(int kind)
{
    lineChanged();
    LinkTransport *transport = transportFor(kind);
    return transport && transport->open(m_lastSettings);
}

void Com2Can::setBaudRate(int baud)
{
    serialPort.setBaudRate(baud);
    m_lastSettings.baudRate = baud;
}

void Com2Can::closeLink(int kind)
{
    lineChanged();
    if (LinkTransport *transport = transportFor(kind))
        transport->close();
}

void Com2Can::writeRaw(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        serialPort.write(bytes);
}

void Com2Can::chunkReceived(const QByteArray &chunk)
{
    // A transport hands at most kChunkSize bytes at a time; a longer chunk is taken as several, so that
    // lastChunk always holds everything a receiver is told about.
    for (int offset = 0; offset < chunk.size(); offset += kChunkSize) {
        const int size = std::min(int(chunk.size()) - offset, kChunkSize);
        const char *bytes = chunk.constData() + offset;
        // The reply buffer keeps at most kReplyBufSize - 1 bytes; a chunk that would pass that is not kept.
        if (replyLen + size <= kReplyBufSize - 1) {
            std::memcpy(replyBuf + replyLen, bytes, size_t(size));
            replyLen = quint16(replyLen + size);
        }
        std::memcpy(lastChunk, bytes, size_t(size));
        lastChunkLen = quint16(size);
        offerReply(lastChunk, size);
        emit canMsgRcved();
    }
}

void Com2Can::frameReceived(const CanMsg &msg)
{
    rxMsg = msg;
    if (rxMsg.length > sizeof rxMsg.data)
        rxMsg.length = sizeof rxMsg.data;
    // Bytes past the length are whatever the adapter's or box's record held before (often an older
    // frame); every reader (counter table, CAN log, status codes, capture) sees them as 0 instead.
    std::memset(rxMsg.data + rxMsg.length, 0, sizeof rxMsg.data - rxMsg.length);

    const uint8_t *d = rxMsg.data;
    lastCanMsgText.id = QString::asprintf("0x%0X", unsigned(rxMsg.id));
    lastCanMsgText.ide = rxMsg.extended ? QStringLiteral("ext") : QStringLiteral("std");
    lastCanMsgText.length = QString::asprintf("%d", int(rxMsg.length));
    lastCanMsgText.data = QString::asprintf("%02X %02X %02X %02X %02X %02X %02X %02X", d[0], d[1], d[2], d[3],
                                            d[4], d[5], d[6], d[7]);
    lastCanMsgText.count = 1;

    collectReply(rxMsg);
    emit canMsgRcved();
}

void Com2Can::collectReply(const CanMsg &msg)
{
    if (msg.id != kReplyId || msg.extended)
        return;
    const int n = std::min(int(msg.length), int(sizeof msg.data));
    // The bootloader answers its request with a lone "C".
    if (n == 1 && msg.data[0] == 'C')
        cSeen = true;
    offerReply(msg.data, n);
    if (replyLen + n > kReplyBufSize - 1)
        return;
    std::memcpy(replyBuf + replyLen, msg.data, size_t(n));
    replyLen = quint16(replyLen + n);
}

void Com2Can::lineChanged()
{
    m_ledger.lineChanged();
    m_line.clear();
    m_deferred.clear();
}

void Com2Can::logAnswerNotTaken(RequestLedger::Verdict verdict)
{
    if (verdict == RequestLedger::Verdict::Unowed)
        m_answerLog.report(QStringLiteral("Modbus answer that fits no request still owed an answer, not taken"));
    else if (verdict == RequestLedger::Verdict::Unplaced)
        m_answerLog.report(
            QStringLiteral("Modbus answer that fits requests asking for different registers, not taken"));
}

// The bytes go to the frame matching, whether or not the reply buffer had room for them. Whole frames are
// taken off the front as the ledger judges them; a byte no frame can start with goes one at a time, so an
// answer behind a cut one or behind line noise is still found.
void Com2Can::offerReply(const unsigned char *bytes, int length)
{
    if (!m_ledger.answersDue()) {
        m_line.clear();
        return;
    }
    m_line.append(reinterpret_cast<const char *>(bytes), length);
    const auto *line = reinterpret_cast<const uint8_t *>(m_line.constData());
    unsigned taken = 0;
    while (taken < unsigned(m_line.size()) && m_ledger.answersDue()) {
        const RequestLedger::Front front = m_ledger.judge(line + taken, unsigned(m_line.size()) - taken);
        if (front.verdict == RequestLedger::Verdict::Wait)
            break;
        switch (front.verdict) {
        case RequestLedger::Verdict::Unplaced:
        case RequestLedger::Verdict::Unowed:
            logAnswerNotTaken(front.verdict);
            [[fallthrough]];
        case RequestLedger::Verdict::Answer:
        case RequestLedger::Verdict::Refused:
        case RequestLedger::Verdict::Late:
            ++answerCount;
            break;
        default:
            break;
        }
        if (front.verdict == RequestLedger::Verdict::Answer
            && modbus.unpack(line + taken, front.length) == CModBus1::kStatusOk)
            replyComplete = true;
        else if (front.verdict == RequestLedger::Verdict::Refused)
            replyException = front.exception;
        else if (front.awaitedFits)
            m_deferred = m_ledger.current();  // the earlier send it could be is settled now: ask again
        taken += front.length;
    }
    if (!m_ledger.answersDue())
        m_line.clear();
    else
        m_line.remove(0, qsizetype(taken));
}
