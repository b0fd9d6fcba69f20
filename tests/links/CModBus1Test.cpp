/*
 * Checks CModBus1, a Modbus RTU request builder and reply checker, against hand-worked frames, the
 * WireReference helpers and the bytes a libmodbus RTU master writes. Every request is built by the
 * same call order: setAddress, setFunction, setCount, setValue or setValues, then pack. After
 * pack, frame() and frameLength() hold the request with its CRC low byte first. Replies go through
 * unpack, which returns a status and may fill the value record read back through value(), values()
 * and comData(). checkFront judges gathered bytes against any request frame passed to it, and
 * errors during a build come out as ModbusError with a fixed message.
 */
#include "CModBus1.h"
#include "WireReference.h"

#include <QRandomGenerator>
#include <QTest>

#include <modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>

// Copies the built request out of the codec, so a later pack cannot change a frame already
// captured; the length used is frameLength(), not the buffer size.
static QByteArray frameOf(const CModBus1 &codec)
{
    return QByteArray(reinterpret_cast<const char *>(codec.frame()), int(codec.frameLength()));
}

// Feeds a whole reply to unpack in one call and returns its status code unchanged.
static int unpackBytes(CModBus1 &codec, const QByteArray &reply)
{
    return codec.unpack(reinterpret_cast<const uint8_t *>(reply.constData()), unsigned(reply.size()));
}

// Builds one request in the order every test here uses; a station above 256 makes this throw
// ModbusError, and a set pass-through flag leaves the previous frame in place (see stationLimits
// and passThroughBuildsNothing).
static void request(CModBus1 &codec, uint8_t function, uint16_t address, uint16_t count, uint16_t value = 0,
                    uint32_t station = 1)
{
    codec.setAddress(address, station);
    codec.setFunction(function);
    codec.setCount(count);
    codec.setValue(value);
    codec.pack();
}

// What a libmodbus RTU master writes for one request: it talks to the slave side of a pseudo-terminal and the
// test reads the master side. The master gives up waiting for a reply after a short time-out.
static QByteArray libmodbusRequest(int station, const std::function<void(modbus_t *)> &call)
{
    // The test keeps the master side of a fresh pseudo-terminal; libmodbus opens the slave side by
    // name, so whatever it writes can be read here.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // On failure the returned text cannot equal any frame, so the caller's comparison fails and
    // shows it.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return QByteArray("pty failed");
    // Opened on the slave side's name at 115200 baud, no parity, 8 data bits, 1 stop bit.
    modbus_t *ctx = modbus_new_rtu(ptsname(master), 115200, 'N', 8, 1);
    QByteArray bytes;
    if (ctx && modbus_connect(ctx) == 0) {
        // Sets the station byte libmodbus puts at the front of the request.
        modbus_set_slave(ctx, station);
        // 0 s and 20000 us: the master waits 20 ms for a reply that never comes, so each call
        // returns soon after sending.
        modbus_set_response_timeout(ctx, 0, 20000);
        call(ctx);
        // Reads until the master has been silent for 20 ms or 20 rounds have passed, which also
        // gathers a request split over several writes.
        for (int round = 0; round < 20; ++round) {  // at most 20 x 20 ms
            pollfd pfd{master, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0)
                break;
            char buf[512];
            const ssize_t n = read(master, buf, sizeof buf);
            // End of file or a read error ends the gathering with what has arrived so far.
            if (n <= 0)
                break;
            bytes.append(buf, int(n));
        }
        // The context is closed and freed before the master side is closed; if the connect fails,
        // the result is empty bytes.
        modbus_close(ctx);
    }
    if (ctx)
        modbus_free(ctx);
    close(master);
    return bytes;
}

// Each private slot is one Qt Test case; a slot with a _data twin runs once per row added there
// and fetches that row's columns by name.
class CModBus1Test : public QObject
{
    Q_OBJECT

private slots:
    void crcOfCheckStringIs4B37();
    void crcOfNothingIsFFFF();
    void readRequestOfTwentyFourRegisters();
    void writeRequestOfTwentyFourRegisters();
    void countZeroIsSentAsQuantityOne_data();
    void countZeroIsSentAsQuantityOne();
    void singleWriteRequests_data();
    void singleWriteRequests();
    void coilWriteByteCount_data();
    void coilWriteByteCount();
    void stationLimits();
    void unbuildableRequestsThrowFunctionOrCountError_data();
    void unbuildableRequestsThrowFunctionOrCountError();
    void passThroughBuildsNothing();
    void unpackStatuses_data();
    void unpackStatuses();
    void frontOfGatheredBytesIsJudgedAgainstARequest_data();
    void frontOfGatheredBytesIsJudgedAgainstARequest();
    void replyOneByteShortThenComplete_data();
    void replyOneByteShortThenComplete();
    void readReplyStoresRegisters();
    void readReplyOfOneRegisterGoesToValue();
    void readReplyLargerThanRecordKeepsFirstHundred();
    void valuesCopiesAtMostHundred();
    void setValuesNeverWritesPastRecord();
    void crcReplacedBySubclassChecksBothDirections();
    void lrcOfHexText_data();
    void lrcOfHexText();
    void hostileRepliesNeverCrash();
    void requestsMatchLibmodbusMaster_data();
    void requestsMatchLibmodbusMaster();
};

