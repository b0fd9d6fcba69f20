/*
 * Plays a Modbus RTU controller behind a link for tests. Bytes from send or sendFrame pass through
 * accept into an inbox, where parseRequests cuts them into frames and checks each frame's CRC and
 * station. It builds the reply with answer or as a refusal and queues it with a delay counted in
 * polls. poll counts those delays down and hands due replies to the sink, as one chunk or as
 * 8-byte CAN messages. In bootloader mode the inbox is searched for the request string and node
 * character instead, and after the answer a BufferYmodem receiver, stepped once per poll, takes
 * the bytes.
 */
#include "FakeController.h"
#include "BufferYmodem.h"
#include "WireReference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Only standard data frames with this ID are taken as request bytes in sendFrame; other frames are
// counted but ignored.
constexpr uint32_t kRequestId = 0x602;
// Every reply message built in deliver carries this ID.
constexpr uint32_t kReplyId = 0x6D2;
// These three start addresses are answered from the identity text by readRegisters, but only with
// the exact counts it checks.
constexpr quint16 kSoftVerRegister = 0xFFEE;
constexpr quint16 kHwVerRegister = 0xFFED;
// Also the upper bound of the exception range in parseRequests: reads and writes starting here or
// above are never refused by setExceptionFrom.
constexpr quint16 kTypeRegister = 0xFFEC;
// In bootloader mode nothing happens until this exact byte sequence appears in the input.
const QByteArray kBootRequest = QByteArrayLiteral("WrflRqst");

// Characters laid into registers two by two, the first in the high byte, zero-padded.
QList<quint16> charRegisters(const QByteArray &text, int registers)
{
    // Example: text "ab" with 2 registers gives 0x6162, then 0x0000, because bytes past the text's
    // end are read as 0.
    QList<quint16> out;
    for (int i = 0; i < registers; ++i) {
        const quint8 hi = 2 * i < text.size() ? quint8(text[2 * i]) : 0;
        const quint8 lo = 2 * i + 1 < text.size() ? quint8(text[2 * i + 1]) : 0;
        out.append(quint16(hi << 8 | lo));
    }
    return out;
}

// Big-endian: bytes 0x12 0x34 at `at` give 0x1234; the caller must make sure at + 1 is inside the
// array.
quint16 word(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

} // namespace

FakeController::FakeController(int station)
    : m_station(station)
{
}

void FakeController::setIdentity(const QByteArray &softVer, const QByteArray &hwVer, const QByteArray &type)
{
    // Truncates to 4, 4 and 32 bytes, which fill 2, 2 and 16 registers; shorter values are
    // zero-padded only when read.
    m_softVer = softVer.left(4);
    m_hwVer = hwVer.left(4);
    m_type = type.left(32);
}

void FakeController::setBootloaderMode(bool on, char node)
{
    m_bootloader = on;
    m_bootNode = node;
    // Both flags are reset, so each call starts a new session that waits for the request string
    // again.
    m_bootArmed = false;
    m_bootAnswered = false;
}

void FakeController::setBootloaderReceives(bool on)
{
    // A new receiver replaces any earlier one, and the recorded boot input starts empty again.
    m_bootReceiver = on ? std::make_shared<BufferYmodem>(true) : nullptr;
    m_bootInput.clear();
}

QByteArray FakeController::flashedHeader() const
{
    return m_bootReceiver ? m_bootReceiver->header : QByteArray();
}

QByteArray FakeController::flashedImage() const
{
    return m_bootReceiver ? m_bootReceiver->receivedFile() : QByteArray();
}

QList<int> FakeController::bootloaderEnds() const
{
    return m_bootReceiver ? m_bootReceiver->ends : QList<int>();
}

// One receiver step per poll (its idle time counts in polls, as the bootloader's counts in its own ticks),
// and more while whole packets wait. What it answers arrives at the next poll.
void FakeController::stepBootReceiver()
{
    // Only after the "C" answer, and only until the receiver reports an end, so the flashed data
    // stays as it was at that end.
    if (!m_bootReceiver || !m_bootAnswered || !m_bootReceiver->ends.isEmpty())
        return;
    int steps = 0;
    // At least one step per poll; further steps run while received bytes wait and no end is
    // reported, up to 64 per poll.
    do {
        m_bootReceiver->receive();
    } while (!m_bootReceiver->inbox.isEmpty() && m_bootReceiver->ends.isEmpty() && ++steps < 64);
    // The exchange empties the outbox, so each answer is queued exactly once.
    if (!m_bootReceiver->outbox.isEmpty())
        m_pendingReplies.append({std::exchange(m_bootReceiver->outbox, {}), 1, false});
}

