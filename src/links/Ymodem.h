#pragma once

#include <cstdint>

// A step-driven Ymodem engine (CRC-16, 128- and 1024-byte blocks, one file per transfer) with a sending and a
// receiving side. It knows nothing about files, links or time: the owner calls one step at a time, and the
// engine reads the bytes received so far, writes the bytes to send and asks for (or hands over) file data
// through the three operations the owner supplies. One step consumes at most one control byte or one packet,
// so a periodic tick can drive it and a test can drive it from a byte buffer.
//
// Waiting is counted in steps: every step without progress counts; after (tickDivider + 1) of them the stage
// repeats what it last sent, and past timeoutLimit such periods the transfer aborts.
//
// Answers are placed by their order, never by their time. An ACK or NAK carries no block number, and a
// receiver answers every packet it hears, once, in the order it heard them. So the sending side counts the
// answers it is owed: every packet it writes that the receiver answers (block 0, a data block, the end of
// transmission, the closing empty block 0; first sends, repeats after waiting and resends alike) owes one
// answer to the packet it is a copy of. An answer goes to the oldest copy still owed:
//  - While copies of packets already settled are owed answers (stale answers), the answer is one of those:
//    it is taken and does nothing, except that it shows the receiver at work, so the waiting starts again
//    (the error count stays). Only a cancel acts at any time.
//  - Otherwise it answers a copy of the packet waited on. An ACK settles that packet: the sender goes on,
//    and the answers its other copies still owe become stale. A NAK refuses that copy (a counted error; at
//    the end of transmission a step of waiting) and the packet is due again.
//  - An answer nothing is owed for moves nothing on: a NAK still asks for the packet again (after block 0's
//    acknowledgement it asks for block 1), an ACK is an idle step.
// A "C" is a request, not an answer, and is never counted. So a receiver that answers a packet late, after
// the sender has repeated it, gets each copy's answer taken for that packet, never for the next one.
//
// The count alone cannot tell a copy the receiver never heard (lost on the line, sent while it erased or
// right after its "C", answered with "C" in place of a NAK) from one whose answer is still to come. What
// tells them apart: the receiver answers the copies it heard back to back, so once an answer has come while
// other copies are still owed, their answers follow within about a packet's time, or never. Hence the hold,
// the one rule for every stage: a packet that is due waits while answers are owed that may still come,
//  - the next packet (after an ACK in the data stage, or asked for by the "C" after block 0's or the end of
//    transmission's acknowledgement) while stale answers are owed,
//  - a refused packet (a NAK, or a "C" before the end of transmission was acknowledged) while other copies
//    of it are owed,
// and the answers that come meanwhile are taken for those copies. Once kHoldSteps idle steps (steps that
// read nothing; a step on arrived bytes always reads one) have passed since the packet became due or the
// last answer came, the copies still owed them are counted lost, never heard, and the held packet goes. A
// held packet is never repeated; steps meanwhile count as waiting, and a "C" still asks as it does
// otherwise. Stale answers owed while nothing is due (the receiver erases before its "C" asks for block
// 1) stay owed: what it heard meanwhile it answers right after that "C", and the hold begins with it.
// A fault-free transfer never holds (no copy is owed when a packet is due); a copy never heard costs the
// hold once. The limit: a receiver that answers one copy and the next copy it heard further apart than
// the hold gets the later answer taken for the packet after, and the sender runs one packet ahead.
//
// The end: the end of transmission is settled by an ACK taken for one of its copies; only then does a
// "C" ask for the closing block 0 (a "C" before it asks for the end of transmission again), and the
// transfer is finished when an ACK is taken for a copy of the closing block.
class Ymodem
{
public:
    enum YmodemStage : uint32_t {
        StageNone = 0,
        StageEstablishing = 1,
        StageEstablished = 2,
        StageTransmitting = 3,
        StageFinishing = 4,
        StageFinished = 5,
    };

    // The first argument of callback().
    enum YmodemStatus : int {
        StatusEstablish = 0,
        StatusTransmit = 1,
        StatusFinish = 2,
        StatusAbort = 3,
        StatusTimeout = 4,
        StatusError = 5,
    };