// 0x4B37 is the well-known check value of CRC-16/Modbus for the ASCII digits 1 to 9; the codec and
// the test's reference CRC must both give it.
void CModBus1Test::crcOfCheckStringIs4B37()
{
    CModBus1 codec;
    QCOMPARE(codec.crc16(reinterpret_cast<const uint8_t *>("123456789"), 9), uint16_t(0x4B37));
    QCOMPARE(referenceCrc16("123456789"), uint16_t(0x4B37));
}

// With no bytes the CRC stays at its starting value 0xFFFF.
void CModBus1Test::crcOfNothingIsFFFF()
{
    CModBus1 codec;
    QCOMPARE(codec.crc16(reinterpret_cast<const uint8_t *>(""), 0), uint16_t(0xFFFF));
}

void CModBus1Test::readRequestOfTwentyFourRegisters()
{
    CModBus1 codec;
    request(codec, 3, 0x0018, 24);
    // Station 01, code 03, address 00 18, quantity 00 18 (24), then the CRC c5 c7 with its low
    // byte first.
    QCOMPARE(frameOf(codec).toHex(' '), QByteArray("01 03 00 18 00 18 c5 c7"));
    QCOMPARE(codec.frameLength(), 8u);
    // Nothing has been unpacked yet, so no reply length is expected.
    QCOMPARE(codec.expectedLength(), 0u);
}

void CModBus1Test::writeRequestOfTwentyFourRegisters()
{
    CModBus1 codec;
    uint16_t registers[24];
    // Register i is 0x0100*i + 0xA0 + i, e.g. 0x00A0, 0x01A1, 0x02A2, so the high and low bytes
    // differ and a swapped pair shows up.
    for (int i = 0; i < 24; ++i)
        registers[i] = uint16_t(0x0100 * i + 0xA0 + i);
    codec.setAddress(0x0030, 2);
    codec.setFunction(16);
    codec.setCount(24);
    codec.setValues(registers, 24);
    codec.pack();

    // 7 header bytes (station, code, address, quantity, byte count) + 24 x 2 data bytes + 2 CRC
    // bytes = 57.
    QCOMPARE(codec.frameLength(), 57u);
    // Byte count 0x30 = 48; each register then follows high byte first.
    QByteArray body = hex("02 10 0030 0018 30");
    for (uint16_t r : registers)
        body += char(r >> 8) + QByteArray(1, char(r & 0xFF));
    QCOMPARE(frameOf(codec).toHex(' '), withCrc16(body).toHex(' '));
}

// A quantity of zero is sent as one for every read and multi-write code; the multi-writes also
// carry the first of values() with byte count 02.
void CModBus1Test::countZeroIsSentAsQuantityOne_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("1") << 1 << hex("01 01 0005 0001");
    QTest::newRow("2") << 2 << hex("01 02 0005 0001");
    QTest::newRow("3") << 3 << hex("01 03 0005 0001");
    QTest::newRow("4") << 4 << hex("01 04 0005 0001");
    QTest::newRow("15") << 15 << hex("01 0f 0005 0001 02 1234");
    QTest::newRow("16") << 16 << hex("01 10 0005 0001 02 1234");
}

void CModBus1Test::countZeroIsSentAsQuantityOne()
{
    QFETCH(int, function);
    QFETCH(QByteArray, body);
    CModBus1 codec;
    // The one value that the code 15 and 16 frames must carry.
    const uint16_t values[1] = {0x1234};
    codec.setValues(values, 1);
    request(codec, uint8_t(function), 5, 0);
    QCOMPARE(frameOf(codec).toHex(' '), withCrc16(body).toHex(' '));
}

void CModBus1Test::singleWriteRequests_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("body");
    // Code 5 sends ff00 only for value 1, while 0 and 2 both give 0000; codes 6 and the custom
    // 0x41 send the value as it is.
    QTest::newRow("coil on") << 5 << 1 << hex("01 05 0007 ff00");
    QTest::newRow("coil off") << 5 << 0 << hex("01 05 0007 0000");
    QTest::newRow("coil value 2 is off") << 5 << 2 << hex("01 05 0007 0000");
    QTest::newRow("register") << 6 << 0xBEEF << hex("01 06 0007 beef");
    QTest::newRow("custom 0x41") << 65 << 0x1234 << hex("01 41 0007 1234");
}

void CModBus1Test::singleWriteRequests()
{
    QFETCH(int, function);
    QFETCH(int, value);
    QFETCH(QByteArray, body);
    CModBus1 codec;
    request(codec, uint8_t(function), 7, 1, uint16_t(value));
    // Single writes are station, code, address, value and CRC: 8 bytes.
    QCOMPARE(codec.frameLength(), 8u);
    QCOMPARE(frameOf(codec).toHex(' '), withCrc16(body).toHex(' '));
}

