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
// Shorthand for QByteArray::fromHex.
QByteArray hex(const char *text);