void FakeController::queueCanMessage(uint32_t id, const QByteArray &data, bool extended, bool remote)
{
    CanMsg msg;
    msg.id = id;
    // Data longer than 8 bytes is cut to 8.
    msg.length = quint8(qMin<qsizetype>(data.size(), 8));
    std::memcpy(msg.data, data.constData(), msg.length);
    msg.extended = extended ? 1 : 0;
    msg.remote = remote ? 1 : 0;
    m_pendingMsgs.append(msg);
}

void FakeController::dropLink(const QString &why)
{
    // Only sets the error; the link stays open until clearError or close.
    m_error = true;
    m_errorText = why;
}

void FakeController::restart(int deafPolls)
{
    // Identity, station, failure and delay settings are kept. Example for the deaf window: at poll
    // 10 with deafPolls 3, bytes that arrive while the poll count is 10, 11 or 12 are recorded but
    // not parsed.
    m_registers.clear();
    m_pendingReplies.clear();
    m_inbox.clear();
    m_deafUntil = m_polls + deafPolls;
}

bool FakeController::open(const LinkSettings &settings)
{
    // Always succeeds and does not clear an earlier error.
    m_settings = settings;
    m_open = true;
    return true;
}

void FakeController::clearError()
{
    m_error = false;
    m_errorText.clear();
}

bool FakeController::send(const QByteArray &bytes)
{
    // Byte sends are refused on a CAN-carrying fake or while closed.
    if (!m_open || m_frames)
        return false;
    accept(bytes);
    return true;
}

qint64 FakeController::sendFrame(const CanMsg &msg)
{
    if (!m_open || !m_frames)
        return -1;
    ++m_sentFrames;
    if (msg.id == kRequestId && !msg.extended && !msg.remote)
        accept(QByteArray(reinterpret_cast<const char *>(msg.data), qMin<int>(msg.length, 8)));
    // Reports sizeof(CanMsg) as written for every accepted frame, including frames it ignores.
    return qint64(sizeof(CanMsg));
}

void FakeController::accept(const QByteArray &bytes)
{
    // Every byte is recorded, even those that arrive while it is deaf.
    m_received += bytes;
    if (m_polls < m_deafUntil)
        return;
    m_inbox += bytes;
    parseRequests();
}

int FakeController::expectedLength() const
{
    // The caller guarantees at least 2 bytes. It returns 0 when the length is not yet known and -1
    // for a function it cannot frame.
    switch (quint8(m_inbox[1])) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        // Station, function, two address bytes, two count or value bytes, two CRC bytes.
        return 8;
    case 15: case 16:
        // 7 header bytes, the data bytes counted at index 6, then the CRC: a write of 2 registers
        // (count byte 4) needs 13 bytes.
        return m_inbox.size() < 7 ? 0 : 9 + quint8(m_inbox[6]);
    default:
        return -1;
    }
}

