#pragma once

#include <QByteArray>

// Wire formats written out again for the tests, independent of the code under test, so a fault there
// cannot confirm itself.

// CRC-16/MODBUS, bit by bit ("123456789" gives 0x4B37).
quint16 referenceCrc16(const QByteArray &bytes);
// The bytes followed by their CRC, low byte first.
QByteArray withCrc16(const QByteArray &body);
// A CAN-box frame: aa aa, escaped payload, escaped 8-bit sum, 55 55 (0xAA, 0x55 and 0xA5 escaped by 0xA5).
QByteArray boxFrame(const QByteArray &payload);
// CRC-16/XMODEM, bit by bit: polynomial 0x1021, start 0 ("123456789" gives 0x31C3).
quint16 referenceCrc16Xmodem(const QByteArray &bytes);
// A Ymodem packet around 128 or 1024 data bytes: 01 or 02, number, 255 - number, data, CRC high byte first.
QByteArray ymodemPacket(quint8 number, const QByteArray &data);
// Shorthand for QByteArray::fromHex.
QByteArray hex(const char *text);