void CModBus1Test::coilWriteByteCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("tail");  // byte count and data bytes
    // Up to 16 coils always take two data bytes; beyond that ceil(count / 8), an odd last byte being the
    // high byte of the next word.
    QTest::newRow("1 coil") << 1 << hex("02 a1b2");
    QTest::newRow("8 coils") << 8 << hex("02 a1b2");
    QTest::newRow("16 coils") << 16 << hex("02 a1b2");
    // 17 coils need ceil(17 / 8) = 3 bytes, the third being c3, the high byte of the second word.
    QTest::newRow("17 coils") << 17 << hex("03 a1b2 c3");
    QTest::newRow("32 coils") << 32 << hex("04 a1b2 c3d4");
    // 100 coils need ceil(100 / 8) = 13 = 0x0d bytes, taken from the seven words high byte first;
    // the 13th is 07, the high byte of 0x0708.
    QTest::newRow("100 coils") << 100 << hex("0d a1b2 c3d4 e5f6 0102 0304 0506 07");
}

void CModBus1Test::coilWriteByteCount()
{
    QFETCH(int, count);
    QFETCH(QByteArray, tail);
    CModBus1 codec;
    // Seven words hold 14 bytes, one more than 100 coils need.
    const uint16_t words[7] = {0xA1B2, 0xC3D4, 0xE5F6, 0x0102, 0x0304, 0x0506, 0x0708};
    codec.setValues(words, 7);
    request(codec, 15, 0x10, uint16_t(count));
    // Quantity high byte then low byte, followed by the row's byte count and data bytes.
    const QByteArray body = hex("01 0f 0010") + char(count >> 8) + char(count & 0xFF) + tail;
    QCOMPARE(frameOf(codec).toHex(' '), withCrc16(body).toHex(' '));
    // 9 fixed bytes (station, code, address, quantity, byte count, two CRC bytes) plus the byte
    // count; for 100 coils that is 9 + 13 = 22.
    QCOMPARE(codec.frameLength(), uint32_t(9 + uint8_t(tail.at(0))));
}

void CModBus1Test::stationLimits()
{
    CModBus1 codec;
    // Station 256 is accepted, and only its low 8 bits, 0x00, reach the station byte.
    request(codec, 3, 0x18, 24, 0, 256);
    QCOMPARE(uint8_t(codec.frame()[0]), uint8_t(0x00));
    const QByteArray station256 = frameOf(codec);

    bool thrown = false;
    try {
        // 257 is the first station refused.
        request(codec, 3, 0x20, 2, 0, 257);
    } catch (const ModbusError &e) {
        thrown = true;
        // The message text is compared exactly, decoded as UTF-8.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("ModBus----站号>256"));
    }
    QVERIFY(thrown);
    // The previous request stays in place.
    QCOMPARE(frameOf(codec), station256);

    // 0xFFFFFFFF is refused too, so a huge station does not wrap to a small byte.
    QVERIFY_THROWS_EXCEPTION(ModbusError, request(codec, 3, 0, 1, 0, 0xFFFFFFFFu));
}

void CModBus1Test::unbuildableRequestsThrowFunctionOrCountError_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    const QString functionError = QStringLiteral("ModBus----功能代码错误");
    const QString countError = QStringLiteral("ModBus----数量>100");
    // Codes 0, 7, 17, 66 and 0x83 lie outside the codes the other tests build (1 to 6, 15, 16,
    // 65), so each gives the function error.
    QTest::newRow("code 0") << 0 << 1 << functionError;
    QTest::newRow("code 7") << 7 << 1 << functionError;
    QTest::newRow("code 17") << 17 << 1 << functionError;
    QTest::newRow("code 66") << 66 << 1 << functionError;
    QTest::newRow("code 0x83") << 0x83 << 1 << functionError;
    // The record holds 100 values, and 100 registers fill most of the 500-byte frame.
    QTest::newRow("16 with 101 registers") << 16 << 101 << countError;
    // Both the first count over 100 and the largest 16-bit count are refused, for registers and
    // coils alike.
    QTest::newRow("16 with 65535 registers") << 16 << 65535 << countError;
    QTest::newRow("15 with 101 coils") << 15 << 101 << countError;
    QTest::newRow("15 with 65535 coils") << 15 << 65535 << countError;
}

