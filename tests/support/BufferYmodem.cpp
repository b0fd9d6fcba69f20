#include "BufferYmodem.h"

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
    return std::exchange(outbox, {});
}

QByteArray BufferYmodem::receivedFile() const
{
    const qsizetype nameEnd = header.indexOf('\0');
    const QByteArray size = header.mid(nameEnd + 1).split('\0').first().split(' ').first();
    return received.left(size.toLongLong());
}

int BufferYmodem::callback(int status, uint8_t *data, uint32_t *length)
{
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
        std::memcpy(data, info.constData(), size_t(qMin<qsizetype>(info.size(), 128)));
        *length = 128;
        return CodeAck;
    }
    if (sent >= file.size())
        return CodeEot;
    const qsizetype left = file.size() - sent;
    const uint32_t chunk = left <= 128 ? 128 : blockSize;
    const qsizetype n = qMin<qsizetype>(chunk, left);
    std::memcpy(data, file.constData() + sent, size_t(n));
    sent += n;
    *length = chunk;
    return CodeAck;
}

uint32_t BufferYmodem::read(uint8_t *buffer, uint32_t maxLength)
{
    const uint32_t n = qMin<uint32_t>(maxLength, uint32_t(inbox.size()));
    std::memcpy(buffer, inbox.constData(), n);
    inbox.remove(0, n);
    return n;
}

void BufferYmodem::write(const uint8_t *buffer, uint32_t length)
{
    outbox.append(reinterpret_cast<const char *>(buffer), qsizetype(length));
}
