#pragma once

#include "Ymodem.h"

#include <QByteArray>
#include <QList>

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