void CModBus1Test::unbuildableRequestsThrowFunctionOrCountError()
{
    QFETCH(int, function);
    QFETCH(int, count);
    QFETCH(QString, text);
    CModBus1 codec;
    bool thrown = false;
    try {
        // Station 9 shows whether the station byte was written before the error.
        request(codec, uint8_t(function), 0, uint16_t(count), 0, 9);
    } catch (const ModbusError &e) {
        thrown = true;
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
    QVERIFY(thrown);
    QCOMPARE(uint8_t(codec.frame()[0]), uint8_t(9));  // the station byte was already written
}

void CModBus1Test::passThroughBuildsNothing()
{
    CModBus1 codec;
    request(codec, 3, 0x18, 24);
    const QByteArray before = frameOf(codec);
    // Flag 1 makes pack keep the previous frame untouched, as the next request shows.
    codec.setFlag(1);
    QCOMPARE(codec.flag(), uint8_t(1));
    request(codec, 6, 0x99, 1, 0x55);
    QCOMPARE(frameOf(codec), before);
    // The station check still comes first.
    QVERIFY_THROWS_EXCEPTION(ModbusError, request(codec, 3, 0, 1, 0, 300));
}

void CModBus1Test::unpackStatuses_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("passThrough");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    // Reply to a read of 2 registers: station, code, byte count 4, two registers, CRC.
    const QByteArray read2 = withCrc16(hex("01 03 04 000a 000b"));
    QByteArray badRead2 = read2;
    // Flipping bit 0 of the last byte, the CRC high byte, keeps the length right and makes the CRC
    // wrong.
    badRead2[badRead2.size() - 1] = char(badRead2.at(badRead2.size() - 1) ^ 0x01);
    // Inverts the CRC low byte, the second-to-last byte.
    auto badCrc = [](QByteArray frame) {
        frame[frame.size() - 2] = char(frame.at(frame.size() - 2) ^ 0xFF);
        return frame;
    };

    // Statuses here: 4 for an empty reply; 0 for a reply not taken (short, too long, exception,
    // other code, and a bad CRC for codes 5, 6 and 65); 1 for a good reply; 3 for a whole reply
    // with a bad CRC, another station or a wrong echo.
    QTest::newRow("empty") << 3 << false << QByteArray() << 4;
    QTest::newRow("empty with pass-through") << 3 << true << QByteArray() << 4;
    // With pass-through, any non-empty reply counts as good, and only the empty one still gives 4.
    QTest::newRow("anything with pass-through") << 3 << true << hex("ff") << 1;
    QTest::newRow("four bytes") << 3 << false << read2.left(4) << 0;
    QTest::newRow("read good") << 3 << false << read2 << 1;
    QTest::newRow("read bad crc") << 3 << false << badRead2 << 3;
    QTest::newRow("read from station 2") << 3 << false << withCrc16(hex("02 03 04 000a 000b")) << 3;
    // Nine plus one bytes is not taken as a read of two registers.
    QTest::newRow("read one byte too many") << 3 << false << (read2 + '\0') << 0;
    QTest::newRow("exception 0x83") << 3 << false << withCrc16(hex("01 83 02")) << 0;
    QTest::newRow("other function code") << 3 << false << withCrc16(hex("01 04 02 0001")) << 0;
    QTest::newRow("coils good") << 1 << false << withCrc16(hex("01 01 01 05")) << 1;
    QTest::newRow("coils bad crc") << 1 << false << badCrc(withCrc16(hex("01 01 01 05"))) << 3;
    QTest::newRow("inputs bad crc") << 2 << false << badCrc(withCrc16(hex("01 02 01 05"))) << 3;
    QTest::newRow("input registers bad crc") << 4 << false << badCrc(withCrc16(hex("01 04 02 0001"))) << 3;
    // Echo replies: the request is station 1, the code, address 0007 and value 1 (coil on: ff00).
    QTest::newRow("5 echo") << 5 << false << withCrc16(hex("01 05 0007 ff00")) << 1;
    QTest::newRow("5 echo mismatch") << 5 << false << withCrc16(hex("01 05 0007 0000")) << 3;
    QTest::newRow("5 bad crc") << 5 << false << badCrc(withCrc16(hex("01 05 0007 ff00"))) << 0;
    QTest::newRow("6 echo") << 6 << false << withCrc16(hex("01 06 0007 0001")) << 1;
    QTest::newRow("6 echo mismatch") << 6 << false << withCrc16(hex("01 06 0007 0002")) << 3;
    QTest::newRow("6 other station") << 6 << false << withCrc16(hex("02 06 0007 0001")) << 3;
    QTest::newRow("6 bad crc") << 6 << false << badCrc(withCrc16(hex("01 06 0007 0001"))) << 0;
    QTest::newRow("6 seven bytes") << 6 << false << withCrc16(hex("01 06 0007 01")) << 0;
    QTest::newRow("65 echo") << 65 << false << withCrc16(hex("01 41 0007 0001")) << 1;
    QTest::newRow("65 echo mismatch") << 65 << false << withCrc16(hex("01 41 0008 0001")) << 3;
    QTest::newRow("65 bad crc") << 65 << false << badCrc(withCrc16(hex("01 41 0007 0001"))) << 0;
    // For codes 15 and 16 the echo is address and quantity, 0007 0001, and a bad CRC gives 3,
    // unlike the single-write echoes.
    QTest::newRow("15 good") << 15 << false << withCrc16(hex("01 0f 0007 0001")) << 1;
    QTest::newRow("15 bad crc") << 15 << false << badCrc(withCrc16(hex("01 0f 0007 0001"))) << 3;
    QTest::newRow("16 good") << 16 << false << withCrc16(hex("01 10 0007 0001")) << 1;
    QTest::newRow("16 bad crc") << 16 << false << badCrc(withCrc16(hex("01 10 0007 0001"))) << 3;
    QTest::newRow("16 from station 2") << 16 << false << withCrc16(hex("02 10 0007 0001")) << 3;
    QTest::newRow("16 nine bytes") << 16 << false << (withCrc16(hex("01 10 0007 0001")) + '\0') << 0;
    QTest::newRow("16 exception 0x90") << 16 << false << withCrc16(hex("01 90 04")) << 0;
}

