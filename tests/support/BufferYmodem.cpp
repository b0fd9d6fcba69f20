/*
 * Two Ymodem test peers. BufferYmodem implements the engine's callback, read and write over
 * QByteArray buffers, and plays sender or receiver as fixed at construction; step() runs one
 * engine step in that role. StepBootloader is a separate receiver driven by a step counter. hear()
 * gathers incoming bytes, and step() advances the clock, releases answers whose step has come,
 * parses at most one heard frame and plans its reply in m_due through answer(). sent() sees every
 * outgoing batch, so the silence timing and the deafness after a "C" follow what was actually
 * sent.
 */
#include "BufferYmodem.h"

#include "WireReference.h"

#include <cstring>
#include <utility>

void BufferYmodem::step()
{
    if (m_receiving)
        receive();
    else
        transmit();
}

QByteArray BufferYmodem::takeOut()
{
    // Hands the collected output over and leaves outbox empty, so each written byte is taken once.
    return std::exchange(outbox, {});
}

QByteArray BufferYmodem::receivedFile() const
{
    // Block 0 reads "name\0size[ more]\0", so the size is the first space-separated word after the
    // first NUL. For example, "image.bin\0300 0\0" gives 300, and received is cut to 300 bytes,
    // which drops the fill of the last block.
    const qsizetype nameEnd = header.indexOf('\0');
    const QByteArray size = header.mid(nameEnd + 1).split('\0').first().split(' ').first();
    return received.left(size.toLongLong());
}

int BufferYmodem::callback(int status, uint8_t *data, uint32_t *length)
{
    // A null data pointer reports an end of the session: its status is logged and acknowledged.
    if (!data) {
        ends.append(status);
        return CodeAck;
    }
    if (status == refuse)
        return CodeCan;
    if (m_receiving) {
        (status == StatusEstablish ? header : received).append(reinterpret_cast<const char *>(data), *length);
        return CodeAck;
    }
    if (status == StatusEstablish) {
        const QByteArray info = fileName + '\0' + QByteArray::number(file.size()) + '\0';
        // Copies at most 128 bytes of the name and size, but always reports a 128-byte block.
        std::memcpy(data, info.constData(), size_t(qMin<qsizetype>(info.size(), 128)));
        *length = 128;
        return CodeAck;
    }
    if (sent >= file.size())
        return CodeEot;
    const qsizetype left = file.size() - sent;
    // A remainder of at most 128 bytes goes in a short block. For example, 1100 bytes with
    // blockSize 1024 send 1024 and then 76 in a 128-byte block; bytes past n in that block are not
    // written here.
    const uint32_t chunk = left <= 128 ? 128 : blockSize;
    const qsizetype n = qMin<qsizetype>(chunk, left);
    std::memcpy(data, file.constData() + sent, size_t(n));
    sent += n;
    *length = chunk;
    return CodeAck;
}

uint32_t BufferYmodem::read(uint8_t *buffer, uint32_t maxLength)
{
    // Hands over at most what inbox holds, and returns 0 when it is empty.
    const uint32_t n = qMin<uint32_t>(maxLength, uint32_t(inbox.size()));
    std::memcpy(buffer, inbox.constData(), n);
    inbox.remove(0, n);
    return n;
}

void BufferYmodem::write(const uint8_t *buffer, uint32_t length)
{
    outbox.append(reinterpret_cast<const char *>(buffer), qsizetype(length));
}

namespace {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEotByte = 0x04;
constexpr char kAckByte = 0x06;
constexpr char kNakByte = 0x15;
constexpr char kCanByte = 0x18;

} // namespace

void StepBootloader::hear(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Bytes that arrive before its first ask or while it is deaf are counted as lost, not heard.
    if (m_now < m_deafUntil || m_now < asksAt) {
        m_lostBytes += int(bytes.size());
        return;
    }
    m_input += bytes;
    // Hearing restarts the silence clock that step() uses to decide when to ask.
    m_quietSince = m_now;
}

void StepBootloader::sent(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_quietSince = m_now;
    // Any "C" in an outgoing batch drops the unread input and extends the deafness.
    if (deafAfterC > 0 && bytes.contains('C')) {
        m_lostBytes += int(m_input.size());
        m_input.clear();
        m_deafUntil = qMax(m_deafUntil, m_now + deafAfterC);
    }
}