    enum YmodemCode : uint8_t {
        CodeNone = 0x00,
        CodeSoh = 0x01,  // 128-byte packet
        CodeStx = 0x02,  // 1024-byte packet
        CodeEot = 0x04,
        CodeAck = 0x06,
        CodeNak = 0x15,
        CodeCan = 0x18,
        CodeC = 0x43,
        CodeA1 = 0x41,  // 'A' and 'a' cancel like CodeCan
        CodeA2 = 0x61,
    };

    static constexpr uint32_t kShortDataBytes = 128;
    static constexpr uint32_t kLongDataBytes = 1024;
    static constexpr uint32_t kShortPacketBytes = kShortDataBytes + 5;  // header, number, complement, CRC
    static constexpr uint32_t kLongPacketBytes = kLongDataBytes + 5;
    static constexpr int kCancelBytes = 5;
    // Idle steps a due packet is held for answers that may still come (about 0.5 s at one step per 16 ms
    // tick; never longer than a waiting period).
    static constexpr uint32_t kHoldSteps = 31;

    Ymodem(uint32_t tickDivider = 499, uint32_t timeoutLimit = 5, uint32_t errorLimit = 999);
    virtual ~Ymodem() = default;

    Ymodem(const Ymodem &) = delete;
    Ymodem &operator=(const Ymodem &) = delete;

    // One step of the sending side.
    void transmit();
    // One step of the receiving side.
    void receive();
    // Back to StageNone without sending anything.
    void reset();
    // Five CodeCan bytes to the peer and back to StageNone; no callback.
    void abort();

    // CRC-16/XMODEM: polynomial 0x1021, start 0, no final XOR ("123456789" gives 0x31C3).
    static uint16_t crc16(const uint8_t *data, uint32_t length);

    void setTickDivider(uint32_t steps) { m_tickDivider = steps; }
    void setTimeoutLimit(uint32_t periods) { m_timeoutLimit = periods; }
    void setErrorLimit(uint32_t errors) { m_errorLimit = errors; }
    uint32_t tickDivider() const { return m_tickDivider; }
    uint32_t timeoutLimit() const { return m_timeoutLimit; }
    uint32_t errorLimit() const { return m_errorLimit; }