void CModBus1Test::unpackStatuses()
{
    QFETCH(int, function);
    QFETCH(bool, passThrough);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    CModBus1 codec;
    // values {1} and value 1 give the expected echoes: 0001 for 6, 15, 16 and 65, and ff00 for
    // coil code 5.
    const uint16_t one[1] = {1};
    codec.setValues(one, 1);
    request(codec, uint8_t(function), 7, 1, 1);
    // The flag is set after packing, so it changes only how unpack judges the reply.
    codec.setFlag(passThrough ? 1 : 0);
    QCOMPARE(unpackBytes(codec, reply), status);
}

// The front of what a link gathered, judged against a request frame that need not be the last one built:
// whole frames come with their length, whatever follows them.
void CModBus1Test::frontOfGatheredBytesIsJudgedAgainstARequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("length");

    using F = CModBus1::Front;
    // A read of 2 registers at 0x0010; its answer is 3 + 4 + 2 = 9 bytes.
    const QByteArray read2 = withCrc16(hex("01 03 0010 0002"));
    const QByteArray answer2 = withCrc16(hex("01 03 04 1234 5678"));
    // A write of 2 registers at 0x0018; the echo repeats station, code, address and quantity: 8
    // bytes.
    const QByteArray write = withCrc16(hex("01 10 0018 0002 04 0001 0002"));
    const QByteArray echo = withCrc16(hex("01 10 0018 0002"));
    QByteArray badAnswer = answer2;
    // Byte 8 is the CRC high byte of the 9-byte answer.
    badAnswer[8] = char(badAnswer.at(8) ^ 0x10);

    QTest::newRow("nothing yet") << read2 << QByteArray() << int(F::Incomplete) << 0;
    QTest::newRow("station byte only") << read2 << hex("01") << int(F::Incomplete) << 0;
    QTest::newRow("read answer") << read2 << answer2 << int(F::Answer) << 9;
    QTest::newRow("read answer one byte short") << read2 << answer2.left(8) << int(F::Incomplete) << 0;
    // Bytes after a whole frame are left alone, and the length still covers only the first frame.
    QTest::newRow("read answer and the next") << read2 << answer2 + answer2 << int(F::Answer) << 9;
    QTest::newRow("read answer of another size") << read2 << withCrc16(hex("01 03 02 1234")) << int(F::NoAnswer) << 0;
    // A byte count of 0x30 already disagrees with the 4 bytes the request implies, so three bytes
    // are enough to refuse it.
    QTest::newRow("another size, first three bytes") << read2 << hex("01 03 30") << int(F::NoAnswer) << 0;
    // Another station's whole frame is reported with its length, so the caller can step over it.
    QTest::newRow("read answer of station 2") << read2 << withCrc16(hex("02 03 04 1234 5678")) << int(F::OtherStation) << 9;
    QTest::newRow("read answer with a bad crc") << read2 << badAnswer << int(F::NoAnswer) << 0;
    // An exception is station, code with the high bit set, exception code and CRC: 5 bytes.
    QTest::newRow("exception") << read2 << withCrc16(hex("01 83 02")) << int(F::Exception) << 5;
    QTest::newRow("exception of station 2") << read2 << withCrc16(hex("02 83 02")) << int(F::OtherStation) << 5;
    QTest::newRow("exception, two bytes") << read2 << hex("01 83") << int(F::Incomplete) << 0;
    QTest::newRow("another code") << read2 << withCrc16(hex("01 04 04 1234 5678")) << int(F::NoAnswer) << 0;
    QTest::newRow("write echo") << write << echo << int(F::Answer) << 8;
    QTest::newRow("write echo of another block") << write << withCrc16(hex("01 10 0000 0002")) << int(F::NoAnswer) << 0;
    QTest::newRow("write echo of another count") << write << withCrc16(hex("01 10 0018 0018")) << int(F::NoAnswer) << 0;
    QTest::newRow("write echo of station 3") << write << withCrc16(hex("03 10 0018 0002")) << int(F::OtherStation) << 8;
    QTest::newRow("a read answer to a write") << write << answer2 << int(F::NoAnswer) << 0;
    // 24 registers: 3 + 48 + 2 = 53 bytes.
    QTest::newRow("24 registers") << withCrc16(hex("01 03 0018 0018")) << withCrc16(hex("01 03 30") + QByteArray(48, '\x05'))
                                  << int(F::Answer) << 53;
    // A request of a code the codec does not build gives no answer at all.
    QTest::newRow("request of an unknown code") << withCrc16(hex("01 07 0000 0001")) << hex("01 07 00") << int(F::NoAnswer) << 0;
    // A request frame cut to 5 bytes makes even a matching reply NoAnswer.
    QTest::newRow("request cut short") << read2.left(5) << answer2 << int(F::NoAnswer) << 0;
}

