#pragma once

#include "Ymodem.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>

// A Ymodem engine over byte buffers for tests: `inbox` holds what the peer sent and `outbox` collects what
// the engine wrote, so a test (or a fake peer) moves the bytes. As a sender it hands out `file` in blocks of
// `blockSize` bytes (128 once at most 128 remain), announcing `fileName` and the size in block 0; as a
// receiver it keeps block 0 and every data block it accepts. Every reported end is recorded.
class BufferYmodem : public Ymodem
{
public:
    explicit BufferYmodem(bool receiving = false) : m_receiving(receiving) {}

    QByteArray inbox;
    QByteArray outbox;
    QList<int> ends;  // statuses reported with null data, in order

    // Sending side.
    QByteArray fileName = "image.bin";
    QByteArray file;
    uint32_t blockSize = 1024;
    qsizetype sent = 0;
    int refuse = -1;  // the status whose data request is answered with CodeCan

    // Receiving side: block 0's data area and the data of every accepted block, fill included.
    QByteArray header;
    QByteArray received;

    bool receiving() const { return m_receiving; }
    // One step of this engine's side.
    void step();
    QByteArray takeOut();
    // The received data cut to the size block 0 announced ("name\0size[ more]\0").
    QByteArray receivedFile() const;

protected:
    int callback(int status, uint8_t *data, uint32_t *length) override;
    uint32_t read(uint8_t *buffer, uint32_t maxLength) override;
    void write(const uint8_t *buffer, uint32_t length) override;

private:
    bool m_receiving;
};

// A bootloader for tests of how a sender places the answers it gets, written from the wire formats alone (it
// shares no code with the engine) and driven one step at a time. It is honest: it hears packets in the order
// they come and answers each one once, in that order, as a Ymodem receiver does. Block 0 is answered with
// ACK and, once the flash is erased, "C"; the next data block with ACK; a block it already holds (a repeat,
// block 0 too) with ACK again, or with NAK (naksRepeats); any other block with NAK; the first end of
// transmission with NAK, the next with ACK and "C" (a further one is a repeat); the closing empty block 0,
// once an end of transmission was acknowledged, with ACK. It works on one packet at a time: while an answer
// is still to come (a long flash write or erase), what arrives waits its turn. Of the bytes on the line it
// hears only those that reach it while it listens (deafWhileErasing, deafAfterC) and the copies not lost
// (loses).
class StepBootloader
{
public:
    // Packet names for the functions below: block numbers as on the line (block 0 is the file information),
    // then these two.
    static constexpr int kEot = 256;
    static constexpr int kClosing = 257;  // the empty block 0 after the end of transmission

    enum class Manner {
        Receives,    // as a receiver does (above)
        RefusesAll,  // NAK to every packet
        AsksAgain,   // "C" to every packet: it keeps asking for block 0
    };
    Manner manner = Manner::Receives;
    // Steps it works on a packet before answering it, from the step its turn comes, by packet and by copy (0:
    // the first copy that reached it, lost ones included). Unset: it answers in the step its turn comes.
    std::function<int(int packet, int copy)> answerSteps;
    // Copies refused all the same (a damaged copy), by packet and copy as above: answered with NAK, or with
    // "C" when asksForDamaged is set.
    std::function<bool(int packet, int copy)> refuses;
    bool asksForDamaged = false;
    // Copies lost on the line, by packet and copy as above: never heard, never answered.
    std::function<bool(int packet, int copy)> loses;
    // A repeated packet (block 0 or the block it took last, heard again; an end of transmission after one was
    // acknowledged) is answered with NAK in place of ACK.
    bool naksRepeats = false;
    // Steps from block 0's ACK to the "C" that asks for data: the flash erase. With deafWhileErasing it hears
    // nothing meanwhile.
    int eraseSteps = 0;
    bool deafWhileErasing = false;
    // After every "C" it sends, what it has not read yet is dropped and it hears nothing for this many steps
    // (0: it keeps listening).
    int deafAfterC = 0;
    // It starts by asking: it hears nothing until it sends a "C" on its own in this step (0: it listens from
    // the start and never asks on its own), as rb does about a second after it starts.
    int asksAt = 0;
    // While it waits for a packet, it asks with "C" after this many steps in which it heard and sent nothing
    // (0: never); after kAsksBeforeCancel such asks in a row without a packet, the next silence makes it
    // cancel (two CAN bytes) and stop.
    int askEvery = 0;
    static constexpr int kAsksBeforeCancel = 5;
    // From the first copy of this packet on it answers nothing (-1: never).
    int silentFrom = -1;

    // Bytes from the sender, in the order they were sent; lost while it does not listen.
    void hear(const QByteArray &bytes);
    // One step; gives what it sends in this step.
    QByteArray step();

    // The data blocks taken, cut to the size block 0 announced.
    QByteArray image() const;
    int blocksTaken() const { return m_blocksTaken; }
    // Packets that were neither the next one nor a repeat of one it holds: a sender running ahead.
    int outOfOrder() const { return m_outOfOrder; }
    // It took the closing block after acknowledging an end of transmission: the image is complete.
    bool finished() const { return m_finished; }
    // The sender cancelled; it cancelled on its own after its asks.
    bool cancelled() const { return m_cancelled; }
    bool gaveUp() const { return m_gaveUp; }
    // Every packet heard, in order, by the names above.
    QList<int> heard() const { return m_heard; }
    // Copies lost on the line or while it did not listen (whole packets, or the bytes of one).
    int lostBytes() const { return m_lostBytes; }

private:
    struct Due
    {
        qint64 step;
        QByteArray bytes;
    };
    // Hears one whole packet (a frame that fails its checks: `good` false) and plans its answer.
    void answer(int packet, int copy, bool good, const QByteArray &data);
    // What goes out in this step; a "C" among it makes it stop listening for deafAfterC steps.
    void sent(const QByteArray &bytes);

    QByteArray m_input;
    QList<Due> m_due;
    qint64 m_now = 0;
    qint64 m_deafUntil = 0;   // it hears nothing up to this step
    qint64 m_quietSince = 0;  // the step it last heard or sent anything
    int m_asks = 0;           // asks since the last packet it heard
    QHash<int, int> m_copies;
    QList<int> m_heard;
    QByteArray m_header;
    QByteArray m_data;
    int m_next = 0;  // the block number it waits for (0: block 0)
    int m_blocksTaken = 0;
    int m_eots = 0;  // ends of transmission heard
    bool m_eotAcknowledged = false;
    int m_outOfOrder = 0;
    int m_lostBytes = 0;
    bool m_silent = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_gaveUp = false;
};
