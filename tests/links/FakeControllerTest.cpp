// The hand-driven controller stand-in must itself speak correct Modbus RTU, or the state-machine tests that
// lean on it prove nothing. Every expected byte here is worked out by hand, not taken from the program.
#include "FakeController.h"
#include "RecordingSink.h"
#include "WireReference.h"

#include <QtTest>

class FakeControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void crcMatchesTheModbusCheckValue()
    {
        // 0x4B37 is the standard Modbus CRC-16 check value for "123456789". withCrc16 appends the
        // CRC low byte first, so CRC 0xC7C5 goes out as c5 c7.
        QCOMPARE(referenceCrc16("123456789"), quint16(0x4B37));
        QCOMPARE(withCrc16(hex("010300180018")), hex("010300180018c5c7"));
    }

    void identityReadsAreAnsweredByStartAddress_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("replyBody");
        // Software 2 registers at 0xFFEE, hardware 2 at 0xFFED, type 16 at 0xFFEC: overlapping, yet each
        // read gets its own text.
        QTest::newRow("software") << hex("0103ffee0002") << QByteArray("\x01\x03\x04" "1023", 7);
        QTest::newRow("hardware") << hex("0103ffed0002") << QByteArray("\x01\x03\x04" "2A01", 7);
        // Count 0x10 means 16 registers, which is 32 (0x20) bytes: 8 bytes of text padded with 24
        // zero bytes.
        QTest::newRow("type") << hex("0103ffec0010")
                              << QByteArray("\x01\x03\x20" "TW-MCU48", 11) + QByteArray(24, '\0');
    }
    void identityReadsAreAnsweredByStartAddress()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, replyBody);
        FakeController controller;
        // send() only stores the request; the reply reaches the sink on poll(), which the empty
        // sink checked before polling shows.
        controller.open({});
        RecordingSink sink;
        QVERIFY(controller.send(withCrc16(request)));
        QVERIFY(sink.chunks.isEmpty());
        controller.poll(sink);
        QCOMPARE(sink.chunks.size(), 1);
        QCOMPARE(sink.chunks[0], withCrc16(replyBody));
        QCOMPARE(controller.requestCount(), 1);
    }

    void canModeRepliesComeIn6D2FramesOfEightBytes()
    {
        FakeController controller;
        controller.setCarriesFrames(true);
        controller.open({});
        RecordingSink sink;
        // Once frame mode is set, raw bytes are refused and requests must come as CAN frames.
        QVERIFY(!controller.send(hex("00")));  // a CAN link refuses raw bytes
        const QByteArray request = withCrc16(hex("0103ffec0010"));
        CanMsg msg;
        msg.id = 0x602;
        msg.length = 8;
        // The 6-byte request plus its 2 CRC bytes fits exactly in one 8-byte frame with id 0x602.
        memcpy(msg.data, request.constData(), 8);
        QVERIFY(controller.sendFrame(msg) > 0);
        controller.poll(sink);
        QVERIFY(sink.chunks.isEmpty());
        // The reply is 3 header bytes, 32 data bytes and 2 CRC bytes, 37 in all, so it arrives as
        // four full frames and one of 5, each with id 0x6D2 and a standard id.
        QCOMPARE(sink.frames.size(), 5);  // 37 reply bytes: 8, 8, 8, 8, 5
        QByteArray gathered;
        for (const CanMsg &frame : sink.frames) {
            QCOMPARE(frame.id, 0x6D2u);
            QCOMPARE(frame.extended, 0);
            gathered += QByteArray(reinterpret_cast<const char *>(frame.data), frame.length);
        }
        QCOMPARE(sink.frames.last().length, 5);
        QCOMPARE(gathered.size(), 37);
        QCOMPARE(gathered.left(11), QByteArray("\x01\x03\x20" "TW-MCU48", 11));
    }

    void requestsSplitOverFramesAreJoined()
    {
        FakeController controller;
        controller.setCarriesFrames(true);
        controller.open({});
        // A 13-byte write of 2 registers arrives as 8 + 5 bytes.
        const QByteArray request = withCrc16(hex("011000100002041234abcd"));
        for (int at = 0; at < request.size(); at += 8) {
            CanMsg msg;
            msg.id = 0x602;
            msg.length = quint8(qMin<qsizetype>(8, request.size() - at));
            memcpy(msg.data, request.constData() + at, msg.length);
            controller.sendFrame(msg);
        }
        QCOMPARE(controller.requestCount(), 1);
        QCOMPARE(controller.registerAt(0x10), quint16(0x1234));
        QCOMPARE(controller.registerAt(0x11), quint16(0xABCD));
        RecordingSink sink;
        controller.poll(sink);
        QCOMPARE(sink.frames.size(), 1);
        // The write reply repeats the first 6 request bytes with a new CRC, which makes 8 bytes
        // and so one frame.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sink.frames[0].data), 8),
                 withCrc16(hex("011000100002")));
    }

    void failureSwitchesMisbehaveAsNamed()
    {
        const QByteArray request = withCrc16(hex("0103ffee0002"));
        // One sink is shared across all cases and is cleared after every case that leaves output,
        // so each check sees only its own controller's reply.
        RecordingSink sink;

        FakeController silent;
        silent.open({});
        silent.setFailure(FakeController::Failure::NoReply);
        silent.send(request);
        silent.poll(sink);
        QVERIFY(sink.chunks.isEmpty());
        QCOMPARE(silent.requestCount(), 1);

        FakeController secondOnly;
        secondOnly.open({});
        secondOnly.setFailure(FakeController::Failure::SecondAttemptOnly);
        secondOnly.send(request);
        secondOnly.poll(sink);
        QVERIFY(sink.chunks.isEmpty());
        secondOnly.send(request);
        secondOnly.poll(sink);
        QCOMPARE(sink.chunks.size(), 1);
        sink.chunks.clear();

        FakeController badCrc;
        badCrc.open({});
        badCrc.setFailure(FakeController::Failure::BadCrc);
        badCrc.send(request);
        badCrc.poll(sink);
        QCOMPARE(sink.chunks.size(), 1);
        // Recomputing the CRC over the body does not give the sent bytes, so the reply's CRC is
        // wrong on purpose.
        QVERIFY(withCrc16(sink.chunks[0].chopped(2)) != sink.chunks[0]);
        sink.chunks.clear();

        FakeController exception;
        exception.open({});
        exception.setFailure(FakeController::Failure::ExceptionReply);
        exception.send(request);
        exception.poll(sink);
        // An exception reply sets the high bit of function 3, giving 0x83, and carries code 02.
        QCOMPARE(sink.chunks.value(0), withCrc16(hex("018302")));
        sink.chunks.clear();

        FakeController dropping;
        dropping.open({});
        dropping.setFailure(FakeController::Failure::DropLink);
        dropping.send(request);
        QVERIFY(!dropping.hasError());
        dropping.poll(sink);
        // The full reply is 3 + 4 + 2 = 9 bytes; half of it, rounded down, is 4. The error flag
        // appears only at poll, not at send.
        QCOMPARE(sink.chunks.value(0).size(), 4);  // half of the 9-byte reply
        QVERIFY(dropping.hasError());
        sink.chunks.clear();

        FakeController late;
        late.open({});
        // A delay of 3 polls holds the reply back for the first two polls and sends it on the
        // third.
        late.setReplyDelayPolls(3);
        late.send(request);
        late.poll(sink);
        late.poll(sink);
        QVERIFY(sink.chunks.isEmpty());
        late.poll(sink);
        QCOMPARE(sink.chunks.size(), 1);
    }

    void hostileRequestsAreCountedAndDropped()
    {
        // The controller answers as station 17, which is 0x11.
        FakeController controller(17);
        controller.open({});
        RecordingSink sink;
        controller.send(withCrc16(hex("0103ffee0002")));  // another station
        QByteArray garbled = withCrc16(hex("1103ffee0002"));
        // Zeroing a byte after the CRC was added breaks the CRC check.
        garbled[3] = char(0x00);
        controller.send(garbled);
        controller.send(hex("11ff"));  // unknown function
        controller.poll(sink);
        QVERIFY(sink.chunks.isEmpty());
        QCOMPARE(controller.foreignCount(), 1);
        // The counts show that the short unknown-function request is counted as a bad CRC together
        // with the garbled one, and none of the three gets a reply.
        QCOMPARE(controller.badCrcCount(), 2);
        controller.send(withCrc16(hex("1103ffee0002")));  // station 17 answers
        controller.poll(sink);
        QCOMPARE(sink.chunks.size(), 1);
        QCOMPARE(sink.chunks[0].left(1), hex("11"));
    }

    void bootloaderAnswersCOnceAfterRequestAndNode()
    {
        FakeController controller;
        controller.open({});
        controller.setBootloaderMode(true, 'A');
        RecordingSink sink;
        // Only a node character that follows "Rqst" counts. The two 'A's sent after it still give
        // a single "C", while every byte sent is kept in receivedBytes.
        controller.send("A");  // the node character before the request means nothing
        controller.send("Wrfl");
        controller.send("Rqst");
        controller.poll(sink);
        QVERIFY(sink.chunks.isEmpty());
        controller.send("A");
        controller.send("A");
        controller.poll(sink);
        QCOMPARE(sink.chunks, QList<QByteArray>{"C"});
        QVERIFY(controller.bootloaderAnswered());
        QCOMPARE(controller.receivedBytes(), QByteArray("AWrflRqstAA"));
    }

    void statusMessagesReachOnlyCanSinks()
    {
        FakeController controller;
        controller.setCarriesFrames(true);
        controller.open({});
        // The queued status message comes out on the next poll as one frame with id 0x87, length 4
        // and data byte 1 equal to 5.
        controller.queueCanMessage(0x87, hex("00050709"));
        RecordingSink sink;
        controller.poll(sink);
        QCOMPARE(sink.frames.size(), 1);
        QCOMPARE(sink.frames[0].id, 0x87u);
        QCOMPARE(sink.frames[0].length, 4);
        QCOMPARE(sink.frames[0].data[1], 5);
    }
};

QTEST_GUILESS_MAIN(FakeControllerTest)
#include "FakeControllerTest.moc"