QByteArray StepBootloader::step()
{
    // Each call is one step of time; planned answers leave from the front of the queue for as long
    // as their step has come.
    ++m_now;
    QByteArray out;
    const auto takeDue = [this, &out] {
        while (!m_due.isEmpty() && m_due.first().step <= m_now)
            out += m_due.takeFirst().bytes;
    };
    takeDue();
    if (asksAt > 0 && m_now == asksAt)
        out += 'C';
    // Still at work on the packet before, or no longer at work at all: what came meanwhile waits.
    if (!m_due.isEmpty() || m_cancelled || m_gaveUp) {
        sent(out);
        return out;
    }
    bool heardPacket = false;
    // At most one packet is handled per step; stray bytes and lost copies don't count, so the loop
    // goes on past them.
    while (!m_input.isEmpty() && !heardPacket) {
        const char head = m_input.at(0);
        if (head == kCanByte) {
            m_cancelled = true;
            m_input.clear();
            sent(out);
            return out;
        }
        if (head != kEotByte && head != kSoh && head != kStx) {
            m_input.remove(0, 1);  // a stray byte
            continue;
        }
        // Frame lengths: an EOT is 1 byte alone, an SOH block is 3 header bytes + 128 data + 2
        // check bytes = 133, and an STX block is 3 + 1024 + 2 = 1029.
        const qsizetype size = head == kEotByte ? 1 : head == kSoh ? 133 : 1029;
        if (m_input.size() < size)
            break;  // the rest is still on its way
        const QByteArray frame = m_input.left(size);
        m_input.remove(0, size);
        int packet = kEot;
        bool good = true;
        QByteArray data;
        if (head != kEotByte) {
            const quint8 number = quint8(frame.at(1));
            data = frame.mid(3, size - 5);
            // A frame is good only if the complement byte matches and rebuilding it from its
            // number and data with ymodemPacket gives the same bytes, which also checks the
            // trailing bytes.
            good = frame.at(2) == char(0xFF - number) && ymodemPacket(number, data) == frame;
            packet = number;
            // Block 0 after an acknowledged EOT is the closing block. Block 0 once data blocks
            // were taken gets the name -1, which answer() treats as neither next nor repeat, so it
            // is NAKed and counted as out of order.
            if (number == 0 && m_eotAcknowledged)
                packet = kClosing;
            else if (number == 0 && m_next > 1)
                packet = -1;  // block 0 once data has come: out of order
        }
        // Copies are counted per packet name before the loss check, so lost copies take a copy
        // index too. For example, if loses(3, 0) holds, the second block 3 to arrive is copy 1.
        const int copy = m_copies[packet]++;
        if (loses && loses(packet, copy)) {
            m_lostBytes += int(size);
            continue;
        }
        heardPacket = true;
        answer(packet, copy, good, data);
    }
    takeDue();
    // Waiting for a packet in silence: it asks, and after its asks in a row it gives up.
    if (askEvery > 0 && !heardPacket && out.isEmpty() && m_due.isEmpty() && !m_finished
        && m_now - m_quietSince >= askEvery) {
        // m_asks resets only when answer() hears a packet, so after five asks in a row the next
        // silence makes it give up.
        if (m_asks == kAsksBeforeCancel) {
            out += QByteArray(2, kCanByte);
            m_gaveUp = true;
        } else {
            out += 'C';
            ++m_asks;
        }
    }
    sent(out);
    return out;
}

void StepBootloader::answer(int packet, int copy, bool good, const QByteArray &data)
{
    // Packets are recorded and reset the asks even when it has fallen silent.
    m_heard.append(packet);
    m_asks = 0;
    if (silentFrom >= 0 && packet == silentFrom)
        m_silent = true;
    if (m_silent)
        return;
    // The reply is planned answerSteps later. With 0 it still leaves in this step, because step()
    // takes due answers again after parsing.
    const qint64 at = m_now + (answerSteps ? answerSteps(packet, copy) : 0);
    const auto send = [this](qint64 when, const QByteArray &bytes) { m_due.append({when, bytes}); };
    const QByteArray ack(1, kAckByte);
    const QByteArray nak(1, kNakByte);
    const QByteArray repeated = naksRepeats ? nak : ack;
    if (manner == Manner::RefusesAll) {
        send(at, nak);
        return;
    }
    if (manner == Manner::AsksAgain) {
        send(at, "C");
        return;
    }
    // Damaged or refused copies are answered before any state changes, so they never advance the
    // block count.
    if (!good || (refuses && refuses(packet, copy))) {
        send(at, asksForDamaged ? QByteArray("C") : nak);
        return;
    }
    if (packet == kEot) {
        if (m_eotAcknowledged) {
            send(at, naksRepeats ? nak : ack + 'C');
        } else if (m_eots++ == 0) {
            send(at, nak);
        } else {
            m_eotAcknowledged = true;
            send(at, ack + 'C');
        }
        return;
    }
    if (packet == kClosing) {
        m_finished = true;
        send(at, ack);
        return;
    }
    if (packet == 0) {
        if (m_next == 0) {
            m_header = data;
            m_next = 1;
            send(at, ack);
            // The "C" asking for block 1 is planned eraseSteps after the ACK, which models the
            // flash erase.
            send(at + eraseSteps, "C");
            if (deafWhileErasing)
                m_deafUntil = qMax(m_deafUntil, at + eraseSteps);
        } else {
            send(at, repeated);  // a repeat of block 0
        }
        return;
    }
    // Block numbers wrap at 256, so m_next is compared by its low byte; for example, m_next 257
    // accepts block 1.
    if (m_next >= 1 && m_eots == 0 && packet == (m_next & 0xFF)) {
        m_data += data;
        ++m_next;
        ++m_blocksTaken;
        send(at, ack);
    } else if (m_next > 1 && packet == ((m_next - 1) & 0xFF)) {
        send(at, repeated);  // a repeat of the block it took last
    } else {
        ++m_outOfOrder;
        send(at, nak);
    }
}

QByteArray StepBootloader::image() const
{
    // Parses the size from block 0 the same way as BufferYmodem::receivedFile.
    const qsizetype nameEnd = m_header.indexOf('\0');
    const QByteArray size = m_header.mid(nameEnd + 1).split('\0').first().split(' ').first();
    return m_data.left(size.toLongLong());
}