    uint32_t stage() const { return m_stage; }
    uint8_t blockNumber() const { return m_blockNumber; }
    uint32_t timeoutCount() const { return m_timeoutCount; }
    uint32_t errorCount() const { return m_errorCount; }
    // Sending side: answers owed to copies of the packet waited on, and to copies of packets already settled.
    uint32_t copiesOwed() const { return m_copiesOwed; }
    uint32_t staleAnswers() const { return m_staleAnswers; }
    // Sending side: a packet is due but held for answers that may still come.
    bool packetHeld() const { return m_held; }
    // Sending side: the receiver has acknowledged the end of transmission (it holds the whole file); the
    // closing block 0 is next or out.
    bool endAcknowledged() const
    {
        return (m_stage == StageFinishing && m_blockNumber != 0) || m_stage == StageFinished;
    }
    // How often the transfer has moved on (either side); an owner compares two readings to see whether the
    // steps between them made progress.
    uint32_t progressCount() const { return m_progressCount; }

protected:
    // Gives file data (sending side) or takes it (receiving side), and hears every end of a transfer. `data`
    // is the packet's data area; `length` is its size in bytes (128 or 1024). Answer CodeAck to go on,
    // CodeEot when there is no more data to send, anything else to stop. Reports of an end (StatusFinish,
    // StatusAbort, StatusTimeout, StatusError) come with null pointers; their answer is ignored.
    virtual int callback(int status, uint8_t *data, uint32_t *length) = 0;
    // Copies up to maxLength received bytes, oldest first; returns how many (0 when none).
    virtual uint32_t read(uint8_t *buffer, uint32_t maxLength) = 0;
    // Sends the bytes as they are.
    virtual void write(const uint8_t *buffer, uint32_t length) = 0;

private:
    // What one step found: 0 nothing (or a packet still incomplete), 1 a complete 128-byte packet, 2 a
    // complete 1024-byte packet, otherwise the control byte itself.
    uint32_t receivePacket();
    static bool isCancel(uint32_t code);
    void cancelled();
    void progressed();
    enum class Wait { Idle, Repeated, Ended };
    // One step without progress: may repeat `repeat`, or end the transfer (abort, then report `status`).
    Wait waited(const uint8_t *repeat, uint32_t repeatLength, int status);
    // One counted error. True when it ended the transfer (aborted and reported as StatusError).
    bool counted();
    // Sending side: a request for the last packet ("C", or a NAK nothing was owed for) is counted, then the
    // packet goes again.
    void resend(const char *logText);
    // Sending side: a NAK taken as the answer to a copy of the packet waited on is counted; the packet is due
    // again.
    void refused(const char *logText);
    // Sending side: an idle step that repeats the last packet (none while one is held) and ends the transfer
    // as StatusError.
    void waitRepeating(const char *repeatLogText, const char *timeoutLogText);
    // Sending side: an ACK or NAK is the answer to the oldest copy still owed one. True when that copy is of a
    // packet already settled: the answer is taken, and the waiting starts again.
    bool staleAnswer(uint32_t code);
    // The hold's bound: kHoldSteps, or a waiting period when that is shorter.
    uint32_t holdSteps() const;
    // Sending side: a step that read no answer counts for the hold when it read nothing. True when it ended
    // the hold: the copies whose answers it waited for are counted lost, and the held packet went.
    bool quietStep(uint32_t code);
    // Sending side: the answer is owed by a copy of the packet waited on; true when it was (one copy fewer).
    bool takeOwedAnswer();
    // Sending side: the packet waited on is settled; answers its copies still owe become stale.
    void settle();
    // Sending side: the packet in m_txPacket is due. It goes now, or is held while stale answers are owed,
    // and, for a `refused` packet, while answers to its other copies are owed.
    void sendDue(bool refused);
    // Sending side: the packet in m_txPacket goes out and owes an answer.
    void sendPacket();
    void sendTx();
    void sendCodes(uint8_t first, uint8_t second = CodeNone);
    void buildPacket(uint8_t number, uint32_t dataLength);
    bool rxPacketGood(uint32_t kind, uint8_t number) const;

    // The first step of either side: counters cleared, StageEstablishing.
    void begin();

    // One step of a stage, given what receivePacket found (a cancel is handled before).
    using StageStep = void (Ymodem::*)(uint32_t);
    static constexpr int kStageSteps = 5;  // StageEstablishing to StageFinished
    // Runs the step of `stage` from a side's table; stages past StageFinished take its step.
    void runStage(const StageStep (&steps)[kStageSteps], uint32_t stage, uint32_t got);
    void transmitEstablishing(uint32_t code);
    void transmitEstablished(uint32_t code);
    void transmitTransmitting(uint32_t code);
    void transmitFinishing(uint32_t code);
    void transmitFinished(uint32_t code);
    void receiveEstablishing(uint32_t got);
    // StageEstablished and StageTransmitting of the receiving side: the next data block or the end.
    void receiveData(uint32_t got);
    void receiveFinishing(uint32_t got);
    void receiveFinished(uint32_t got);

    uint32_t m_tickDivider;
    uint32_t m_timeoutLimit;
    uint32_t m_errorLimit;
    uint32_t m_timeoutCount = 0;
    uint32_t m_errorCount = 0;
    uint8_t m_blockNumber = 0;
    uint32_t m_packetState = 0;  // 0 between packets, 1 inside a 133-byte packet, 2 inside a 1029-byte one
    uint32_t m_stage = StageNone;
    uint8_t m_rxPacket[kLongPacketBytes] = {};
    uint8_t m_txPacket[kLongPacketBytes] = {};
    uint32_t m_packetLength = 0;  // bytes of m_rxPacket gathered so far
    uint32_t m_txLength = 0;      // bytes of m_txPacket to send
    uint32_t m_copiesOwed = 0;    // answers owed to the copies sent of the packet waited on
    uint32_t m_staleAnswers = 0;  // answers owed to copies of packets already settled
    bool m_held = false;          // the packet in m_txPacket is due and held (sending side)
    uint32_t m_quietSteps = 0;    // idle steps of the hold since it began or its last answer came
    uint32_t m_progressCount = 0;
};