void CModBus1Test::frontOfGatheredBytesIsJudgedAgainstARequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(int, length);
    CModBus1 codec;
    const CModBus1::FrontCheck check =
        codec.checkFront(reinterpret_cast<const uint8_t *>(request.constData()), unsigned(request.size()),
                         reinterpret_cast<const uint8_t *>(bytes.constData()), unsigned(bytes.size()));
    QCOMPARE(int(check.kind), kind);
    // The length is compared only for kinds that report a frame at the front.
    if (kind != int(CModBus1::Front::Incomplete) && kind != int(CModBus1::Front::NoAnswer))
        QCOMPARE(int(check.length), length);
}

void CModBus1Test::replyOneByteShortThenComplete_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::newRow("good") << withCrc16(hex("01 03 06 0001 0002 0003")) << 1;
    QByteArray bad = withCrc16(hex("01 03 06 0001 0002 0003"));
    bad[bad.size() - 1] = char(~uint8_t(bad.at(bad.size() - 1)));
    QTest::newRow("bad crc") << bad << 3;
}

void CModBus1Test::replyOneByteShortThenComplete()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    CModBus1 codec;
    request(codec, 3, 0, 3);
    // Ten of the 11 bytes: unpack waits (status 0) and reports the length it now expects, 3 + 6 +
    // 2 = 11.
    QCOMPARE(unpackBytes(codec, reply.left(reply.size() - 1)), 0);
    QCOMPARE(codec.expectedLength(), 11u);
    // The whole reply, given again from its first byte, is then judged; a bad CRC only shows at
    // the last byte.
    QCOMPARE(unpackBytes(codec, reply), status);
}

void CModBus1Test::readReplyStoresRegisters()
{
    CModBus1 codec;
    request(codec, 3, 0, 3);
    // Registers arrive high byte first and are stored as 0x1234, 0xABCD, 0x00FF.
    QCOMPARE(unpackBytes(codec, withCrc16(hex("01 03 06 1234 abcd 00ff"))), 1);
    uint16_t got[3] = {};
    codec.values(got, 3);
    QCOMPARE(got[0], uint16_t(0x1234));
    QCOMPARE(got[1], uint16_t(0xABCD));
    QCOMPARE(got[2], uint16_t(0x00FF));
    QCOMPARE(codec.replyFunction(), uint8_t(3));

    // Codes 1, 2 and 4 store nothing.
    CModBus1 inputs;
    request(inputs, 4, 0, 1);
    // The reply's 2 registers need not match the requested 1 for status 1.
    QCOMPARE(unpackBytes(inputs, withCrc16(hex("01 04 04 7777 8888"))), 1);
    uint16_t none[2] = {};
    inputs.values(none, 2);
    QCOMPARE(none[0], uint16_t(0));
}

void CModBus1Test::readReplyOfOneRegisterGoesToValue()
{
    CModBus1 codec;
    const uint16_t marker[2] = {0x1111, 0x2222};
    codec.setValues(marker, 2);
    request(codec, 3, 0, 1);
    // A one-register read lands in value(), and values() keeps what setValues put there.
    QCOMPARE(unpackBytes(codec, withCrc16(hex("01 03 02 beef"))), 1);
    QCOMPARE(codec.value(), uint16_t(0xBEEF));
    uint16_t got[2] = {};
    codec.values(got, 2);
    QCOMPARE(got[0], uint16_t(0x1111));
    QCOMPARE(got[1], uint16_t(0x2222));
}

void CModBus1Test::readReplyLargerThanRecordKeepsFirstHundred()
{
    // A byte count of 250 (125 registers) with a good CRC: the record keeps the first 100 registers, as many
    // as values() can give, and nothing is written past it.
    CModBus1 codec;
    request(codec, 3, 0, 125);
    // Byte count 250 fits one byte; register i carries i + 1, so got[k] should be k + 1.
    QByteArray body = hex("01 03") + char(250);
    for (int i = 0; i < 125; ++i)
        body += char(i >> 8) + QByteArray(1, char(i + 1));
    QCOMPARE(unpackBytes(codec, withCrc16(body)), 1);
    uint16_t got[101];
    std::fill(std::begin(got), std::end(got), uint16_t(0xDEAD));
    // Asking for 125 copies only 100, so got[100] keeps its marker.
    codec.values(got, 125);
    QCOMPARE(got[0], uint16_t(1));
    QCOMPARE(got[99], uint16_t(100));
    QCOMPARE(got[100], uint16_t(0xDEAD));
    // The rest of the record is intact.
    QCOMPARE(codec.comData().function, uint16_t(3));
    QCOMPARE(codec.comData().count, uint16_t(125));

    // 255 bytes (odd): the last byte is ignored.
    QByteArray odd = hex("01 03") + char(255) + QByteArray(255, '\x07');
    // 3 + 255 + 2 = 260 bytes with a good CRC are accepted, and the station field stays 1.
    QCOMPARE(unpackBytes(codec, withCrc16(odd)), 1);
    QCOMPARE(codec.comData().station, 1u);
}

