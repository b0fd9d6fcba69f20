// The Ymodem engine driven step by step from byte buffers: the sender and the receiver against scripted
// peers whose packets are built by the reference code in tests/support, and against each other.
#include "BufferYmodem.h"
#include "DebugLines.h"
#include "TestImage.h"
#include "WireReference.h"

#include <QtTest>

#include <climits>

namespace {

constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kCan = 0x18;
const QByteArray kCancel5(5, kCan);

QByteArray padded(const QByteArray &data, qsizetype size, char fill)
{
    return data + QByteArray(size - data.size(), fill);
}

QByteArray headerData(const QByteArray &name, qsizetype size)
{
    return padded(name + '\0' + QByteArray::number(size) + '\0', 128, '\0');
}

// Steps a sender through its opening: the first step, the receiver's "C" (block 0 out), block 0's
// acknowledgement and the "C" that asks for data (block 1 out).
void openTransfer(BufferYmodem &tx)
{
    tx.transmit();
    tx.inbox = "C";
    tx.transmit();
    tx.inbox = QByteArray(1, kAck);
    tx.transmit();
    tx.inbox = "C";
    tx.transmit();
}

// Feeds a sender one byte and returns what it sent in that step.
QByteArray answer(BufferYmodem &tx, char byte)
{
    tx.inbox.append(byte);
    tx.transmit();
    return tx.takeOut();
}

// Starts a sender and answers it as a good receiver would until it is in `stage` (files of up to five
// blocks); gives what it sent last.
QByteArray senderIn(BufferYmodem &tx, int stage)
{
    const QList<char> script{'C', kAck, 'C', kAck, kAck, kAck, kAck, kAck, kNak, kAck, 'C'};
    QByteArray last;
    tx.transmit();
    for (char byte : script) {
        if (int(tx.stage()) == stage)
            break;
        const QByteArray sent = answer(tx, byte);
        if (!sent.isEmpty())
            last = sent;
    }
    return last;
}

// What a sender wrote in one step, by name: "0" block 0 with the file information, "1".."9" data blocks by
// number, "E" the end of transmission, "Z" the empty block 0 that closes the batch, "x" the cancel; then "F"
// when it reported the transfer finished in that step, "!" any other end; "-" when none of these.
QString sentNames(const QByteArray &sent, const QList<int> &ends)
{
    QString names;
    for (qsizetype at = 0; at < sent.size();) {
        const char head = sent[at];
        const qsizetype size = head == 0x01 ? 133 : head == 0x02 ? 1029 : head == kCan ? kCancel5.size() : 1;
        const QByteArray piece = sent.mid(at, size);
        if (head == kEot)
            names += QLatin1Char('E');
        else if (piece == kCancel5)
            names += QLatin1Char('x');
        else if (piece == ymodemPacket(0, QByteArray(128, '\0')))
            names += QLatin1Char('Z');
        else
            names += QString::number(quint8(piece.at(1)));
        at += size;
    }
    for (int status : ends)
        names += status == Ymodem::StatusFinish ? QLatin1Char('F') : QLatin1Char('!');
    return names.isEmpty() ? QStringLiteral("-") : names;
}

// Plays a receiver's side against a sender of four 1024-byte blocks, one event at a time: "C", "A" (ACK),
// "N" (NAK), "X" (cancel), "." (the receiver says nothing until the sender sends again or ends), or "h"
// (it says nothing for the hold's idle steps, or until the sender sends). Gives what the sender did at
// each event, named as sentNames() names it, separated by blanks.
QString playReceiver(const QString &events)
{
    BufferYmodem tx;
    tx.file = testImage(4 * 1024);
    tx.transmit();
    const QHash<QChar, char> bytes{{QLatin1Char('C'), 'C'}, {QLatin1Char('A'), kAck}, {QLatin1Char('N'), kNak},
                                   {QLatin1Char('X'), kCan}};
    QStringList did;
    for (const QString &event : events.split(QLatin1Char(' '))) {
        const qsizetype endsBefore = tx.ends.size();
        if (event == QLatin1String(".") || event == QLatin1String("h")) {
            const int wait = event == QLatin1String("h") ? int(Ymodem::kHoldSteps)
                                                         : int(tx.tickDivider() + 1) * int(tx.timeoutLimit() + 1);
            for (int i = 0; i < wait && tx.outbox.isEmpty() && tx.ends.size() == endsBefore; ++i)
                tx.transmit();
        } else {
            tx.inbox.append(bytes.value(event.at(0)));
            tx.transmit();
        }
        did.append(sentNames(tx.takeOut(), tx.ends.mid(endsBefore)));
    }
    return did.join(QLatin1Char(' '));
}

QByteArray feed(BufferYmodem &rx, const QByteArray &bytes)
{
    rx.inbox.append(bytes);
    rx.receive();
    return rx.takeOut();
}

// A sender and a receiver wired together; each step moves at most `pieceBytes` of what one wrote to the
// other, as a line would. Runs until both report an end; gives the sender's steps that left a packet held.
int runLoopback(BufferYmodem &tx, BufferYmodem &rx, qsizetype pieceBytes, int maxSteps = 2000000)
{
    QByteArray toRx;
    QByteArray toTx;
    int held = 0;
    for (int i = 0; i < maxSteps && (tx.ends.isEmpty() || rx.ends.isEmpty()); ++i) {
        rx.receive();
        toTx += rx.takeOut();
        tx.inbox += toTx.left(pieceBytes);
        toTx.remove(0, qMin(pieceBytes, toTx.size()));
        tx.transmit();
        held += tx.packetHeld() ? 1 : 0;
        toRx += tx.takeOut();
        rx.inbox += toRx.left(pieceBytes);
        toRx.remove(0, qMin(pieceBytes, toRx.size()));
    }
    return held;
}

} // namespace

class YmodemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The engine logs every block; thousands of lines would bury a failure.
        quietDebugLines();
    }

    void crcMatchesTheXmodemCheckValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        QTest::newRow("check string") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("128 zero bytes") << QByteArray(128, '\0') << 0x0000;
        QTest::newRow("nothing") << QByteArray() << 0x0000;
        QTest::newRow("one 0xFF") << QByteArray(1, '\xff') << 0x1EF0;
    }
    void crcMatchesTheXmodemCheckValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(Ymodem::crc16(reinterpret_cast<const uint8_t *>(data.constData()), uint32_t(data.size()))), crc);
        QCOMPARE(int(referenceCrc16Xmodem(data)), crc);
        const QByteArray block = testImage(1024);
        QCOMPARE(Ymodem::crc16(reinterpret_cast<const uint8_t *>(block.constData()), 1024),
                 referenceCrc16Xmodem(block));
    }

    // The whole exchange as a bootloader sees it, byte for byte.
    void senderFollowsTheReceiversLead()
    {
        BufferYmodem tx;
        tx.file = testImage(1025);
        tx.transmit();
        QVERIFY(tx.takeOut().isEmpty());
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageEstablishing));

        QCOMPARE(answer(tx, 'C'), ymodemPacket(0, headerData("image.bin", 1025)));
        QCOMPARE(answer(tx, kAck), QByteArray());  // block 1 waits for the receiver's "C"
        QCOMPARE(answer(tx, 'C'), ymodemPacket(1, tx.file.left(1024)));
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageTransmitting));
        QCOMPARE(answer(tx, kAck), ymodemPacket(2, padded(tx.file.mid(1024), 128, '\xff')));
        QCOMPARE(answer(tx, kAck), QByteArray(1, kEot));
        QCOMPARE(answer(tx, kNak), QByteArray(1, kEot));
        QCOMPARE(answer(tx, kAck), QByteArray());  // an acknowledgement here is only an idle step
        QCOMPARE(answer(tx, 'C'), ymodemPacket(0, QByteArray(128, '\0')));
        QVERIFY(tx.ends.isEmpty());
        QCOMPARE(answer(tx, kAck), QByteArray());
        QCOMPARE(tx.ends, QList<int>{Ymodem::StatusFinish});
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageNone));
        // A further step begins a new transfer, waiting for a "C" again; the owner decides whether to step.
        tx.transmit();
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageEstablishing));
    }

    // Data blocks: 1024 bytes while more than 128 remain, else 128. The first data block is filled with 0x00
    // after the data, later ones with 0xFF.
    void dataBlocksAreFilledZeroFirstThenFF_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QList<QByteArray>>("blocks");  // expected data areas
        const QByteArray d = testImage(2000);
        QTest::newRow("100 bytes") << 100 << 1024 << QList<QByteArray>{padded(d.left(100), 128, '\0')};
        QTest::newRow("128 bytes") << 128 << 1024 << QList<QByteArray>{d.left(128)};
        QTest::newRow("200 bytes in 1K") << 200 << 1024 << QList<QByteArray>{padded(d.left(200), 1024, '\0')};
        QTest::newRow("1025 bytes") << 1025 << 1024
                                    << QList<QByteArray>{d.left(1024), padded(d.mid(1024, 1), 128, '\xff')};
        QTest::newRow("1300 bytes") << 1300 << 1024
                                    << QList<QByteArray>{d.left(1024), padded(d.mid(1024, 276), 1024, '\xff')};
        QTest::newRow("129 bytes in 128") << 129 << 128
                                          << QList<QByteArray>{d.left(128), padded(d.mid(128, 1), 128, '\xff')};
    }
    void dataBlocksAreFilledZeroFirstThenFF()
    {
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(QList<QByteArray>, blocks);
        BufferYmodem tx;
        tx.file = testImage(2000).left(size);
        tx.blockSize = uint32_t(blockSize);
        openTransfer(tx);
        QList<QByteArray> packets{tx.takeOut().mid(133)};  // after block 0
        while (packets.last().size() > 1)
            packets.append(answer(tx, kAck));
        QCOMPARE(packets.takeLast(), QByteArray(1, kEot));
        QCOMPARE(packets.size(), blocks.size());
        for (int i = 0; i < blocks.size(); ++i)
            QCOMPARE(packets[i], ymodemPacket(quint8(i + 1), blocks[i]));
    }

    void blockNumbersWrapAfter255()
    {
        BufferYmodem tx;
        tx.file = testImage(258 * 128);
        tx.blockSize = 128;
        openTransfer(tx);
        QByteArray numbers(1, tx.takeOut().at(133 + 1));
        for (int i = 0; i < 257; ++i)
            numbers += answer(tx, kAck).at(1);
        QCOMPARE(quint8(numbers[254]), quint8(255));
        QCOMPARE(quint8(numbers[255]), quint8(0));
        QCOMPARE(quint8(numbers[256]), quint8(1));
        QCOMPARE(quint8(numbers[257]), quint8(2));
    }

    // An empty file: the end of transmission goes out once, on the "C" after block 0's acknowledgement. A
    // receiver that clears its input after block 0 and takes an end of transmission only when the line
    // stays quiet after it would lose one sent on the acknowledgement, or refuse the pair.
    void emptyFileEndsRightAfterBlockZero()
    {
        BufferYmodem tx;
        tx.transmit();
        QCOMPARE(answer(tx, 'C'), ymodemPacket(0, headerData("image.bin", 0)));
        QCOMPARE(answer(tx, kAck), QByteArray());
        QCOMPARE(answer(tx, 'C'), QByteArray(1, kEot));
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageFinishing));
        QCOMPARE(answer(tx, kNak), QByteArray(1, kEot));
        QCOMPARE(answer(tx, kAck), QByteArray());
        QCOMPARE(answer(tx, 'C'), ymodemPacket(0, QByteArray(128, '\0')));
        answer(tx, kAck);
        QCOMPARE(tx.ends, QList<int>{Ymodem::StatusFinish});

        // The acknowledgement and the "C" in one read: still one end of transmission.
        BufferYmodem together;
        together.transmit();
        answer(together, 'C');
        together.inbox = QByteArray(1, kAck) + 'C';
        for (int i = 0; i < 4; ++i)
            together.transmit();
        QCOMPARE(together.takeOut(), QByteArray(1, kEot));
        QCOMPARE(together.stage(), uint32_t(Ymodem::StageFinishing));
    }

    // Block 1 then goes once the second copy's answer has come.
    void secondCBeforeTheAcknowledgementRepeatsBlockZero()
    {
        BufferYmodem tx;
        tx.file = testImage(2000);
        tx.transmit();
        const QByteArray block0 = answer(tx, 'C');
        QCOMPARE(answer(tx, 'C'), block0);
        QCOMPARE(answer(tx, kAck), QByteArray());
        QCOMPARE(answer(tx, 'C'), QByteArray());
        QCOMPARE(answer(tx, kAck).left(3), QByteArray::fromHex("0201fe"));
    }

    // A second acknowledgement while block 1 waits for its "C" must not take the next data in its place.
    void repeatedAcknowledgementBeforeBlockOneLosesNoData()
    {
        BufferYmodem tx;
        tx.file = testImage(3000);
        tx.transmit();
        answer(tx, 'C');
        QCOMPARE(answer(tx, kAck), QByteArray());
        QCOMPARE(answer(tx, kAck), QByteArray());
        QCOMPARE(answer(tx, 'C'), ymodemPacket(1, tx.file.left(1024)));
        QCOMPARE(answer(tx, kAck), ymodemPacket(2, tx.file.mid(1024, 1024)));
    }

    // A receiver answers every copy of a packet it hears, in the order it heard them, and an answer names no
    // block. So when a packet went out more than once (repeated after waiting, asked for again), each copy's
    // answer is taken for that packet, in order, and never for the packet sent after it: the sender never
    // runs ahead of the receiver. Once one copy's answer has come, the answers of the others follow at once or
    // never (a receiver that erases before asking for block 1 gives them right after its "C"): the next packet
    // (or the refused one again) waits for them for the hold, then counts them lost and goes. The end goes on
    // to the closing block only once an end of transmission was acknowledged. A cancel acts at any time.
    void answersAreTakenInTheOrderOfTheCopiesSent_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("sent");
        QTest::newRow("a block answered after its repeat")
            << "C A C A . A A A A" << "0 - 1 2 2 - 3 4 E";
        QTest::newRow("the first copy refused after the repeat went out, the repeat taken")
            << "C A C A . N A A" << "0 - 1 2 2 - 3 4";
        QTest::newRow("the first copy taken, the repeat refused")
            << "C A C A . A N A" << "0 - 1 2 2 - 3 4";
        QTest::newRow("a block repeated twice, then refused once")
            << "C A C A . . N A A N A" << "0 - 1 2 2 2 - - 3 3 4";
        QTest::newRow("block 0 answered after its repeat")
            << "C . A C A A" << "0 0 - - 1 2";
        QTest::newRow("the C after block 0's acknowledgement comes after block 1's repeat")
            << "C A . C A A A" << "0 - 1 1 - 2 3";
        QTest::newRow("a NAK after block 0's acknowledgement asks for block 1")
            << "C A N C A A A" << "0 - 1 1 - 2 3";
        QTest::newRow("the end of transmission refused after its repeat")
            << "C A C A A A A . N A C A" << "0 - 1 2 3 4 E E - - Z F";
        QTest::newRow("the end of transmission answered again after the C")
            << "C A C A A A A . A C A A" << "0 - 1 2 3 4 E E - - Z F";
        QTest::newRow("block 0 asked for three times, every copy answered with ACK and C")
            << "C C C A C A C A C A A A A" << "0 0 0 - - - - 1 - 2 3 4 E";
        QTest::newRow("block 0's second copy answered after the C that follows a silent erase")
            << "C C A h C A A A A A" << "0 0 - - - 1 2 3 4 E";
        QTest::newRow("a cancel while answers to repeats are owed")
            << "C A C A . . A A X" << "0 - 1 2 2 2 - - !";
        // Copies the receiver never heard: their answers never come.
        QTest::newRow("a block's repeat never heard")
            << "C A C A . A h A A" << "0 - 1 2 2 - 3 4 E";
        QTest::newRow("block 0's second copy never heard (a C crossed it)")
            << "C C A C h A A" << "0 0 - - 1 2 3";
        QTest::newRow("the first copy refused, the repeat never heard")
            << "C A C A . N h A" << "0 - 1 2 2 - 2 3";
        QTest::newRow("the last block's repeat never heard, the first end of transmission refused")
            << "C A C A A A . A h N A C A" << "0 - 1 2 3 4 4 - E E - Z F";
        QTest::newRow("a C before the end of transmission is acknowledged asks for it again")
            << "C A C A A A A C h A C A" << "0 - 1 2 3 4 E - E - Z F";
    }
    void answersAreTakenInTheOrderOfTheCopiesSent()
    {
        QFETCH(QString, events);
        QFETCH(QString, sent);
        QCOMPARE(playReceiver(events), sent);
    }

    // Idle steps: a repeat every 500, the end at the 3000th, with the default limits.
    void waitingRepeatsThenGivesUp_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<int>("status");
        QTest::newRow("establishing: no repeats, time-out") << int(Ymodem::StageEstablishing) << false
                                                            << int(Ymodem::StatusTimeout);
        QTest::newRow("established") << int(Ymodem::StageEstablished) << true << int(Ymodem::StatusError);
        QTest::newRow("transmitting") << int(Ymodem::StageTransmitting) << true << int(Ymodem::StatusError);
        QTest::newRow("finishing") << int(Ymodem::StageFinishing) << true << int(Ymodem::StatusError);
        QTest::newRow("finished") << int(Ymodem::StageFinished) << true << int(Ymodem::StatusError);
    }
    void waitingRepeatsThenGivesUp()
    {
        QFETCH(int, stage);
        QFETCH(bool, repeats);
        QFETCH(int, status);
        BufferYmodem tx;
        tx.file = testImage(5000);
        const QByteArray last = senderIn(tx, stage);
        QCOMPARE(int(tx.stage()), stage);
        for (int i = 0; i < 2999; ++i)
            tx.transmit();
        QVERIFY(tx.ends.isEmpty());
        QCOMPARE(tx.takeOut(), repeats ? last.repeated(5) : QByteArray());
        tx.transmit();
        QCOMPARE(tx.takeOut(), kCancel5);
        QCOMPARE(tx.ends, QList<int>{status});
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageNone));
    }

    // Receivers that never let the transfer move on, answering at once or every tenth step: each is cut off
    // by the error limit (1000 refusals with the defaults) or by the time-out (3000 steps without progress),
    // with the five cancel bytes and StatusError. Until then the sender only ever repeats its last packet.
    void endlessReceiverIsCutOff_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<char>("byte");
        QTest::addColumn<int>("every");  // the receiver answers on every n-th step, the steps between are idle
        QTest::addColumn<int>("steps");  // the step that ends the transfer
        const int established = Ymodem::StageEstablished;
        const int transmitting = Ymodem::StageTransmitting;
        const int finishing = Ymodem::StageFinishing;
        QTest::newRow("NAK for every data block") << transmitting << kNak << 1 << 1000;
        QTest::newRow("NAK for every data block, every tenth step") << transmitting << kNak << 10 << 3334;
        QTest::newRow("C for every block 0") << established << 'C' << 1 << 1000;
        QTest::newRow("C for every block 0, every tenth step") << established << 'C' << 10 << 3334;
        QTest::newRow("NAK for every end of transmission") << finishing << kNak << 1 << 3000;
        QTest::newRow("NAK for every end of transmission, every tenth step") << finishing << kNak << 10 << 3000;
    }
    void endlessReceiverIsCutOff()
    {
        QFETCH(int, stage);
        QFETCH(char, byte);
        QFETCH(int, every);
        QFETCH(int, steps);
        BufferYmodem tx;
        tx.file = testImage(100);
        const QByteArray last = senderIn(tx, stage);
        QCOMPARE(int(tx.stage()), stage);
        QVERIFY(last.startsWith('\x01') || last == QByteArray(1, kEot));

        int step = 0;
        while (tx.ends.isEmpty() && step < 10 * steps) {
            if (step % every == 0)
                tx.inbox.append(byte);
            tx.transmit();
            ++step;
        }
        QCOMPARE(step, steps);
        QCOMPARE(tx.ends, QList<int>{Ymodem::StatusError});
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageNone));
        QByteArray sent = tx.takeOut();
        QVERIFY(sent.endsWith(kCancel5));
        sent.chop(kCancel5.size());
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent, last.repeated(sent.size() / last.size()));
    }

    // Progress clears both counts, so only refusals in a row count.
    void progressClearsTheCounts()
    {
        BufferYmodem tx(false);
        tx.setErrorLimit(3);
        tx.file = testImage(20 * 1024);
        openTransfer(tx);
        for (int block = 0; block < 10; ++block) {
            for (int i = 0; i < 3; ++i)
                answer(tx, kNak);
            for (int i = 0; i < 499; ++i)
                tx.transmit();
            answer(tx, kAck);
        }
        QVERIFY(tx.ends.isEmpty());
        QCOMPARE(tx.errorCount(), 0u);
        QCOMPARE(tx.timeoutCount(), 0u);
    }

    void receiverCancelEndsWithoutSending_data()
    {
        QTest::addColumn<char>("byte");
        QTest::addColumn<int>("steps");  // opening steps before the cancel
        QTest::newRow("CAN while establishing") << kCan << 1;
        QTest::newRow("'a' after block 0") << 'a' << 2;
        QTest::newRow("'A' while transmitting") << 'A' << 4;
        QTest::newRow("CAN while transmitting") << kCan << 4;
    }
    void receiverCancelEndsWithoutSending()
    {
        QFETCH(char, byte);
        QFETCH(int, steps);
        BufferYmodem tx;
        tx.file = testImage(3000);
        const QList<char> script{'C', kAck, 'C'};
        tx.transmit();
        for (int i = 1; i < steps; ++i)
            answer(tx, script[i - 1]);
        tx.takeOut();
        QCOMPARE(answer(tx, byte), QByteArray());
        QCOMPARE(tx.ends, QList<int>{Ymodem::StatusAbort});
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageNone));
    }

    void refusedDataAbortsSilently_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("steps");
        QTest::newRow("file info refused") << int(Ymodem::StatusEstablish) << 1;
        QTest::newRow("first block refused") << int(Ymodem::StatusTransmit) << 2;
    }
    void refusedDataAbortsSilently()
    {
        QFETCH(int, status);
        QFETCH(int, steps);
        BufferYmodem tx;
        tx.file = testImage(3000);
        tx.refuse = status;
        const QList<char> script{'C', kAck};
        tx.transmit();
        QByteArray sent;
        for (int i = 0; i < steps; ++i)
            sent = answer(tx, script[i]);
        QCOMPARE(sent, kCancel5);
        QVERIFY(tx.ends.isEmpty());
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageNone));
    }

    void abortSendsFiveCancelBytes()
    {
        BufferYmodem tx;
        openTransfer(tx);
        tx.takeOut();
        tx.abort();
        QCOMPARE(tx.takeOut(), kCancel5);
        QCOMPARE(tx.stage(), uint32_t(Ymodem::StageNone));
        QVERIFY(tx.ends.isEmpty());
    }

    // ----- receiving side

    void receiverTakesAFileFromAScriptedSender()
    {
        BufferYmodem rx(true);
        const QByteArray file = testImage(1100);
        rx.receive();
        QCOMPARE(rx.takeOut(), QByteArray("C"));
        QCOMPARE(feed(rx, ymodemPacket(0, headerData("fw.bin", 1100))), QByteArray(1, kAck) + 'C');
        QCOMPARE(feed(rx, ymodemPacket(1, file.left(1024))), QByteArray(1, kAck));
        QCOMPARE(feed(rx, ymodemPacket(2, padded(file.mid(1024), 128, '\xff'))), QByteArray(1, kAck));
        QCOMPARE(feed(rx, QByteArray(1, kEot)), QByteArray(1, kNak));
        QCOMPARE(feed(rx, QByteArray(1, kEot)), QByteArray(1, kAck) + 'C');
        QVERIFY(rx.ends.isEmpty());
        QCOMPARE(feed(rx, ymodemPacket(0, QByteArray(128, '\0'))), QByteArray(1, kAck));
        QCOMPARE(rx.ends, QList<int>{Ymodem::StatusFinish});
        QCOMPARE(rx.receivedFile(), file);
        QCOMPARE(rx.header.left(7), QByteArray("fw.bin\0", 7));
    }

    // What a hostile or damaged sender can do once block 1 has been taken; nothing reaches the data.
    void receiverRefusesDamagedPackets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("errors");
        const QByteArray good2 = ymodemPacket(2, testImage(1024, 2));
        QByteArray badCrc = good2;
        badCrc[1028] = char(badCrc[1028] ^ 1);
        QByteArray badComplement = good2;
        badComplement[2] = char(0xFC);
        QByteArray badData = good2;
        badData[500] = char(badData[500] ^ 0x80);
        QTest::newRow("bad CRC") << badCrc << QByteArray(1, kNak) << 1;
        QTest::newRow("data changed") << badData << QByteArray(1, kNak) << 1;
        QTest::newRow("bad complement") << badComplement << QByteArray(1, kNak) << 1;
        QTest::newRow("block skipped") << ymodemPacket(3, testImage(128)) << QByteArray(1, kNak) << 1;
        QTest::newRow("block 1 again") << ymodemPacket(1, testImage(1024, 1)) << QByteArray(1, kAck) << 1;
        QTest::newRow("packet cut short") << good2.left(600) << QByteArray() << 0;
        QTest::newRow("stray byte") << QByteArray("\x55") << QByteArray() << 0;
        QTest::newRow("NUL byte") << QByteArray(1, '\0') << QByteArray() << 0;
    }
    void receiverRefusesDamagedPackets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, reply);
        QFETCH(int, errors);
        BufferYmodem rx(true);
        rx.receive();
        feed(rx, ymodemPacket(0, headerData("fw.bin", 5000)));
        QCOMPARE(feed(rx, ymodemPacket(1, testImage(1024, 1))), QByteArray(1, kAck));
        QCOMPARE(feed(rx, bytes), reply);
        QCOMPARE(int(rx.errorCount()), errors);
        QCOMPARE(rx.received, testImage(1024, 1));
        QCOMPARE(rx.stage(), uint32_t(Ymodem::StageTransmitting));
        // Block 2 still goes through: the rest of a cut packet completes it; after anything else the sender
        // sends it again whole.
        const QByteArray good2 = ymodemPacket(2, testImage(1024, 2));
        const bool cut = good2.startsWith(bytes) && bytes.size() < good2.size();
        QCOMPARE(feed(rx, cut ? good2.mid(bytes.size()) : good2), QByteArray(1, kAck));
        QCOMPARE(rx.received, testImage(1024, 1) + testImage(1024, 2));
    }

    void receiverWaitsForAGoodBlockZero()
    {
        BufferYmodem rx(true);
        rx.receive();
        rx.takeOut();
        // Block 0 as a 1024-byte packet is not taken; a 128-byte one with another number asks again.
        QCOMPARE(feed(rx, ymodemPacket(0, padded("big\0" "1\0", 1024, '\0'))), QByteArray());
        QCOMPARE(feed(rx, ymodemPacket(1, QByteArray(128, 'x'))), QByteArray("C"));
        QCOMPARE(rx.errorCount(), 1u);
        QCOMPARE(feed(rx, ymodemPacket(0, headerData("ok", 1))), QByteArray(1, kAck) + 'C');
        QCOMPARE(rx.stage(), uint32_t(Ymodem::StageEstablished));
        // Our acknowledgement was lost: block 0 again is acknowledged again.
        QCOMPARE(feed(rx, ymodemPacket(0, headerData("ok", 1))), QByteArray(1, kAck) + 'C');
        QCOMPARE(rx.header, headerData("ok", 1));
    }

    void receiverRepeatsItsRequestThenTimesOut()
    {
        BufferYmodem rx(true);
        rx.receive();
        QCOMPARE(rx.takeOut(), QByteArray("C"));
        for (int i = 0; i < 2999; ++i)
            rx.receive();
        QCOMPARE(rx.takeOut(), QByteArray(5, 'C'));
        rx.receive();
        QCOMPARE(rx.takeOut(), kCancel5);
        QCOMPARE(rx.ends, QList<int>{Ymodem::StatusTimeout});
    }

    void senderCancelReachesTheReceiver()
    {
        BufferYmodem rx(true);
        rx.receive();
        feed(rx, ymodemPacket(0, headerData("fw.bin", 5000)));
        QCOMPARE(feed(rx, QByteArray(2, kCan)), QByteArray());
        QCOMPARE(rx.ends, QList<int>{Ymodem::StatusAbort});
    }

    // ----- both sides together

    // Our sender against our receiver, with the line handing over everything at once or a few bytes per
    // step: the same file arrives either way, and no packet is ever held (every copy is answered).
    void senderAndReceiverAgree_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("pieceBytes");
        for (int size : {0, 1, 127, 128, 129, 1024, 1025, 40000}) {
            for (int blockSize : {1024, 128}) {
                QTest::addRow("%d bytes, %d-byte blocks, bulk", size, blockSize) << size << blockSize << INT_MAX;
                QTest::addRow("%d bytes, %d-byte blocks, 3 bytes a step", size, blockSize) << size << blockSize << 3;
            }
        }
    }
    void senderAndReceiverAgree()
    {
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(int, pieceBytes);
        BufferYmodem tx;
        BufferYmodem rx(true);
        tx.file = testImage(size, quint32(size));
        tx.blockSize = uint32_t(blockSize);
        QCOMPARE(runLoopback(tx, rx, pieceBytes), 0);
        QCOMPARE(tx.ends, QList<int>{Ymodem::StatusFinish});
        QCOMPARE(rx.ends, QList<int>{Ymodem::StatusFinish});
        QCOMPARE(rx.receivedFile(), tx.file);
        QCOMPARE(rx.errorCount(), 0u);
    }
};

QTEST_GUILESS_MAIN(YmodemTest)
#include "YmodemTest.moc"
