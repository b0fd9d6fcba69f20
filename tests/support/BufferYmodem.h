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
// block 0 too) with ACK again; any other block with NAK; the first end of transmission with NAK, later ones
// with ACK and "C"; the closing empty block 0 with ACK. It works on one packet at a time: while an answer is
// still to come (a long flash write or erase), what arrives waits its turn.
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
    // Steps it works on a packet before answering it, from the step its turn comes, by packet and by how often
    // that packet was heard before (0: the first copy). Unset: it answers in the step its turn comes.
    std::function<int(int packet, int copy)> answerSteps;
    // Packets refused with NAK all the same (a damaged copy), by packet and copy as above.
    std::function<bool(int packet, int copy)> refuses;
    // Steps from block 0's ACK to the "C" that asks for data: the flash erase.
    int eraseSteps = 0;
    // From the first copy of this packet on it answers nothing (-1: never).
    int silentFrom = -1;

    // Bytes from the sender, in the order they were sent.
    void hear(const QByteArray &bytes) { m_input += bytes; }
    // One step; gives what it sends in this step.
    QByteArray step();

    // The data blocks taken, cut to the size block 0 announced.
    QByteArray image() const;
    int blocksTaken() const { return m_blocksTaken; }
    // Packets that were neither the next one nor a repeat of one it holds: a sender running ahead.
    int outOfOrder() const { return m_outOfOrder; }
    bool finished() const { return m_finished; }
    bool cancelled() const { return m_cancelled; }
    // Every packet heard, in order, by the names above.
    QList<int> heard() const { return m_heard; }

private:
    struct Due
    {
        qint64 step;
        QByteArray bytes;
    };
    // Hears one whole packet (a frame that fails its checks: `good` false) and plans its answer.
    void answer(int packet, bool good, const QByteArray &data);

    QByteArray m_input;
    QList<Due> m_due;
    qint64 m_now = 0;
    QHash<int, int> m_copies;
    QList<int> m_heard;
    QByteArray m_header;
    QByteArray m_data;
    int m_next = 0;  // the block number it waits for (0: block 0)
    int m_blocksTaken = 0;
    int m_eots = 0;
    int m_outOfOrder = 0;
    bool m_silent = false;
    bool m_finished = false;
    bool m_cancelled = false;
};