void CModBus1Test::valuesCopiesAtMostHundred()
{
    CModBus1 codec;
    uint16_t source[100];
    for (int i = 0; i < 100; ++i)
        source[i] = uint16_t(i + 1);
    codec.setValues(source, 100);
    uint16_t target[102];
    std::fill(std::begin(target), std::end(target), uint16_t(0xAAAA));
    // 102 asked, 100 copied: target[100] keeps 0xAAAA.
    codec.values(target, 102);
    QCOMPARE(target[99], uint16_t(100));
    QCOMPARE(target[100], uint16_t(0xAAAA));
    // A count of zero copies nothing, so target[0] still holds 1 from the copy above.
    codec.values(target, 0);
    QCOMPARE(target[0], uint16_t(1));
}

void CModBus1Test::setValuesNeverWritesPastRecord()
{
    CModBus1 codec;
    codec.setFunction(16);
    codec.setCount(3);
    uint16_t big[150];
    std::fill(std::begin(big), std::end(big), uint16_t(0x5A5A));
    // The function and count set beforehand must survive a copy of 150 values.
    codec.setValues(big, 150);  // only the first 100 fit
    QCOMPARE(codec.comData().function, uint16_t(16));
    QCOMPARE(codec.comData().count, uint16_t(3));
    // A negative count and a null source are both ignored; under the sanitizer build an
    // out-of-bounds access here would abort.
    codec.setValues(big, -5);  // nothing
    codec.setValues(nullptr, 3);
}

void CModBus1Test::crcReplacedBySubclassChecksBothDirections()
{
    class FixedCrc : public CModBus1
    {
    public:
        // crc16 is virtual, so this fixed value shows which CRC pack and unpack use.
        uint16_t crc16(const uint8_t *, int) override { return 0x1234; }
    };
    FixedCrc codec;
    request(codec, 3, 0x18, 24);
    // The CRC is appended low byte first, so 0x1234 becomes 34 12.
    QCOMPARE(frameOf(codec).right(2).toHex(' '), QByteArray("34 12"));
    // The reply's trailer 34 12 matches the override, which shows unpack also calls the virtual
    // crc16; a one-register reply passes for a 24-register request.
    QCOMPARE(unpackBytes(codec, hex("01 03 02 0001 3412")), 1);
}

void CModBus1Test::lrcOfHexText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lrc");
    // The text is read as pairs of hex digits, and the LRC is the low 8 bits of the two's
    // complement of their byte sum.
    QTest::newRow("empty") << QByteArray() << 0;
    // An odd-length text gives 0.
    QTest::newRow("odd length") << QByteArray("010") << 0;
    // 0x01 gives 0x100 - 0x01 = 0xFF.
    QTest::newRow("one pair") << QByteArray("01") << 0xFF;
    QTest::newRow("read request") << QByteArray("01030018") << 0xE4;  // 1 + 3 + 0 + 0x18 = 0x1C
    QTest::newRow("lower case") << QByteArray("0aFf") << 0xF7;       // 0x0A + 0xFF = 0x109
    // zz is not hex, so 05 counts twice: 0x0A gives 0xF6.
    QTest::newRow("bad pair repeats previous") << QByteArray("05zz") << 0xF6;
    // A bad first pair counts as 0: 0 + 0x05 gives 0xFB.
    QTest::newRow("bad first pair is zero") << QByteArray("zz05") << 0xFB;
}

void CModBus1Test::lrcOfHexText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lrc);
    CModBus1 codec;
    // The length passed is in characters, not pairs.
    QCOMPARE(codec.lrc(reinterpret_cast<const uint8_t *>(text.constData()), text.size()), uint8_t(lrc));
}

void CModBus1Test::hostileRepliesNeverCrash()
{
    // Random replies, many with a plausible head and huge byte counts, against every request code. The
    // sanitizer build turns any read past the reply or write past the record into a failure.
    QRandomGenerator rng(1107);
    const uint8_t codes[] = {1, 2, 3, 4, 5, 6, 15, 16, 65};
    int complete = 0;
    for (int i = 0; i < 20000; ++i) {
        CModBus1 codec;
        // Station stays 1; the address is random and the count runs from 1 to 100, so it stays
        // inside the record.
        request(codec, codes[rng.bounded(9)], uint16_t(rng.bounded(65536)), uint16_t(1 + rng.bounded(100)));
        const int length = int(rng.bounded(300));
        QByteArray reply(length, Qt::Uninitialized);
        for (char &c : reply)
            c = char(rng.bounded(256));
        if (length >= 3 && rng.bounded(2)) {
            // Copies the request's code so the reply looks like an answer to it.
            reply[1] = char(codec.frame()[1]);
            // 3 head bytes + count + 2 CRC bytes = length; for length 3 or 4 the count wraps to a
            // large byte.
            reply[2] = char(length - 5);  // a byte count that matches the length, so the CRC path runs
        }
        // In about one round in four the last two bytes are replaced by a good CRC, and the length
        // stays the same.
        if (rng.bounded(4) == 0 && length >= 2)
            reply = withCrc16(reply.left(length - 2));
        const int status = codec.unpack(reinterpret_cast<const uint8_t *>(reply.constData()), unsigned(length));
        // Only the four known statuses may come back.
        QVERIFY(status == 0 || status == 1 || status == 3 || status == 4);
        complete += status == 1;
        // However the reply reads, the stored frame length never exceeds the 500-byte frame.
        QVERIFY(codec.comData().frameLength <= 500);
    }
    // At least one random reply must be accepted, so the success path has run.
    QVERIFY(complete > 0);
}

