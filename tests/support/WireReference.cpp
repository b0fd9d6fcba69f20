/*
 * Encodes the wire formats separately from the code under test. There are two bitwise CRC-16
 * routines: one shifts right from 0xFFFF and the other shifts left from 0. The Modbus CRC suffix,
 * the CAN-box framing and Ymodem packets are built from them.
 */
#include "WireReference.h"

quint16 referenceCrc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray withCrc16(const QByteArray &body)
{
    const quint16 crc = referenceCrc16(body);
    // The CRC goes low byte first, so a CRC of 0x4B37 appends 37 then 4B.
    return body + char(crc & 0xFF) + char(crc >> 8);
}

QByteArray boxFrame(const QByteArray &payload)
{
    QByteArray out = hex("aaaa");
    quint8 sum = 0;
    // Each aa, 55 or a5 byte gets an a5 in front of it, so no byte between the marks reads as a
    // mark. The sum is escaped in the same way.
    auto put = [&out](quint8 b) {
        if (b == 0xAA || b == 0x55 || b == 0xA5)
            out.append(char(0xA5));
        out.append(char(b));
    };
    for (char c : payload) {
        put(quint8(c));
        sum = quint8(sum + quint8(c));
    }
    put(sum);
    return out + hex("5555");
}

quint16 referenceCrc16Xmodem(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char c : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 15) & 1) != ((quint8(c) >> bit) & 1);
            crc = quint16(crc << 1);
            if (top)
                crc ^= 0x1021;
        }
    }
    return crc;
}

QByteArray ymodemPacket(quint8 number, const QByteArray &data)
{
    const quint16 crc = referenceCrc16Xmodem(data);
    QByteArray out;
    // More than 128 data bytes selects header byte 02; otherwise the header is 01.
    out += char(data.size() > 128 ? 0x02 : 0x01);
    out += char(number);
    out += char(0xFF - number);
    out += data;
    out += char(crc >> 8);
    out += char(crc & 0xFF);
    return out;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}