void FakeController::parseRequests()
{
    if (m_bootloader) {
        // The bootloader speaks no Modbus: it waits for the request, then for its node character.
        if (m_bootAnswered && m_bootReceiver) {
            // Once the receiver has answered, every byte goes to it and is also kept for
            // bootloaderInput.
            m_bootInput += m_inbox;
            m_bootReceiver->inbox += std::exchange(m_inbox, {});
            return;
        }
        if (!m_bootArmed) {
            const qsizetype at = m_inbox.indexOf(kBootRequest);
            if (at < 0) {
                // Keeps the last 7 bytes (the request's length minus one), so a request split
                // across sends is still found.
                m_inbox = m_inbox.right(kBootRequest.size() - 1);
                return;
            }
            m_bootArmed = true;
            // Drops the request and everything before it; the node character must follow it.
            m_inbox.remove(0, at + kBootRequest.size());
        }
        // The node character may be anywhere after the request, and it is answered once.
        if (!m_bootAnswered && m_inbox.contains(m_bootNode)) {
            m_bootAnswered = true;
            if (m_bootReceiver) {
                m_bootReceiver->receive();  // its first step asks for the file with "C"
                m_pendingReplies.append({std::exchange(m_bootReceiver->outbox, {}), m_delayPolls, false});
            } else {
                m_pendingReplies.append({QByteArrayLiteral("C"), m_delayPolls, false});
            }
        }
        // Any other input is thrown away, including input after the answer when no receiver is
        // set.
        m_inbox.clear();
        return;
    }
    // Takes as many whole frames as the inbox holds, one per pass.
    while (m_inbox.size() >= 2) {
        const int need = expectedLength();
        if (need < 0) {  // no function this controller knows: the frame is lost
            ++m_badCrcCount;
            // The length of an unknown frame cannot be known, so all buffered bytes are dropped
            // and counted as a bad CRC.
            m_inbox.clear();
            return;
        }
        if (need == 0 || m_inbox.size() < need)
            return;
        const QByteArray frame = m_inbox.left(need);
        m_inbox.remove(0, need);
        // Recomputes the CRC over all but the last two bytes; a bad frame is already consumed, so
        // parsing goes on with the bytes after it.
        if (withCrc16(frame.left(need - 2)) != frame) {
            ++m_badCrcCount;
            continue;
        }
        // A frame is checked for its station only after its CRC passes, so only well-formed frames
        // count as foreign.
        if (quint8(frame[0]) != m_station) {
            ++m_foreignCount;
            continue;
        }
        ++m_requestCount;
        m_requests.append(frame);
        m_requestPolls.append(m_polls);
        // A request it refuses changes nothing.
        const quint8 fn = quint8(frame[1]);
        const int first = word(frame, 2);
        // Example with the exception range starting at 100: a read of 3 registers from 98 reaches
        // 101 > 100 and is refused, while 2 registers (up to 100) are answered. A single-register
        // write (function 6) is refused only by WriteRefused.
        const bool refused = (m_exceptionCode != 0 && (fn == 3 || fn == 16) && first < kTypeRegister
                              && first + word(frame, 4) > m_exceptionFrom)
                             || (m_failure == Failure::WriteRefused && (fn == 16 || fn == 6));
        // WriteRefused without an exception code answers with code 2.
        const char code = char(m_exceptionCode != 0 ? m_exceptionCode : 2);
        // A refused request never reaches answer, so its registers stay as they were; the refusal
        // is station, function | 0x80, code and CRC.
        QByteArray reply = refused ? withCrc16(frame.left(1) + char(fn | 0x80) + code) : answer(frame);
        if (m_replyStation > 0) {
            // The CRC is computed again, so the reply from the other station stays well formed.
            reply[0] = char(m_replyStation);
            reply = withCrc16(reply.left(reply.size() - 2));
        }
        // Busy with the replies before this one: this one is ready the delay after the last of them.
        const int asked = m_delayOf ? m_delayOf(m_requestCount) : m_delayPolls;
        // A negative or zero delay becomes its magnitude, at least 1: -3 gives 3 and 0 gives 1.
        const int own = std::max(1, std::abs(asked));
        // Example: if the last waiting reply has 2 polls left and this one needs 3, it waits 5.
        const int delay = own + (m_oneAtATime && !m_pendingReplies.isEmpty() ? m_pendingReplies.last().pollsLeft : 0);
        // Except for refused requests, answer has already run, so writes change the registers in
        // every case below, whether or not a reply follows.
        switch (m_failure) {
        case Failure::None:
            break;
        case Failure::NoReply:
            continue;
        case Failure::NoWriteReply:
            if (quint8(frame[1]) == 16 || quint8(frame[1]) == 6)
                continue;
            break;
        case Failure::WriteRefused:
            break;
        case Failure::SecondAttemptOnly:
            // Requests 1, 3, 5, ... get nothing, so a retry of each is answered.
            if (m_requestCount % 2 == 1)
                continue;
            break;
        case Failure::BadCrc:
            // Flipping the last byte makes the CRC check fail at the receiver.
            reply[reply.size() - 1] = char(reply.back() ^ 0x5A);
            break;
        case Failure::ExceptionReply:
            reply = withCrc16(QByteArray() + frame[0] + char(quint8(frame[1]) | 0x80) + char(2));
            break;
        case Failure::DropLink:
            // Half the reply, rounded down (4 bytes of a 9-byte read reply), then the link error
            // after it is handed over.
            m_pendingReplies.append({reply.left(reply.size() / 2), delay, true});
            continue;
        }
        // A lost reply still waits its delay and counts as pending, so a one-at-a-time controller
        // stays busy for it.
        m_pendingReplies.append({reply, delay, false, asked < 0});
    }
}

