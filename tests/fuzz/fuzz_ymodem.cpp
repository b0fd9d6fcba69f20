// Hostile peer bytes for both sides of the Ymodem engine. The first byte picks the side, how many bytes
// arrive per step and small limits (so time-outs, repeats and error counts are reached); the rest is what
// the peer sends. The engine must never read or write past its packets, must hand out data areas of 128 or
// 1024 bytes only, and must report each end with a known status. The sender must also give up on any
// receiver: between two calls of its callback it takes no more steps than its limits allow, it never owes
// more answers than copies it sent, and it holds a packet only while answers are owed.
#include "Ymodem.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class FuzzYmodem : public Ymodem
{
public:
    FuzzYmodem(const uint8_t *data, size_t size, uint32_t piece)
        : Ymodem(7, 2, 5), m_data(data), m_size(size), m_piece(piece)
    {
    }

    bool drained() const { return m_at >= m_size; }

    // One sender step. Between two callbacks the counts are cleared at most twice without one (block 1 or
    // the end of transmission asked for by "C"; the end of transmission acknowledged and the closing block 0
    // asked for by "C"), so at most three stretches of refusals and waiting, each ended by the error limit
    // or the time-out, plus the first step. An answer to a copy of a packet already settled shows the
    // receiver at work and starts the waiting again (the error count stays): each one taken allows its own
    // step and one more wait. A held packet that goes when its hold ends takes a step of its own; every hold
    // began with a counted error, a step of waiting or progress.
    void transmitStep()
    {
        const uint64_t wait = uint64_t(tickDivider() + 1) * (timeoutLimit() + 1);
        const uint64_t stretch = errorLimit() + 1 + wait;
        if (++m_stepsSinceCallback > 3 * stretch + 1 + m_staleSinceCallback * (wait + 1) + m_releasesSinceCallback)
            std::abort();
        const uint32_t staleBefore = staleAnswers();
        const uint32_t owedBefore = copiesOwed() + staleAnswers();
        const bool heldBefore = packetHeld();
        m_written = 0;
        transmit();
        if (stage() != StageNone && staleAnswers() + 1 == staleBefore)
            ++m_staleSinceCallback;
        if (heldBefore && m_written > 0)
            ++m_releasesSinceCallback;
        // Every answer owed is owed by a copy written in this step or before.
        if (stage() != StageNone && copiesOwed() + staleAnswers() > owedBefore + m_written)
            std::abort();
        // A packet is held only while answers are owed that it waits for.
        if (packetHeld() && copiesOwed() + staleAnswers() == 0)
            std::abort();
    }

protected:
    int callback(int status, uint8_t *data, uint32_t *length) override
    {
        if (status < StatusEstablish || status > StatusError)
            std::abort();
        m_stepsSinceCallback = 0;
        m_staleSinceCallback = 0;
        m_releasesSinceCallback = 0;
        if (!data)
            return CodeAck;
        if (*length != 128 && *length != 1024)
            std::abort();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < *length; ++i)
            sum += data[i];  // every byte of the area must be readable
        m_sum += sum;
        if (status == StatusTransmit && ++m_blocks > 40)
            return CodeEot;
        if (status == StatusTransmit)
            *length = (m_blocks & 1) ? 1024 : 100;
        return CodeAck;
    }

    uint32_t read(uint8_t *buffer, uint32_t maxLength) override
    {
        const size_t n = std::min<size_t>({maxLength, m_piece, m_size - m_at});
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return uint32_t(n);
    }

    void write(const uint8_t *buffer, uint32_t length) override
    {
        if (length == 0 || length > kLongPacketBytes)
            std::abort();
        volatile uint8_t last = buffer[length - 1];
        (void)last;
        ++m_written;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
    uint32_t m_piece;
    uint32_t m_blocks = 0;
    uint32_t m_sum = 0;
    uint64_t m_stepsSinceCallback = 0;
    uint64_t m_staleSinceCallback = 0;
    uint64_t m_releasesSinceCallback = 0;
    uint32_t m_written = 0;  // writes in the running step
};

} // namespace

// The engine logs its packets; the fuzzer needs none of that.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool receiving = data[0] & 1;
    const uint32_t piece = 1u + (data[0] >> 1) * 9u;
    FuzzYmodem engine(data + 1, size - 1, piece);
    // Enough steps to drain the input and run every wait out.
    for (size_t step = 0; step < size * 2 + 100; ++step) {
        if (receiving)
            engine.receive();
        else
            engine.transmitStep();
    }
    return 0;
}