void CModBus1Test::requestsMatchLibmodbusMaster_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");

    QTest::newRow("read 24 holding registers") << 3 << 1 << 0x18 << 24;
    QTest::newRow("read 2 holding registers, station 17") << 3 << 17 << 1000 << 2;
    // The largest station, 247, near the top of the address range, with 125 registers.
    QTest::newRow("read 125 holding registers") << 3 << 247 << 0xFFF0 << 125;
    QTest::newRow("read coils") << 1 << 3 << 0x20 << 37;
    QTest::newRow("read discrete inputs") << 2 << 4 << 0x30 << 9;
    QTest::newRow("read input registers") << 4 << 5 << 0x40 << 10;
    QTest::newRow("write 24 registers") << 16 << 1 << 1000 << 24;
    QTest::newRow("write 100 registers") << 16 << 200 << 0x1234 << 100;
    QTest::newRow("write one register") << 6 << 1 << 0x55 << 1;
    QTest::newRow("write coil") << 5 << 9 << 0xAA << 1;
    QTest::newRow("write 24 coils") << 15 << 2 << 0x100 << 24;
    QTest::newRow("write 100 coils") << 15 << 2 << 0x100 << 100;
}

void CModBus1Test::requestsMatchLibmodbusMaster()
{
    QFETCH(int, function);
    QFETCH(int, station);
    QFETCH(int, address);
    QFETCH(int, count);

    // Register i is 0x1111 * (i mod 15) + i, e.g. register 16 = 0x1111 + 16 = 0x1121.
    uint16_t registers[100];
    for (int i = 0; i < 100; ++i)
        registers[i] = uint16_t(0x1111 * (i % 15) + i);
    // Coils for libmodbus, one per byte, and the same bits packed as our words: first coil in bit 0 of the
    // first byte, that byte being the high byte of the first word.
    uint8_t coils[100];
    uint16_t coilWords[7] = {};
    for (int i = 0; i < count && i < 100; ++i) {
        // Coil i is on when (7i + 3) mod 5 is 0 or 1: coil 0 is off (3), coil 1 on (0), coils 2
        // and 3 off (2, 4), coil 4 on (1).
        coils[i] = uint8_t((i * 7 + 3) % 5 < 2);
        if (coils[i]) {
            const int byteIndex = i / 8;
            // Even bytes go to the high half and odd bytes to the low half: coil 9 is byte 1, bit
            // 1, so bit 1 of word 0; coil 0 is bit 8 of word 0.
            const int shift = (byteIndex % 2 ? 0 : 8) + i % 8;
            coilWords[byteIndex / 2] |= uint16_t(1u << shift);
        }
    }

    CModBus1 codec;
    codec.setAddress(uint16_t(address), uint32_t(station));
    codec.setFunction(uint8_t(function));
    codec.setCount(uint16_t(count));
    // Code 5 sends coil-on, so both sides should write ff00 for it.
    codec.setValue(function == 5 ? 1 : registers[0]);
    // Coil writes take the seven packed words, and every other code takes the 100 registers.
    codec.setValues(function == 15 ? coilWords : registers, function == 15 ? 7 : 100);
    codec.pack();

    const QByteArray theirs = libmodbusRequest(station, [&](modbus_t *ctx) {
        // 128 entries hold the largest read here, 125 registers; the reads end on time-out and
        // their results are not used.
        uint16_t dest16[128];
        uint8_t dest8[128];
        switch (function) {
        case 1: modbus_read_bits(ctx, address, count, dest8); break;
        case 2: modbus_read_input_bits(ctx, address, count, dest8); break;
        case 3: modbus_read_registers(ctx, address, count, dest16); break;
        case 4: modbus_read_input_registers(ctx, address, count, dest16); break;
        case 5: modbus_write_bit(ctx, address, 1); break;
        case 6: modbus_write_register(ctx, address, registers[0]); break;
        case 15: modbus_write_bits(ctx, address, count, coils); break;
        case 16: modbus_write_registers(ctx, address, count, registers); break;
        }
    });
    // Byte for byte, CRC included, the codec's frame must equal what libmodbus wrote.
    QCOMPARE(frameOf(codec).toHex(' '), theirs.toHex(' '));
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(CModBus1Test)
#include "CModBus1Test.moc"