QByteArray FakeController::readRegisters(quint16 address, quint16 count) const
{
    QList<quint16> values;
    // Identity text is used only for the exact start and count; any other read, even one
    // overlapping it, uses the flat image, where unset registers read 0.
    if (address == kSoftVerRegister && count == 2)
        values = charRegisters(m_softVer, 2);
    else if (address == kHwVerRegister && count == 2)
        values = charRegisters(m_hwVer, 2);
    else if (address == kTypeRegister && count == 16)
        values = charRegisters(m_type, 16);
    else
        for (int i = 0; i < count; ++i)
            values.append(registerAt(quint16(address + i)));
    QByteArray out;
    for (quint16 v : values) {
        out.append(char(v >> 8));
        out.append(char(v & 0xFF));
    }
    return out;
}

QByteArray FakeController::answer(const QByteArray &request)
{
    const quint8 fn = quint8(request[1]);
    const quint16 address = word(request, 2);
    QByteArray body = request.left(2);
    // A read of 0 or more than 125 registers falls through to exception 1.
    if (fn == 3 && word(request, 4) >= 1 && word(request, 4) <= 125) {
        const QByteArray data = readRegisters(address, word(request, 4));
        body += char(data.size());
        body += data;
    } else if (fn == 6) {
        setRegister(address, word(request, 4));
        // A single write is answered with the first 6 request bytes: station, function, address,
        // value.
        body = request.left(6);
    } else if (fn == 16) {
        const quint16 count = word(request, 4);
        // Stops at the data the frame actually holds before its CRC, so a count above the byte
        // count writes only the registers present.
        for (int i = 0; i < count && 7 + 2 * i + 1 < request.size() - 2; ++i)
            setRegister(quint16(address + i), word(request, 7 + 2 * i));
        body = request.left(6);
    } else {
        // Every other function framed by expectedLength gets exception 1.
        body = QByteArray() + request[0] + char(fn | 0x80) + char(1);
    }
    return withCrc16(body);
}

void FakeController::deliver(const QByteArray &bytes, LinkSink &sink)
{
    if (!m_frames) {
        sink.chunkReceived(bytes);
        return;
    }
    // A reply of 9 bytes becomes one message of 8 bytes and one of 1.
    for (qsizetype at = 0; at < bytes.size(); at += 8) {
        const QByteArray piece = bytes.mid(at, 8);
        CanMsg msg;
        msg.id = kReplyId;
        msg.length = quint8(piece.size());
        std::memcpy(msg.data, piece.constData(), size_t(piece.size()));
        sink.frameReceived(msg);
    }
}

void FakeController::poll(LinkSink &sink)
{
    // A closed fake does not count polls, so delays and deaf windows do not advance while it is
    // closed.
    if (!m_open)
        return;
    ++m_polls;
    stepBootReceiver();
    // Take everything due before handing it over: a receiver may send the next request from the sink.
    const QList<CanMsg> msgs = m_frames ? std::exchange(m_pendingMsgs, {}) : QList<CanMsg>();
    const QList<QByteArray> chunks = m_frames ? QList<QByteArray>() : std::exchange(m_pendingChunks, {});
    QList<PendingReply> due;
    for (auto it = m_pendingReplies.begin(); it != m_pendingReplies.end();) {
        // Every waiting reply loses one poll, and those that reach 0 leave in queue order.
        if (--it->pollsLeft <= 0) {
            due.append(*it);
            it = m_pendingReplies.erase(it);
        } else {
            ++it;
        }
    }
    // Queued messages and chunks are handed over before the due replies.
    for (const CanMsg &msg : msgs)
        sink.frameReceived(msg);
    for (const QByteArray &chunk : chunks)
        sink.chunkReceived(chunk);
    for (const PendingReply &reply : due) {
        if (reply.lost)
            continue;
        ++m_replyCount;
        deliver(reply.bytes, sink);
        if (reply.dropAfter)
            dropLink(QStringLiteral("link dropped mid-transfer"));
    }
}
