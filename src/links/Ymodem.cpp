#include "Ymodem.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPacketNone = 0;
constexpr uint32_t kPacketShort = 1;
constexpr uint32_t kPacketLong = 2;
constexpr uint8_t kRepeatC[] = {Ymodem::CodeC};
constexpr uint8_t kRepeatNak[] = {Ymodem::CodeNak};

} // namespace

Ymodem::Ymodem(uint32_t tickDivider, uint32_t timeoutLimit, uint32_t errorLimit)
    : m_tickDivider(tickDivider), m_timeoutLimit(timeoutLimit), m_errorLimit(errorLimit)
{
}

uint16_t Ymodem::crc16(const uint8_t *data, uint32_t length)
{
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc = uint16_t(crc ^ (uint16_t(data[i]) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

void Ymodem::reset()
{
    m_timeoutCount = 0;
    m_errorCount = 0;
    m_blockNumber = 0;
    m_packetState = 0;
    m_stage = StageNone;
    m_copiesOwed = 0;
    m_staleAnswers = 0;
    m_held = false;
    m_quietSteps = 0;
}

void Ymodem::begin()
{
    reset();
    m_stage = StageEstablishing;
}

void Ymodem::abort()
{
    reset();
    std::memset(m_txPacket, CodeCan, kCancelBytes);
    m_txLength = kCancelBytes;
    write(m_txPacket, m_txLength);
}

// ---------------------------------------------------------------------------------------------------------
// Shared by both sides

uint32_t Ymodem::receivePacket()
{
    if (m_packetState == 0) {
        if (read(m_rxPacket, 1) == 0)
            return kPacketNone;
        const uint8_t first = m_rxPacket[0];
        if (first != CodeSoh && first != CodeStx)
            return first;
        m_packetState = first == CodeSoh ? kPacketShort : kPacketLong;
        m_packetLength = 1;
    }
    const uint32_t total = m_packetState == kPacketShort ? kShortPacketBytes : kLongPacketBytes;
    const uint32_t got = read(m_rxPacket + m_packetLength, total - m_packetLength);
    m_packetLength += std::min(got, total - m_packetLength);
    if (m_packetLength < total)
        return kPacketNone;
    const uint32_t kind = m_packetState;
    m_packetState = 0;
    return kind;
}

void Ymodem::runStage(const StageStep (&steps)[kStageSteps], uint32_t stage, uint32_t got)
{
    const uint32_t index = std::min<uint32_t>(stage, StageFinished) - StageEstablishing;
    (this->*steps[index])(got);
}

bool Ymodem::isCancel(uint32_t code)
{
    return code == CodeCan || code == CodeA1 || code == CodeA2;
}

void Ymodem::cancelled()
{
    m_timeoutCount = 0;
    m_errorCount = 0;
    m_blockNumber = 0;
    m_stage = StageNone;
    m_copiesOwed = 0;
    m_staleAnswers = 0;
    m_held = false;
    m_quietSteps = 0;
    callback(StatusAbort, nullptr, nullptr);
}

void Ymodem::progressed()
{
    m_timeoutCount = 0;
    m_errorCount = 0;
    ++m_progressCount;
}

Ymodem::Wait Ymodem::waited(const uint8_t *repeat, uint32_t repeatLength, int status)
{
    ++m_timeoutCount;
    const uint64_t period = uint64_t(m_tickDivider) + 1;
    if (m_timeoutCount / period > m_timeoutLimit) {
        abort();
        callback(status, nullptr, nullptr);
        return Wait::Ended;
    }
    if (m_timeoutCount % period != 0 || !repeat || repeatLength == 0)
        return Wait::Idle;
    write(repeat, repeatLength);
    return Wait::Repeated;
}

bool Ymodem::counted()
{
    if (++m_errorCount <= m_errorLimit)
        return false;
    abort();
    callback(StatusError, nullptr, nullptr);
    return true;
}

void Ymodem::resend(const char *logText)
{
    if (counted())
        return;
    sendDue(false);
    if (logText)
        qDebug() << logText;
}

void Ymodem::refused(const char *logText)
{
    if (counted())
        return;
    sendDue(true);
    if (logText)
        qDebug() << logText;
}

void Ymodem::waitRepeating(const char *repeatLogText, const char *timeoutLogText)
{
    // A held packet is not repeated: it goes when the hold ends.
    const Wait wait = m_held ? waited(nullptr, 0, StatusError) : waited(m_txPacket, m_txLength, StatusError);
    if (wait == Wait::Repeated)
        ++m_copiesOwed;
    const char *text = wait == Wait::Ended ? timeoutLogText : wait == Wait::Repeated ? repeatLogText : nullptr;
    if (text)
        qDebug() << text;
}

bool Ymodem::staleAnswer(uint32_t code)
{
    if ((code != CodeAck && code != CodeNak) || m_staleAnswers == 0)
        return false;
    --m_staleAnswers;
    m_timeoutCount = 0;
    qDebug() << "stale" << (code == CodeAck ? "CodeAck" : "CodeNak") << "taken," << m_staleAnswers << "more owed";
    // The answers the next packet was held for have all come.
    if (m_held && m_staleAnswers == 0)
        sendPacket();
    return true;
}

uint32_t Ymodem::holdSteps() const
{
    return std::min(kHoldSteps, m_tickDivider);
}

bool Ymodem::quietStep(uint32_t code)
{
    if (!m_held || code != kPacketNone || ++m_quietSteps < holdSteps())
        return false;
    // The answers the packet was held for would have come: the copies that owe them were never heard.
    if (m_staleAnswers > 0) {
        qDebug() << m_staleAnswers << "stale answers never came: those copies were not heard";
        m_staleAnswers = 0;
    } else {
        qDebug() << m_copiesOwed << "answers never came: those copies were not heard";
        m_copiesOwed = 0;
    }
    sendPacket();
    return true;
}

bool Ymodem::takeOwedAnswer()
{
    if (m_copiesOwed == 0)
        return false;
    --m_copiesOwed;
    return true;
}

void Ymodem::settle()
{
    m_staleAnswers += m_copiesOwed;
    m_copiesOwed = 0;
    m_held = false;
}

void Ymodem::sendDue(bool refused)
{
    const uint32_t awaited = m_staleAnswers + (refused ? m_copiesOwed : 0);
    if (awaited == 0) {
        sendPacket();
        return;
    }
    m_held = true;
    m_quietSteps = 0;
}

void Ymodem::sendPacket()
{
    sendTx();
    ++m_copiesOwed;
    m_held = false;
}

void Ymodem::sendTx()
{
    write(m_txPacket, m_txLength);
}

void Ymodem::sendCodes(uint8_t first, uint8_t second)
{
    m_txPacket[0] = first;
    m_txPacket[1] = second;
    m_txLength = second == CodeNone ? 1 : 2;
    sendTx();
}

// Header, number, complement and CRC around the data already in place. A data length above 128 makes a
// 1024-byte packet; anything else a 128-byte one, so a packet always carries its full data area.
void Ymodem::buildPacket(uint8_t number, uint32_t dataLength)
{
    const bool isLong = dataLength > kShortDataBytes;
    const uint32_t size = isLong ? kLongDataBytes : kShortDataBytes;
    m_txPacket[0] = isLong ? CodeStx : CodeSoh;
    m_txPacket[1] = number;
    m_txPacket[2] = uint8_t(0xFF - number);
    const uint16_t crc = crc16(m_txPacket + 3, size);
    m_txPacket[3 + size] = uint8_t(crc >> 8);
    m_txPacket[4 + size] = uint8_t(crc & 0xFF);
    m_txLength = size + 5;
}

bool Ymodem::rxPacketGood(uint32_t kind, uint8_t number) const
{
    const uint32_t size = kind == kPacketShort ? kShortDataBytes : kLongDataBytes;
    if (m_rxPacket[1] != number || m_rxPacket[2] != uint8_t(0xFF - number))
        return false;
    const uint16_t crc = uint16_t(m_rxPacket[3 + size] << 8 | m_rxPacket[4 + size]);
    return crc16(m_rxPacket + 3, size) == crc;
}

// ---------------------------------------------------------------------------------------------------------
// Sending side

void Ymodem::transmit()
{
    static constexpr StageStep kSteps[kStageSteps] = {&Ymodem::transmitEstablishing, &Ymodem::transmitEstablished,
                                                      &Ymodem::transmitTransmitting, &Ymodem::transmitFinishing,
                                                      &Ymodem::transmitFinished};
    if (m_stage == StageNone) {
        begin();
        return;
    }
    const uint32_t stage = m_stage;
    const uint32_t code = receivePacket();
    if (isCancel(code)) {
        cancelled();
        if (stage == StageTransmitting)
            qDebug() << "StageTransmitting_CodeCan";
        return;
    }
    if (code == CodeAck || code == CodeNak) {
        m_quietSteps = 0;
        // Answers to copies of packets already settled come before any answer to the packet waited on.
        if (staleAnswer(code))
            return;
    } else if (quietStep(code)) {
        return;  // the held packet went
    }
    runStage(kSteps, stage, code);
}

void Ymodem::transmitEstablishing(uint32_t code)
{
    if (code != CodeC) {
        waited(nullptr, 0, StatusTimeout);
        return;
    }
    std::memset(m_txPacket + 3, 0, kShortDataBytes);
    uint32_t length = kShortDataBytes;
    if (callback(StatusEstablish, m_txPacket + 3, &length) != CodeAck) {
        abort();
        return;
    }
    // Block 0 (file name and size) is always a 128-byte packet.
    buildPacket(0, kShortDataBytes);
    m_blockNumber = 0;
    m_stage = StageEstablished;
    progressed();
    sendPacket();
    qDebug() << "StageEstablishing_SendFileInfo";
}

void Ymodem::transmitEstablished(uint32_t code)
{
    switch (code) {
    case CodeAck: {
        // Once block 1 (or the end) is ready, a further acknowledgement must not take the next data in
        // its place: that data would never be sent. It waits for the receiver's CodeC like any idle step,
        // also when it answers a copy of block 1 that went out as a repeat while waiting for that "C" (the
        // receiver has that copy, so a refusal of another one asks for nothing more).
        if (!takeOwedAnswer())
            break;
        if (m_blockNumber != 0) {
            m_held = false;
            break;
        }
        settle();
        progressed();
        std::memset(m_txPacket + 3, 0x00, kLongDataBytes);
        uint32_t length = kLongDataBytes;
        const int answer = callback(StatusTransmit, m_txPacket + 3, &length);
        if (answer == CodeAck) {
            buildPacket(1, length);
            m_blockNumber = 1;  // goes out on the receiver's CodeC
        } else if (answer == CodeEot) {
            // An empty file: the end of transmission also waits for the receiver's CodeC. Receivers
            // clear their input after block 0 and take an end of transmission only when the line stays
            // quiet after it, so one sent at once as well would be lost or spoil the one sent on the CodeC.
            m_txPacket[0] = CodeEot;
            m_txLength = 1;
            m_blockNumber = 2;
            qDebug() << "StageEstablished_CodeAck_callback_CodeEot";
        } else {
            abort();
            qDebug() << "StageEstablished_CodeAck_callback_default";
        }
        return;
    }
    case CodeC:
        if (m_blockNumber == 0) {
            // The receiver asks for block 0 again: a refusal like a NAK, and no progress. Clearing the counts
            // here would let a receiver that answers every block 0 with "C" keep the transfer going forever.
            if (counted())
                return;
        } else {
            // After block 0's acknowledgement the "C" asks for data: block 1 (stage 3) or the end of
            // transmission (stage 4). Copies of it sent as repeats meanwhile still owe their answers.
            progressed();
            m_stage += m_blockNumber;
            if (m_stage == StageFinishing)
                m_blockNumber = 0;  // the end of transmission is waited on
        }
        sendDue(false);
        qDebug() << "StageEstablished_CodeC" << m_txLength;
        return;
    case CodeNak:
        // Block 0 (or a repeated block 1) refused, or, with nothing owed, block 1 asked for without a "C".
        if (takeOwedAnswer())
            refused("StageEstablished_CodeNak");
        else
            resend("StageEstablished_CodeNak");
        return;
    default:
        break;
    }
    waitRepeating("StageEstablished_default", "StageEstablished_default_timeout");
}

void Ymodem::transmitTransmitting(uint32_t code)
{
    // An acknowledgement no copy owes settles nothing: it is an idle step.
    if (code == CodeAck && takeOwedAnswer()) {
        settle();
        progressed();
        std::memset(m_txPacket + 3, 0xFF, kLongDataBytes);
        uint32_t length = kLongDataBytes;
        const int answer = callback(StatusTransmit, m_txPacket + 3, &length);
        if (answer == CodeAck) {
            ++m_blockNumber;  // 8 bits: 255 wraps to 0
            buildPacket(m_blockNumber, length);
            sendDue(false);
            qDebug() << "StageTransmitting_CodeAck_Callback_CodeAck";
        } else if (answer == CodeEot) {
            m_blockNumber = 0;
            m_stage = StageFinishing;
            m_txPacket[0] = CodeEot;
            m_txLength = 1;
            sendDue(false);
            qDebug() << "StageTransmitting_CodeAck_Callback_CodeEot";
        } else {
            abort();
            qDebug() << "StageTransmitting_CodeAck_Callback_default";
        }
        return;
    }
    if (code == CodeNak) {
        if (takeOwedAnswer())
            refused("StageTransmitting_CodeNak");
        else
            resend("StageTransmitting_CodeNak");
        return;
    }
    waitRepeating("StageTransmitting_default", "StageTransmitting_default_timeout");
}

// Block number 0: the end of transmission is waited on. 1: it was acknowledged, and the closing block 0
// (built then) goes out on the receiver's "C", as block 1 does after block 0's acknowledgement.
void Ymodem::transmitFinishing(uint32_t code)
{
    if (m_blockNumber != 0) {
        if (code == CodeC) {
            progressed();
            m_stage += m_blockNumber;  // StageFinished
            sendDue(false);
        } else if (code == CodeAck || code == CodeNak) {
            // An answer to a copy of the closing block that went out as a repeat while waiting for the "C",
            // or, with nothing owed, a NAK that asks for it.
            transmitFinished(code);
        } else {
            waitRepeating(nullptr, nullptr);
        }
        return;
    }
    if (code == CodeAck && takeOwedAnswer()) {
        // The end of transmission is taken: the receiver holds the whole file, and answers its other copies
        // still owe are stale. The closing block waits for the receiver's "C".
        settle();
        progressed();
        std::memset(m_txPacket + 3, 0, kShortDataBytes);
        buildPacket(0, kShortDataBytes);
        m_blockNumber = 1;
        return;
    }
    if (code == CodeNak || code == CodeC) {
        // Receivers refuse the first end of transmission on purpose, so the refusal is no error; it is no
        // progress either, and counts as a step of waiting: a receiver that refuses every one runs into the
        // time-out. A "C" before any end of transmission was acknowledged asks for it again the same way; it
        // never moves on to the closing block.
        if (code == CodeNak)
            takeOwedAnswer();
        if (waited(nullptr, 0, StatusError) == Wait::Ended)
            return;
        sendDue(true);
        return;
    }
    // An acknowledgement no copy owes is an idle step.
    waitRepeating(nullptr, nullptr);
}

void Ymodem::transmitFinished(uint32_t code)
{
    if (code == CodeAck && takeOwedAnswer()) {
        reset();
        callback(StatusFinish, nullptr, nullptr);
        return;
    }
    if (code == CodeNak && takeOwedAnswer()) {
        refused(nullptr);
        return;
    }
    if (code == CodeNak || code == CodeC) {
        resend(nullptr);
        return;
    }
    waitRepeating(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Receiving side

void Ymodem::receive()
{
    static constexpr StageStep kSteps[kStageSteps] = {&Ymodem::receiveEstablishing, &Ymodem::receiveData,
                                                      &Ymodem::receiveData, &Ymodem::receiveFinishing,
                                                      &Ymodem::receiveFinished};
    if (m_stage == StageNone) {
        begin();
        sendCodes(CodeC);
        return;
    }
    const uint32_t got = receivePacket();
    if (isCancel(got)) {
        cancelled();
        return;
    }
    runStage(kSteps, m_stage, got);
}

void Ymodem::receiveEstablishing(uint32_t got)
{
    if (got != kPacketShort) {
        waited(kRepeatC, 1, StatusTimeout);
        return;
    }
    if (!rxPacketGood(got, 0)) {
        if (!counted())
            sendCodes(CodeC);
        return;
    }
    progressed();
    uint32_t length = kShortDataBytes;
    if (callback(StatusEstablish, m_rxPacket + 3, &length) != CodeAck) {
        abort();
        return;
    }
    m_stage = StageEstablished;
    sendCodes(CodeAck, CodeC);
}

void Ymodem::receiveData(uint32_t got)
{
    if (got == CodeEot) {
        progressed();
        m_stage = StageFinishing;
        sendCodes(CodeNak);
        return;
    }
    if (got != kPacketShort && got != kPacketLong) {
        waited(kRepeatNak, 1, StatusError);
        return;
    }
    // Block 1 comes after block 0 (StageEstablished), and 255 is followed by 0.
    const uint8_t next = uint8_t(m_blockNumber + 1);
    if (rxPacketGood(got, next)) {
        progressed();
        uint32_t length = got == kPacketShort ? kShortDataBytes : kLongDataBytes;
        if (callback(StatusTransmit, m_rxPacket + 3, &length) != CodeAck) {
            abort();
            return;
        }
        m_blockNumber = next;
        m_stage = StageTransmitting;
        sendCodes(CodeAck);
        return;
    }
    if (counted())
        return;
    if (m_stage == StageEstablished) {
        // A repeated block 0 means our acknowledgement was lost: give it again, with the request for data.
        if (got == kPacketShort && rxPacketGood(got, 0))
            sendCodes(CodeAck, CodeC);
        else
            sendCodes(CodeNak);
        return;
    }
    // A repeated block means our acknowledgement was lost; its data is already taken.
    sendCodes(rxPacketGood(got, m_blockNumber) ? CodeAck : CodeNak);
}

void Ymodem::receiveFinishing(uint32_t got)
{
    if (got == CodeEot) {
        progressed();
        m_stage = StageFinished;
        sendCodes(CodeAck, CodeC);
        return;
    }
    waited(kRepeatNak, 1, StatusError);
}

void Ymodem::receiveFinished(uint32_t got)
{
    if (got == kPacketShort && rxPacketGood(got, 0)) {
        // One file per transfer: the next block 0 ends it, whatever it holds.
        reset();
        sendCodes(CodeAck);
        callback(StatusFinish, nullptr, nullptr);
        return;
    }
    if (got == CodeEot || got == kPacketShort) {
        if (counted())
            return;
        if (got == CodeEot)
            sendCodes(CodeAck, CodeC);
        else
            sendCodes(CodeNak);
        return;
    }
    waited(kRepeatNak, 1, StatusError);
}
