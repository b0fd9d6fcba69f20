/*
 * Tests for Com2Can, the link layer that maps link kinds to transports and sends requests either
 * as raw bytes or as 8-byte CAN messages with id 0x602. On receive it gathers replies, from
 * standard 0x6D2 messages or from byte chunks, into a buffer capped at 4095 bytes, and stages each
 * message for canMsgRcved receivers. Modbus answers complete a poll only when they fit a request
 * still owed. Most tests install a FakeTransport with setTransport and set the global linkKind to
 * pick it, and cleanup puts linkKind back to LinkNone after each test so one test's kind never
 * leaks into the next. The last four tests drive real serial ports over a pseudo-terminal pair and
 * skip themselves when the pair cannot be started.
 */
#include "CanMsgCnt.h"
#include "WireReference.h"
#include "Com2Can.h"
#include "DebugLines.h"
#include "FakeTransport.h"
#include "PtyPair.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

// Wire constants restated here, so a wrong constant in the link layer cannot hide.
static const uint32_t kRequestCanId = 0x602;
// Only standard (not extended) messages under this id are gathered into the reply buffer; every
// other message is still staged and signalled.
static const uint32_t kReplyCanId = 0x6D2;

// The 16-byte record as it travels: id little-endian, 8 data bytes, length, cmd, extended, remote.
static QByteArray canPayload(uint32_t id, const QByteArray &data, bool extended = false)
{
    // Worked layout for id 0x6D2 with data 01 03 04: D2 06 00 00, then 01 03 04 and five zeros,
    // then length 03, cmd 00, extended flag, remote 00, which is 16 bytes.
    QByteArray p;
    for (int i = 0; i < 4; ++i)
        p.append(char((id >> (8 * i)) & 0xFF));
    // Data longer than 8 bytes is cut to 8 and shorter data is zero-padded, so the record is
    // always 16 bytes long.
    p += data.left(8) + QByteArray(8 - qMin<qsizetype>(data.size(), 8), '\0');
    // The length byte takes data.size() as given, without limiting it to 8.
    p.append(char(data.size()));
    p.append('\0');
    p.append(char(extended ? 1 : 0));
    p.append('\0');
    return p;
}

// Builds the in-memory record that FakeTransport hands to the link: data is copied up to 8 bytes,
// while length keeps the full size.
static CanMsg message(uint32_t id, const QByteArray &data, bool extended = false)
{
    CanMsg msg;
    msg.id = id;
    msg.length = uint8_t(data.size());
    std::memcpy(msg.data, data.constData(), size_t(qMin<qsizetype>(data.size(), 8)));
    msg.extended = extended ? 1 : 0;
    return msg;
}

static QByteArray dataOf(const CanMsg &msg)
{
    // Views exactly the first msg.length data bytes, so a comparison covers the bytes the record
    // claims and no padding.
    return QByteArray(reinterpret_cast<const char *>(msg.data), msg.length);
}

// Puts the fake in place of a CAN link (kind 2) or a byte link (kind 4) and makes that kind the active one.
static void useFake(Com2Can &link, FakeTransport &fake, bool frames)
{
    const int kind = frames ? LinkPort : LinkPort2;
    link.setTransport(kind, &fake);
    // linkKind is global state that the link reads to choose its active transport; cleanup resets
    // it after every test.
    linkKind = kind;
}

// Queues reply bytes as the link kind carries them: in 0x6D2 messages of up to 8 bytes, or as one chunk.
static void deliverReply(FakeTransport &fake, bool frames, const QByteArray &bytes)
{
    // A byte link hands the reply over as a single read, however long it is.
    if (!frames) {
        fake.queueChunk(bytes);
        return;
    }
    // On a CAN link the reply is cut into 8-byte messages under the reply id, for example 9 bytes
    // become one message of 8 and one of 1.
    for (int i = 0; i < bytes.size(); i += 8)
        fake.queueFrame(kReplyCanId, bytes.mid(i, 8));
}

// Sends a read of two registers through the link, as the requesters do.
static void requestTwoRegisters(Com2Can &link)
{
    // Station 1, function 3 (read holding registers), address 0x10, two registers; this is the
    // request the replies in these tests answer.
    QVERIFY(link.transmitModbus(1, 3, 0x10, 2));
    // Empties the gathered bytes so the reply under test is collected from an empty buffer.
    link.replyLen = 0;
}

// A QtTest class: each private slot is run as a test, and a slot ending in _data supplies the rows
// its namesake fetches with QFETCH.
class Com2CanTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls cleanup after every test function, also after one that fails or skips.
    void cleanup();

    void transportForMapsEveryKind();
    void installedTransportTakesPrecedence();
    void openRemembersSettingsForReopen();
    void transmitSplitsRequestIntoCanMessages_data();
    void transmitSplitsRequestIntoCanMessages();
    void refusedFramesAreNotCounted();
    void transmitOnByteLinkSendsBytesWithoutCounting_data();
    void transmitOnByteLinkSendsBytesWithoutCounting();
    void zeroByteTransmitSendsNothing_data();
    void zeroByteTransmitSendsNothing();
    void noLinkSendsAndReceivesNothing();
    void loneCSetsCSeenAndIsGathered();
    void onlyStandardReplyIdIsGathered_data();
    void onlyStandardReplyIdIsGathered();
    void replyCompleteOnlyForCompletingPoll_data();
    void replyCompleteOnlyForCompletingPoll();
    void badReplyNeverCompletes();
    void onlyTheAnswerToTheRequestCompletes_data();
    void onlyTheAnswerToTheRequestCompletes();
    void answersNotTakenAreTakenOffWholeAndLogged_data();
    void answersNotTakenAreTakenOffWholeAndLogged();
    void noiseAheadOfAWriteEchoCostsOnlyItself_data();
    void noiseAheadOfAWriteEchoCostsOnlyItself();
    void answerOwedFromBeforeAReopenIsNotTakenAfter_data();
    void answerOwedFromBeforeAReopenIsNotTakenAfter();
    void readAsksInAFormNoOwedSendIsAnsweredIn_data();
    void readAsksInAFormNoOwedSendIsAnsweredIn();
    void byteReplyBufferKeepsAtMost4095_data();
    void byteReplyBufferKeepsAtMost4095();
    void canReplyBufferKeepsAtMost4095();
    void byteLinkGivesOneSignalPerChunkAndLeavesRxMsg();
    void overlongChunkIsHandedOnInPieces();
    void stagedTextOfEveryMessage_data();
    void stagedTextOfEveryMessage();
    void receiversReadEachMessageWhileSignalled();
    void overlongLengthIsReadAsEight();

    void serialTransportReadsBurstInChunksOfAtMost4096();
    void framedTransportDecodesFramesSplitAcrossWrites();
    void framedTransmitWritesOneFramePerPiece();
    void pulledCableIsReportedAsPortError();
};

void Com2CanTest::cleanup()
{
    // Without this reset, a kind set by one test would still select a transport in the next.
    linkKind = LinkNone;
}

void Com2CanTest::transportForMapsEveryKind()
{
    Com2Can link;
    // Kinds 1 and 4 share one byte transport, and kinds 2 and 5 share one framed transport.
    LinkTransport *bytes = link.transportFor(1);
    LinkTransport *framed = link.transportFor(2);
    QVERIFY(bytes && framed && bytes != framed);
    QCOMPARE(link.transportFor(4), bytes);
    QCOMPARE(link.transportFor(5), framed);
    QVERIFY(!bytes->carriesFrames());
    QVERIFY(framed->carriesFrames());
    // Each transport refuses the other shape: the byte transport answers sendFrame with -1, and
    // the framed transport returns false from send.
    QCOMPARE(bytes->sendFrame(CanMsg()), qint64(-1));
    QVERIFY(!framed->send(hex("01")));
    // Kinds outside the known range, 0, 8 and -1 among them, map to no transport, so the pointer
    // is null.
    for (int kind : {0, 8, -1})
        QVERIFY2(!link.transportFor(kind), qPrintable(QString::number(kind)));
    // Bluetooth LE carries bytes; the two adapters carry CAN messages; each kind has a transport of its own.
    LinkTransport *ble = link.transportFor(3);
    LinkTransport *controlCan = link.transportFor(6);
    LinkTransport *pcan = link.transportFor(7);
    QVERIFY(ble && controlCan && pcan);
    // Putting all five pointers into a set proves they are distinct objects: a shared pointer
    // would shrink the set below 5.
    QCOMPARE(QSet<LinkTransport *>({bytes, framed, ble, controlCan, pcan}).size(), 5);
    QVERIFY(!ble->carriesFrames());
    QVERIFY(controlCan->carriesFrames());
    QVERIFY(pcan->carriesFrames());
    // The named accessors return the very objects that transportFor gives for kinds 7 and 6.
    QCOMPARE(static_cast<LinkTransport *>(&link.pcan()), pcan);
    QCOMPARE(static_cast<LinkTransport *>(&link.controlCan()), controlCan);
    // activeTransport follows linkKind, so kind 5 picks the transport it shares with kind 2.
    linkKind = 5;
    QCOMPARE(link.activeTransport(), framed);
}

void Com2CanTest::installedTransportTakesPrecedence()
{
    Com2Can link;
    FakeTransport adapter(true);
    FakeTransport serial;
    // An installed transport wins over the built-in one for its kind.
    link.setTransport(LinkPcan, &adapter);
    link.setTransport(LinkPort2, &serial);
    QCOMPARE(link.transportFor(LinkPcan), &adapter);
    QCOMPARE(link.transportFor(LinkPort2), &serial);
    // Installing nullptr removes the override, so the kind falls back to the built-in transport it
    // shares with LinkPort1.
    link.setTransport(LinkPort2, nullptr);
    QCOMPARE(link.transportFor(LinkPort2), link.transportFor(LinkPort1));
    link.setTransport(LinkPcan, nullptr);
    QCOMPARE(link.transportFor(LinkPcan), static_cast<LinkTransport *>(&link.pcan()));
}

void Com2CanTest::openRemembersSettingsForReopen()
{
    Com2Can link;
    FakeTransport fake;
    link.setTransport(LinkPort2, &fake);
    LinkSettings settings;
    settings.portName = QStringLiteral("ttyX");
    settings.baudRate = 57600;
    // openLink stores the settings it was given, and reopenLink later opens the same transport
    // with them.
    QVERIFY(link.openLink(LinkPort2, settings));
    QVERIFY(fake.isOpen());
    link.closeLink(LinkPort2);
    QVERIFY(!fake.isOpen());
    QCOMPARE(link.lastSettings().portName, QStringLiteral("ttyX"));
    QVERIFY(link.reopenLink(LinkPort2));
    // Two opens in all: the first openLink and the reopen after closeLink.
    QCOMPARE(fake.openCount, 2);
    QCOMPARE(fake.lastSettings.portName, QStringLiteral("ttyX"));
    QCOMPARE(fake.lastSettings.baudRate, 57600);

    // A transport whose open fails makes reopenLink return false. LinkNone cannot be opened, and a
    // reopen of LinkBlue, which was never opened here, also returns false.
    fake.setOpenResult(false);
    QVERIFY(!link.reopenLink(LinkPort2));
    QVERIFY(!link.openLink(LinkNone, settings));
    QVERIFY(!link.reopenLink(LinkBlue));
}

void Com2CanTest::transmitSplitsRequestIntoCanMessages_data()
{
    // The three kinds whose transports carry CAN messages.
    QTest::addColumn<int>("kind");
    QTest::newRow("kind 2") << 2;
    QTest::newRow("kind 5") << 5;
    QTest::newRow("adapter kind 7") << 7;
}

void Com2CanTest::transmitSplitsRequestIntoCanMessages()
{
    QFETCH(int, kind);
    Com2Can link;
    FakeTransport fake(true);
    // The FakeTransport reports 23 wire bytes for each frame it accepts, and the link adds that
    // figure to txByteCount.
    fake.setFrameWireBytes(23);
    link.setTransport(kind, &fake);
    linkKind = kind;
    // Counters start from nonzero values to show that transmit adds to them rather than resetting
    // them: 10 + 3 = 13 frames, and 100 + 3 × 23 = 169 bytes.
    link.txFrameCount = 10;
    link.txByteCount = 100;

    QByteArray request;
    // Twenty bytes A0 to B3, which the link must cut into messages of 8, 8 and 4.
    for (int i = 0; i < 20; ++i)
        request.append(char(0xA0 + i));
    link.transmit(reinterpret_cast<const unsigned char *>(request.constData()), request.size());

    QCOMPARE(fake.sentFrames.size(), 3);
    const QList<QByteArray> pieces{request.mid(0, 8), request.mid(8, 8), request.mid(16, 4)};
    for (int i = 0; i < 3; ++i) {
        const CanMsg &msg = fake.sentFrames.at(i);
        QCOMPARE(msg.id, kRequestCanId);
        QCOMPARE(msg.extended, uint8_t(0));
        QCOMPARE(msg.remote, uint8_t(0));
        QCOMPARE(msg.cmd, uint8_t(0));
        QCOMPARE(dataOf(msg).toHex(' '), pieces.at(i).toHex(' '));
    }
    QCOMPARE(link.txFrameCount, 13u);
    QCOMPARE(link.txByteCount, 100u + 3 * 23);
    // On a framed link nothing goes through the byte path.
    QVERIFY(fake.sentBytes.isEmpty());
}

void Com2CanTest::refusedFramesAreNotCounted()
{
    Com2Can link;
    FakeTransport fake(true);
    // A frame count of -1 makes every sendFrame a refusal, so neither counter may grow.
    fake.setFrameWireBytes(-1);
    link.setTransport(LinkPort, &fake);
    linkKind = LinkPort;
    const unsigned char request[3] = {1, 2, 3};
    link.transmit(request, 3);
    QCOMPARE(link.txFrameCount, 0u);
    QCOMPARE(link.txByteCount, 0u);
}

void Com2CanTest::transmitOnByteLinkSendsBytesWithoutCounting_data()
{
    // The three kinds whose transports carry bytes.
    QTest::addColumn<int>("kind");
    QTest::newRow("kind 1") << 1;
    QTest::newRow("kind 3") << 3;
    QTest::newRow("kind 4") << 4;
}

void Com2CanTest::transmitOnByteLinkSendsBytesWithoutCounting()
{
    QFETCH(int, kind);
    Com2Can link;
    FakeTransport fake(false);
    link.setTransport(kind, &fake);
    linkKind = kind;
    // A read of 24 registers at 0x18 with its CRC, 8 bytes in all, which must go out unchanged as
    // one piece.
    const QByteArray request = withCrc16(hex("01 03 0018 0018"));
    link.transmit(reinterpret_cast<const unsigned char *>(request.constData()), request.size());
    QCOMPARE(fake.sentBytes, QList<QByteArray>{request});
    QVERIFY(fake.sentFrames.isEmpty());
    // The counters only track CAN messages, so a byte link leaves both at zero.
    QCOMPARE(link.txFrameCount, 0u);
    QCOMPARE(link.txByteCount, 0u);
}

void Com2CanTest::zeroByteTransmitSendsNothing_data()
{
    // Reuses the byte-link rows, then adds three kinds that carry frames, so empty input is tried
    // on both shapes.
    transmitOnByteLinkSendsBytesWithoutCounting_data();
    QTest::newRow("kind 2") << 2;
    QTest::newRow("kind 5") << 5;
    QTest::newRow("kind 6") << 6;
}

void Com2CanTest::zeroByteTransmitSendsNothing()
{
    QFETCH(int, kind);
    Com2Can link;
    // isCanLink decides whether the FakeTransport for the row carries frames or bytes.
    FakeTransport fake(isCanLink(kind));
    link.setTransport(kind, &fake);
    linkKind = kind;
    const unsigned char request[1] = {0x55};
    // A zero length, a negative length and a null pointer each send nothing.
    link.transmit(request, 0);
    link.transmit(request, -3);
    link.transmit(nullptr, 5);
    QVERIFY(fake.sentBytes.isEmpty());
    QVERIFY(fake.sentFrames.isEmpty());
    QCOMPARE(link.txFrameCount, 0u);
    QCOMPARE(link.txMsg.id, kRequestCanId);  // the record is prepared all the same
}

void Com2CanTest::noLinkSendsAndReceivesNothing()
{
    Com2Can link;
    QSignalSpy spy(&link, &Com2Can::canMsgRcved);
    // 0 and 42 map to no transport; 3, 6 and 7 map to built-in transports that this test never
    // opens. For every one of them, nothing may be sent or signalled.
    for (int kind : {0, 3, 6, 7, 42}) {
        linkKind = kind;
        const unsigned char request[2] = {1, 2};
        link.transmit(request, 2);
        // Set beforehand to show that receive clears replyComplete at the start of each poll, even
        // when it reads nothing.
        link.replyComplete = true;
        link.receive();
        QVERIFY(!link.replyComplete);
    }
    QCOMPARE(spy.count(), 0);
    QCOMPARE(link.txFrameCount, 0u);
}

void Com2CanTest::loneCSetsCSeenAndIsGathered()
{
    Com2Can link;
    FakeTransport fake(true);
    link.setTransport(LinkPort, &fake);
    linkKind = LinkPort;
    QSignalSpy spy(&link, &Com2Can::canMsgRcved);

    // "C" with more bytes beside it is not the bootloader's answer.
    fake.queueFrame(kReplyCanId, QByteArray("CC"));
    // "CC" is gathered into the reply buffer but does not set cSeen.
    link.receive();
    QVERIFY(!link.cSeen);

    fake.queueFrame(kReplyCanId, QByteArray("C"));
    // A message whose only byte is "C" sets cSeen. The buffer then holds "CC" + "C" = "CCC", and
    // both messages were signalled.
    link.receive();
    QVERIFY(link.cSeen);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(link.replyBuf), link.replyLen), QByteArray("CCC"));
    QCOMPARE(spy.count(), 2);

    // It stays set until the bootloader wait clears it.
    link.receive();
    QVERIFY(link.cSeen);

    // A "C" under another id, or extended, does not count.
    Com2Can other;
    // linkKind is still LinkPort from above, so this second link's LinkPort transport is the
    // active one.
    FakeTransport otherFake(true);
    other.setTransport(LinkPort, &otherFake);
    otherFake.queueFrame(0x6D3, QByteArray("C"));
    // The reply id marked extended does not count either, just like 0x6D3.
    otherFake.queueFrame(kReplyCanId, QByteArray("C"), true);
    other.receive();
    QVERIFY(!other.cSeen);
}

void Com2CanTest::onlyStandardReplyIdIsGathered_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("gathered");
    // Rows pair an id and flags with whether the three data bytes end up in the reply buffer; only
    // the standard 0x6D2 rows do.
    QTest::newRow("0x6D2 standard") << uint(0x6D2) << false << false << true;
    QTest::newRow("0x6D2 remote flag not tested") << uint(0x6D2) << false << true << true;
    QTest::newRow("0x6D2 extended") << uint(0x6D2) << true << false << false;
    QTest::newRow("request id 0x602") << uint(0x602) << false << false << false;
    QTest::newRow("0x6D3") << uint(0x6D3) << false << false << false;
    QTest::newRow("0x0D2") << uint(0x0D2) << false << false << false;
    QTest::newRow("0x100006D2 extended") << uint(0x100006D2) << true << false << false;
    QTest::newRow("status 0x87") << uint(0x87) << false << false << false;
}

void Com2CanTest::onlyStandardReplyIdIsGathered()
{
    QFETCH(uint, id);
    QFETCH(bool, extended);
    QFETCH(bool, remote);
    QFETCH(bool, gathered);
    Com2Can link;
    FakeTransport fake(true);
    // LinkPort3 is one more framed kind, so the id filter is checked beyond LinkPort.
    link.setTransport(LinkPort3, &fake);
    linkKind = LinkPort3;
    QSignalSpy spy(&link, &Com2Can::canMsgRcved);
    fake.queueFrame(id, hex("01 03 04"), extended, remote);
    link.receive();
    // rxMsg and the global lastCanMsgText staging row are filled for every message, whether or not
    // it was gathered.
    QCOMPARE(spy.count(), 1);  // staged and signalled either way
    QCOMPARE(link.rxMsg.id, uint32_t(id));
    QCOMPARE(link.rxMsg.remote, uint8_t(remote ? 1 : 0));
    QCOMPARE(lastCanMsgText.ide, extended ? QStringLiteral("ext") : QStringLiteral("std"));
    // A gathered message adds its three bytes to replyLen; one that is not gathered leaves it at
    // 0.
    QCOMPARE(int(link.replyLen), gathered ? 3 : 0);
}

void Com2CanTest::replyCompleteOnlyForCompletingPoll_data()
{
    QTest::addColumn<bool>("frames");
    QTest::newRow("CAN link") << true;
    QTest::newRow("byte link") << false;
}

void Com2CanTest::replyCompleteOnlyForCompletingPoll()
{
    QFETCH(bool, frames);
    Com2Can link;
    FakeTransport fake(frames);
    useFake(link, fake, frames);
    requestTwoRegisters(link);
    // The nine bytes are station, function, byte count 04, four value bytes and two CRC bytes.
    const QByteArray reply = withCrc16(hex("01 03 04 1234 5678"));  // 9 bytes

    // Five bytes cannot yet form an answer. The other four arrive in the next poll, and only then
    // is the reply complete.
    deliverReply(fake, frames, reply.left(5));
    link.receive();
    QVERIFY(!link.replyComplete);
    deliverReply(fake, frames, reply.mid(5));
    link.receive();
    QVERIFY(link.replyComplete);
    uint16_t values[2] = {};
    // Values are read big-endian from the answer: 12 34 gives 0x1234.
    link.modbus.values(values, 2);
    QCOMPARE(values[0], uint16_t(0x1234));
    QCOMPARE(values[1], uint16_t(0x5678));
    // The next poll clears it first, even when nothing arrives.
    link.receive();
    QVERIFY(!link.replyComplete);
    QCOMPARE(int(link.replyLen), 9);  // the poll never empties the gathered bytes itself
}

void Com2CanTest::badReplyNeverCompletes()
{
    Com2Can link;
    FakeTransport fake(false);
    link.setTransport(LinkPort1, &fake);
    linkKind = LinkPort1;
    requestTwoRegisters(link);
    QByteArray reply = withCrc16(hex("01 03 04 1234 5678"));
    // Flipping bit 0x40 of the last CRC byte makes the CRC check fail, so the reply never
    // completes.
    reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0x40);
    fake.queueChunk(reply);
    link.receive();
    QVERIFY(!link.replyComplete);
    fake.queueChunk(withCrc16(hex("01 83 02")));  // exception reply
    // Empties the buffer so that the exception reply, function 0x83 = 0x80 | 3, is judged on its
    // own.
    link.replyLen = 0;
    link.receive();
    QVERIFY(!link.replyComplete);
}

// What arrives with or instead of the answer: another station's frame, an answer of another size, an
// exception, a stray byte. Only the answer completes, also when it follows the others in the same poll.
void Com2CanTest::onlyTheAnswerToTheRequestCompletes_data()
{
    QTest::addColumn<bool>("frames");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    // The only form that matches the two-register request: 01 03 04 with four value bytes.
    const QByteArray answer = withCrc16(hex("01 03 04 1234 5678"));
    const QByteArray station2 = withCrc16(hex("02 03 04 1111 2222"));
    // Each row names the bytes that arrive in one poll and whether that poll ends complete.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool complete;
    } rows[] = {
        {"the answer", answer, true},
        {"station 2 answers", station2, false},
        {"station 2, then the answer", station2 + answer, true},
        {"one register", withCrc16(hex("01 03 02 1111")), false},
        {"one register, then the answer", withCrc16(hex("01 03 02 1111")) + answer, true},
        {"exception", withCrc16(hex("01 83 02")), false},
        {"a stray byte, then the answer", hex("00") + answer, true},
        {"a cut answer, then the answer", answer.left(6) + answer, true},
    };
    // Every row runs once on a byte link and once on a CAN link, with the link shape put into the
    // row name.
    for (bool frames : {false, true})
        for (const auto &row : rows)
            QTest::addRow("%s, %s", frames ? "CAN link" : "byte link", row.name) << frames << row.bytes << row.complete;
}

void Com2CanTest::onlyTheAnswerToTheRequestCompletes()
{
    QFETCH(bool, frames);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    Com2Can link;
    FakeTransport fake(frames);
    useFake(link, fake, frames);
    requestTwoRegisters(link);
    // All bytes of the row arrive before a single receive, so a completing row must find the
    // answer behind whatever precedes it.
    deliverReply(fake, frames, bytes);
    link.receive();
    QCOMPARE(link.replyComplete, complete);
    if (!complete)
        return;
    uint16_t values[2] = {};
    link.modbus.values(values, 2);
    QCOMPARE(values[0], uint16_t(0x1234));
    QCOMPARE(values[1], uint16_t(0x5678));
    // The answer is taken once: the same bytes again are no second answer.
    deliverReply(fake, frames, withCrc16(hex("01 03 04 1234 5678")));
    link.receive();
    QVERIFY(!link.replyComplete);
}

// An answer of the controller that fits no request still owed (a read of 24 registers while two are asked
// for), however the link cuts it, is taken off whole: the answer behind it completes, both count as answers of
// the controller, and the log says so once, not once a byte or once a frame.
void Com2CanTest::answersNotTakenAreTakenOffWholeAndLogged_data()
{
    QTest::addColumn<bool>("frames");
    QTest::newRow("byte link") << false;
    QTest::newRow("CAN link") << true;
}

void Com2CanTest::answersNotTakenAreTakenOffWholeAndLogged()
{
    QFETCH(bool, frames);
    DebugLines log;
    Com2Can link;
    FakeTransport fake(frames);
    useFake(link, fake, frames);
    requestTwoRegisters(link);
    // 0x30 = 48 value bytes is an answer for 24 registers; with station, function, count and CRC
    // it is 53 bytes.
    const QByteArray unowed = withCrc16(hex("01 03 30") + QByteArray(48, char(0x01)));
    // Delivered 8 bytes at a time over seven polls (six of 8 and one of 5), and none of those
    // polls may complete.
    for (int i = 0; i < unowed.size(); i += 8) {
        deliverReply(fake, frames, unowed.mid(i, 8));
        link.receive();
        QVERIFY(!link.replyComplete);
    }
    // The unowed answer again, followed by the real one, all in one poll: the unowed part is taken
    // off whole and the answer behind it completes.
    deliverReply(fake, frames, unowed + withCrc16(hex("01 03 04 1234 5678")));
    link.receive();
    QVERIFY(link.replyComplete);
    // Three answers from the controller: the two unowed copies and the answer that completes.
    QCOMPARE(link.answerCount, 3u);
    const QString line = QStringLiteral("Modbus answer that fits no request still owed an answer, not taken");
    // DebugLines captures debug output, and exactly one captured line may start with this text.
    QCOMPARE(log.startingWith(line), QStringList{line});
}

// A stray byte equal to the station number, then a write's echo: the echo completes in the poll that brings it,
// on a byte link and in 8-byte CAN messages alike.
void Com2CanTest::noiseAheadOfAWriteEchoCostsOnlyItself_data()
{
    QTest::addColumn<bool>("frames");
    QTest::addColumn<QByteArray>("noise");
    for (bool frames : {false, true}) {
        // Three kinds of noise ahead of the echo: the station byte alone, station plus the write
        // code, and an unrelated byte.
        QTest::addRow("%s, station byte", frames ? "CAN link" : "byte link") << frames << hex("01");
        QTest::addRow("%s, station and write code", frames ? "CAN link" : "byte link") << frames << hex("0110");
        QTest::addRow("%s, stray byte", frames ? "CAN link" : "byte link") << frames << hex("ff");
    }
}

void Com2CanTest::noiseAheadOfAWriteEchoCostsOnlyItself()
{
    QFETCH(bool, frames);
    QFETCH(QByteArray, noise);
    Com2Can link;
    FakeTransport fake(frames);
    useFake(link, fake, frames);
    const uint16_t values[2] = {0x0001, 0x0000};
    // Function 16 writes two registers at 1002 (0x03EA); the request frame is spelled out on the
    // next line.
    QVERIFY(link.transmitModbus(1, 16, 1002, 2, values));
    const QByteArray request = withCrc16(hex("0110 03ea 0002 04 0001 0000"));
    // A write's echo is station, function, address and count, the first six bytes of the request,
    // with a fresh CRC.
    deliverReply(fake, frames, noise + withCrc16(request.left(6)));
    link.receive();
    QVERIFY(link.replyComplete);
}

// A read of 24 registers under way when the link is closed and opened again; its answer comes on the new link.
// The new link's read of other 24 registers asks for fewer (22: a value of two registers is never split), and
// the old answer is not taken for it; the new one's is.
void Com2CanTest::answerOwedFromBeforeAReopenIsNotTakenAfter_data()
{
    QTest::addColumn<bool>("frames");
    QTest::newRow("byte link") << false;
    QTest::newRow("CAN link") << true;
}

void Com2CanTest::answerOwedFromBeforeAReopenIsNotTakenAfter()
{
    QFETCH(bool, frames);
    Com2Can link;
    FakeTransport fake(frames);
    // The same kinds that useFake picks; openLink is called here directly so that the link goes
    // through a close and a reopen.
    const int kind = frames ? LinkPort : LinkPort2;
    link.setTransport(kind, &fake);
    linkKind = kind;
    QVERIFY(link.openLink(kind, LinkSettings()));
    uint16_t count = 24;
    // With nothing owed, the read asks for all 24 registers, and count comes back unchanged.
    QCOMPARE(link.requestRead(1, 0, count, 2), Com2Can::Sent::Yes);
    QCOMPARE(count, uint16_t(24));
    link.closeLink(kind);
    QVERIFY(link.openLink(kind, LinkSettings()));
    count = 24;
    // The old 24-register read is still owed, and an answer for it has the same shape. The last
    // argument, 2, goes with the rule that a two-register value is never split, so the count drops
    // from 24 to 22, not 23.
    QCOMPARE(link.requestRead(1, 24, count, 2), Com2Can::Sent::Yes);
    QCOMPARE(count, uint16_t(22));
    // 0x30 value bytes fit the read made before the reopen, not the current one, so the poll must
    // not complete.
    deliverReply(fake, frames, withCrc16(hex("01 03 30") + QByteArray(48, char(0x0A))));
    link.receive();
    QVERIFY(!link.replyComplete);
    // 0x2C = 44 bytes fit the 22 registers now asked for, and this answer completes.
    deliverReply(fake, frames, withCrc16(hex("01 03 2c") + QByteArray(44, char(0x0B))));
    link.receive();
    QVERIFY(link.replyComplete);
    uint16_t values[22] = {};
    link.readValues(values, 22);
    QCOMPARE(values[0], uint16_t(0x0B0B));
    QCOMPARE(values[21], uint16_t(0x0B0B));
}

// A read whose answer could be an owed send's (a read of one value the controller never answered, the same
// read's copy included) asks for more registers within those readable, after the wanted ones or else before
// them, or, with none readable, for fewer. Its answer is taken, the values are those of the registers wanted,
// and every send before it is settled. Asked again while its answer is awaited, the same frame goes out.
void Com2CanTest::readAsksInAFormNoOwedSendIsAnsweredIn_data()
{
    QTest::addColumn<QList<int>>("owed");  // reads owed, never answered: first register and count of each
    QTest::addColumn<int>("address");      // the read wanted
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("readableFirst");
    QTest::addColumn<int>("readableEnd");
    QTest::addColumn<int>("askedAddress");  // what goes out
    QTest::addColumn<int>("askedCount");
    // Columns: reads already owed, the read wanted, the readable range (an end of 892 means 890 +
    // 2 reaches it), and what actually goes out.
    QTest::newRow("nothing owed") << QList<int>{} << 36 << 2 << 0 << 892 << 36 << 2;
    // The owed read of 2 registers would be answered in the same form, so the wanted read asks for
    // 4 at 36, extending after the wanted registers.
    QTest::newRow("another row's read") << QList<int>{16, 2} << 36 << 2 << 0 << 892 << 36 << 4;
    QTest::newRow("the same read's copy") << QList<int>{36, 2} << 36 << 2 << 0 << 892 << 36 << 4;
    // 890 + 4 would pass the readable end of 892, so the read moves before instead: 888 + 4 = 892.
    QTest::newRow("the last row: before it") << QList<int>{16, 2} << 890 << 2 << 0 << 892 << 888 << 4;
    // Readable 1000 to 1050: 1048 cannot grow past 1050, so the read asks for 1046 to 1049.
    QTest::newRow("the last block of the AC motor values") << QList<int>{16, 2} << 1048 << 2 << 1000 << 1050 << 1046
                                                           << 4;
    // A 24-register block is owed, so the read grows to 26 registers after 24.
    QTest::newRow("a block: after it") << QList<int>{0, 24} << 24 << 24 << 0 << 892 << 24 << 26;
    // An empty readable range leaves no room to grow, so the read shrinks to 22.
    QTest::newRow("a block, none readable besides: fewer") << QList<int>{0, 24} << 24 << 24 << 0 << 0 << 24 << 22;
    // Forms of 24 and 26 registers are both owed, so the read needs a third size and asks for 28.
    QTest::newRow("a block, two longer forms owed") << QList<int>{0, 26, 0, 24} << 0 << 24 << 0 << 892 << 0 << 28;
}

void Com2CanTest::readAsksInAFormNoOwedSendIsAnsweredIn()
{
    QFETCH(QList<int>, owed);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, readableFirst);
    QFETCH(int, readableEnd);
    QFETCH(int, askedAddress);
    QFETCH(int, askedCount);
    Com2Can link;
    FakeTransport fake(false);
    useFake(link, fake, false);
    QVERIFY(link.openLink(LinkPort2, LinkSettings()));
    // The owed list holds address and count pairs, and each pair is sent as a function 3 read that
    // is never answered.
    for (int i = 0; i + 1 < owed.size(); i += 2)
        QCOMPARE(link.requestModbus(1, 3, uint16_t(owed[i]), uint16_t(owed[i + 1])), Com2Can::Sent::Yes);
    // Clears what was sent so far, so only the read under test is compared.
    fake.sentBytes.clear();
    const Com2Can::Registers readable{uint16_t(readableFirst), uint32_t(readableEnd)};
    uint16_t n = uint16_t(count);
    QCOMPARE(link.requestRead(1, uint16_t(address), n, 2, readable), Com2Can::Sent::Yes);
    // The expected frame: 01 03, the address high and low bytes, a zero high count byte, the
    // count, then the CRC.
    const QByteArray asked = withCrc16(hex("0103") + char(askedAddress >> 8) + char(askedAddress & 0xFF) + char(0)
                                       + char(askedCount));
    QCOMPARE(fake.sentBytes, QList<QByteArray>{asked});
    // n comes back as the number of wanted registers the answer will hold: the wanted count, or
    // fewer when the read had to shrink (24 becomes 22).
    QCOMPARE(int(n), std::min(count, askedCount));
    // Asked again while its answer is awaited: the same frame.
    uint16_t again = uint16_t(count);
    // A repeat ask while the answer is pending resends the identical frame and gives the same n.
    QCOMPARE(link.requestRead(1, uint16_t(address), again, 2, readable), Com2Can::Sent::Yes);
    QCOMPARE(fake.sentBytes, (QList<QByteArray>{asked, asked}));
    QCOMPARE(again, n);

    // Every register answers with its own address.
    QByteArray values;
    // Each register's value is its own address, so got[i] == address + i shows the wanted
    // registers were picked out of a larger answer, for example 890 out of 888 to 891.
    for (int r = askedAddress; r < askedAddress + askedCount; ++r)
        values += char(r >> 8) + QByteArray(1, char(r & 0xFF));
    // 2 × askedCount is the byte count field of the answer.
    deliverReply(fake, false, withCrc16(hex("0103") + char(2 * askedCount) + values));
    link.receive();
    QVERIFY(link.replyComplete);
    QList<uint16_t> got(n);
    link.readValues(got.data(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(int(got[i]), address + i);
    // Only the copy sent again is still owed; the reads before it were never answered.
    QCOMPARE(link.ledger().owedSends(), 1);
    QCOMPARE(link.ledger().unansweredSends(), int(owed.size() / 2));
}

void Com2CanTest::byteReplyBufferKeepsAtMost4095_data()
{
    // The buffer keeps at most 4095 bytes. A chunk that would pass that limit is not gathered at
    // all, not even in part: 4090 + 6 leaves 4090.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("after");
    QTest::newRow("fills to 4095") << 4090 << 5 << 4095;
    QTest::newRow("one past is not kept") << 4090 << 6 << 4090;
    QTest::newRow("full buffer") << 4095 << 1 << 4095;
    QTest::newRow("whole 4096 chunk into empty buffer") << 0 << 4096 << 0;
    QTest::newRow("4095 chunk into empty buffer") << 0 << 4095 << 4095;
}

void Com2CanTest::byteReplyBufferKeepsAtMost4095()
{
    QFETCH(int, before);
    QFETCH(int, chunk);
    QFETCH(int, after);
    Com2Can link;
    FakeTransport fake(false);
    link.setTransport(LinkPort2, &fake);
    linkKind = LinkPort2;
    QSignalSpy spy(&link, &Com2Can::canMsgRcved);
    // Sets replyLen directly to stand for bytes gathered earlier.
    link.replyLen = quint16(before);
    const QByteArray bytes(chunk, '\x5A');
    fake.queueChunk(bytes);
    link.receive();
    QCOMPARE(int(link.replyLen), after);
    // One signal per chunk, whether or not the chunk fitted into the buffer.
    QCOMPARE(spy.count(), 1);
    // The chunk is offered to the receivers whether or not it was gathered.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(link.lastChunk), link.lastChunkLen), bytes);
}

void Com2CanTest::canReplyBufferKeepsAtMost4095()
{
    Com2Can link;
    FakeTransport fake(true);
    link.setTransport(LinkPort, &fake);
    linkKind = LinkPort;
    // 4090 + 8 = 4098 would pass 4095, so that message is skipped. The next one, 4090 + 5, fills
    // the buffer exactly.
    link.replyLen = 4090;
    fake.queueFrame(kReplyCanId, QByteArray(8, '\x11'));  // would pass 4095: not gathered
    fake.queueFrame(kReplyCanId, QByteArray(5, '\x22'));  // exactly 4095
    fake.queueFrame(kReplyCanId, QByteArray("C"));        // full: not gathered, but still seen
    QSignalSpy spy(&link, &Com2Can::canMsgRcved);
    link.receive();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(int(link.replyLen), 4095);
    // Index 4094 is the last kept byte, and it comes from the 5-byte message, not the skipped one.
    QCOMPARE(link.replyBuf[4094], uchar(0x22));
    // A lone "C" sets cSeen even when the buffer is full and nothing more can be gathered.
    QVERIFY(link.cSeen);
}

void Com2CanTest::byteLinkGivesOneSignalPerChunkAndLeavesRxMsg()
{
    Com2Can link;
    FakeTransport fake(false);
    link.setTransport(LinkPort1, &fake);
    linkKind = LinkPort1;
    // rxMsg is preset to show that a byte link never overwrites the CAN record.
    link.rxMsg = message(0x123, hex("0102"));
    QList<QByteArray> seen;
    // lastChunk and lastChunkLen are read during the signal, while they still describe the current
    // chunk.
    connect(&link, &Com2Can::canMsgRcved, this, [&] {
        seen.append(QByteArray(reinterpret_cast<const char *>(link.lastChunk), link.lastChunkLen));
    });
    fake.queueChunk(hex("01 03 04"));
    fake.queueChunk(QByteArray(3000, '\x7E'));
    link.receive();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0), hex("01 03 04"));
    QCOMPARE(seen.at(1).size(), 3000);
    // Both chunks fit into the buffer: 3 + 3000 = 3003.
    QCOMPARE(int(link.replyLen), 3003);
    QCOMPARE(link.rxMsg.id, 0x123u);
    QCOMPARE(dataOf(link.rxMsg), hex("0102"));
}

void Com2CanTest::overlongChunkIsHandedOnInPieces()
{
    // A transport that hands more than the chunk buffer holds: nothing is lost or overrun.
    Com2Can link;
    FakeTransport fake(false);
    link.setTransport(LinkPort1, &fake);
    linkKind = LinkPort1;
    // Bytes follow i × 7, so any lost, repeated or reordered piece changes the joined result.
    QByteArray big(5000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QByteArray seen;
    QList<int> sizes;
    connect(&link, &Com2Can::canMsgRcved, this, [&] {
        seen += QByteArray(reinterpret_cast<const char *>(link.lastChunk), link.lastChunkLen);
        sizes.append(link.lastChunkLen);
    });
    fake.queueChunk(big);
    link.receive();
    // The transport hands over 5000 bytes at once; receivers get them as 4096 + 904.
    QCOMPARE(sizes, (QList<int>{4096, 904}));
    QCOMPARE(seen, big);
}

void Com2CanTest::stagedTextOfEveryMessage_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<QString>("ideText");
    QTest::addColumn<QString>("dataText");
    // All eight data bytes show, whatever the length; those past the length read 00, never what the
    // transport's record held there.
    QTest::newRow("reply id") << uint(0x6D2) << false << 3 << "0x6D2" << "std" << "0A 1B 2C 00 00 00 00 00";
    QTest::newRow("id 0") << uint(0) << false << 0 << "0x0" << "std" << "00 00 00 00 00 00 00 00";
    QTest::newRow("extended") << uint(0x1ABCDEF) << true << 8 << "0x1ABCDEF" << "ext"
                              << "0A 1B 2C 3D 4E 5F 60 71";
    QTest::newRow("same number extended") << uint(0x123) << true << 2 << "0x123" << "ext"
                                          << "0A 1B 00 00 00 00 00 00";
}

void Com2CanTest::stagedTextOfEveryMessage()
{
    QFETCH(uint, id);
    QFETCH(bool, extended);
    QFETCH(int, length);
    QFETCH(QString, idText);
    QFETCH(QString, ideText);
    QFETCH(QString, dataText);
    Com2Can link;
    FakeTransport fake(true);
    link.setTransport(LinkPort, &fake);
    linkKind = LinkPort;
    CanMsg msg;
    msg.id = id;
    msg.extended = extended ? 1 : 0;
    msg.length = uint8_t(length);
    const uint8_t bytes[8] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
    std::memcpy(msg.data, bytes, 8);
    fake.queueFrame(msg);
    // The staging row is reset, then timeMs is set to 77 to show that the link leaves that field
    // alone.
    lastCanMsgText = CanMsgCntRow();
    lastCanMsgText.timeMs = 77;  // not the link's to touch
    CanMsgCntRow staged;
    // The row is copied inside the signal, while it describes the message being signalled.
    connect(&link, &Com2Can::canMsgRcved, this, [&] { staged = lastCanMsgText; });
    link.receive();
    QCOMPARE(staged.id, idText);
    QCOMPARE(staged.ide, ideText);
    QCOMPARE(staged.length, QString::number(length));
    QCOMPARE(staged.data, dataText);
    // A single message has been staged, so count reads 1.
    QCOMPARE(staged.count, 1);
    QCOMPARE(staged.timeMs, qint64(77));
}

void Com2CanTest::receiversReadEachMessageWhileSignalled()
{
    Com2Can link;
    FakeTransport fake(true);
    link.setTransport(LinkPort, &fake);
    linkKind = LinkPort;
    // A status id, the reply id and an extended id, each signalled in the order it was queued.
    fake.queueFrame(0x87, hex("01 02 03"));
    fake.queueFrame(0x6D2, hex("04"));
    fake.queueFrame(0x1F, hex("05 06"), true);
    QList<uint32_t> ids;
    QStringList texts;
    QList<bool> sameRecord;
    connect(&link, &Com2Can::canMsgRcved, this, [&] {
        ids.append(link.currentMsg().id);
        texts.append(lastCanMsgText.id);
        // During each signal, currentMsg returns rxMsg itself, not a copy.
        sameRecord.append(&link.currentMsg() == &link.rxMsg);
    });
    link.receive();
    QCOMPARE(ids, (QList<uint32_t>{0x87, 0x6D2, 0x1F}));
    QCOMPARE(texts, (QStringList{"0x87", "0x6D2", "0x1F"}));
    QCOMPARE(sameRecord, (QList<bool>{true, true, true}));
}

void Com2CanTest::overlongLengthIsReadAsEight()
{
    Com2Can link;
    FakeTransport fake(true);
    link.setTransport(LinkPort, &fake);
    linkKind = LinkPort;
    CanMsg msg = message(kReplyCanId, hex("0102030405060708"));
    // A length of 200 is out of range for the 8-byte record; the link reads it as 8 in the record,
    // in the staged text and in what it gathers.
    msg.length = 200;
    fake.queueFrame(msg);
    link.receive();
    QCOMPARE(link.rxMsg.length, uint8_t(8));
    QCOMPARE(lastCanMsgText.length, QStringLiteral("8"));
    QCOMPARE(int(link.replyLen), 8);
}

// Real serial ports: a socat pseudo-terminal pair, the link on end A and the test playing the box on end B.

static bool openPeer(QSerialPort &peer, const QString &path)
{
    // Opens the test's end of the pair at the same baud as the link and returns whether the open
    // succeeded.
    peer.setPortName(path);
    peer.setBaudRate(115200);
    return peer.open(QIODevice::ReadWrite);
}

void Com2CanTest::serialTransportReadsBurstInChunksOfAtMost4096()
{
    PtyPair pty;
    // When the pseudo-terminal pair cannot be started, the test is skipped with the pair's error
    // text.
    if (!pty.start())
        QSKIP(qPrintable(pty.errorText()));
    Com2Can link;
    LinkSettings settings;
    settings.portName = pty.pathA();
    settings.baudRate = 115200;
    QVERIFY(link.openLink(LinkPort2, settings));
    linkKind = LinkPort2;
    // openLink configures 8 data bits and the baud from the settings.
    QCOMPARE(link.serialPort.dataBits(), QSerialPort::Data8);
    QCOMPARE(link.serialPort.baudRate(), 115200);
    QSerialPort peer;
    QVERIFY(openPeer(peer, pty.pathB()));

    QByteArray burst(10000, Qt::Uninitialized);
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = char((i * 31) ^ (i >> 8));
    QCOMPARE(peer.write(burst), qint64(burst.size()));
    QVERIFY(peer.waitForBytesWritten(3000));
    // Waits until the whole burst is readable on the link's end, so the polls below see every
    // byte.
    QTRY_VERIFY_WITH_TIMEOUT(link.serialPort.bytesAvailable() >= burst.size(), 5000);

    QList<int> sizes;
    QByteArray got;
    connect(&link, &Com2Can::canMsgRcved, this, [&] {
        sizes.append(link.lastChunkLen);
        got += QByteArray(reinterpret_cast<const char *>(link.lastChunk), link.lastChunkLen);
    });
    // Across five polls the receivers get three chunks, 4096 + 4096 + 1808 = 10000, and the polls
    // with nothing left to read add no signal.
    for (int tick = 0; tick < 5; ++tick)
        link.receive();
    QCOMPARE(sizes, (QList<int>{4096, 4096, 1808}));
    QCOMPARE(got, burst);
    QVERIFY(!link.activeTransport()->hasError());
    link.closeLink(LinkPort2);
    QVERIFY(!link.serialPort.isOpen());
}

void Com2CanTest::framedTransportDecodesFramesSplitAcrossWrites()
{
    PtyPair pty;
    if (!pty.start())
        QSKIP(qPrintable(pty.errorText()));
    Com2Can link;
    LinkSettings settings;
    settings.portName = pty.pathA();
    QVERIFY(link.openLink(LinkPort, settings));
    linkKind = LinkPort;
    QSerialPort peer;
    QVERIFY(openPeer(peer, pty.pathB()));
    requestTwoRegisters(link);

    // The reply 01 03 04 55 AA A5 00 crc in two 0x6D2 messages, escapes included, plus a status message and a
    // frame of the wrong size that must be dropped.
    const QByteArray reply = withCrc16(hex("01 03 04 55aa a500"));
    // boxFrame wraps a payload the way the box frames it on the wire, escapes included.
    QByteArray stream = boxFrame(canPayload(0x87, hex("00 11 22")));
    stream += boxFrame(canPayload(kReplyCanId, reply.left(8)));
    // Five bytes cannot be a 16-byte record, so the link drops this frame without signalling it.
    stream += boxFrame(hex("0102030405"));  // not a CanMsg
    stream += boxFrame(canPayload(kReplyCanId, reply.mid(8)));
    // Index 12 of the record is its length byte, coming after the 4 id bytes and the 8 data bytes.
    QByteArray overlong = canPayload(0x88, hex("0102030405060708"));
    overlong[12] = char(0xFF);  // a length the record cannot hold is read as 8
    stream += boxFrame(overlong);

    QList<CanMsg> got;
    connect(&link, &Com2Can::canMsgRcved, this, [&] { got.append(link.rxMsg); });
    // Written in pieces at awkward places, one poll after each piece arrives.
    const QList<int> cuts{1, 2, 7, 13, 20, 29, 30, 41, 55, 56, 70, 95, 110};
    int from = 0;
    bool completed = false;
    // Appends the stream's own size as the last cut, so the tail after cut 110 is written too.
    for (int cut : cuts + QList<int>{int(stream.size())}) {
        const int to = qMin(cut, int(stream.size()));
        // Cuts at or below the last one write nothing and are skipped.
        if (to <= from)
            continue;
        peer.write(stream.mid(from, to - from));
        QVERIFY(peer.waitForBytesWritten(3000));
        // Polls only after the piece has arrived, so each receive sees exactly what was written so
        // far.
        QTRY_VERIFY_WITH_TIMEOUT(link.serialPort.bytesAvailable() >= to - from, 3000);
        link.receive();
        // Kept once seen, because the next poll clears replyComplete.
        completed = completed || link.replyComplete;
        from = to;
    }
    // Four messages are signalled and the malformed frame is not among them: 0x87, the two reply
    // pieces, then 0x88.
    QCOMPARE(got.size(), 4);
    QCOMPARE(got.at(3).id, 0x88u);
    QCOMPARE(got.at(3).length, uint8_t(8));
    QCOMPARE(got.at(0).id, 0x87u);
    QCOMPARE(dataOf(got.at(0)), hex("00 11 22"));
    QCOMPARE(got.at(1).id, kReplyCanId);
    QCOMPARE(dataOf(got.at(1)), reply.left(8));
    QCOMPARE(dataOf(got.at(2)), reply.mid(8));
    QVERIFY(completed);
    uint16_t values[2] = {};
    link.modbus.values(values, 2);
    // 55 AA and A5 00 come back intact, so escaped bytes were decoded.
    QCOMPARE(values[0], uint16_t(0x55AA));
    QCOMPARE(values[1], uint16_t(0xA500));
}

void Com2CanTest::framedTransmitWritesOneFramePerPiece()
{
    PtyPair pty;
    if (!pty.start())
        QSKIP(qPrintable(pty.errorText()));
    Com2Can link;
    LinkSettings settings;
    settings.portName = pty.pathA();
    QVERIFY(link.openLink(LinkPort3, settings));
    linkKind = LinkPort3;
    QSerialPort peer;
    QVERIFY(openPeer(peer, pty.pathB()));

    // Thirteen bytes, which go out as two messages of 8 and 5.
    const QByteArray request = withCrc16(hex("01 10 0018 0002 04 aa55 a5a5"));  // 13 bytes
    link.transmit(reinterpret_cast<const unsigned char *>(request.constData()), request.size());
    QVERIFY(link.serialPort.waitForBytesWritten(3000));

    const QByteArray expected = boxFrame(canPayload(kRequestCanId, request.left(8)))
        + boxFrame(canPayload(kRequestCanId, request.mid(8)));
    QByteArray seen;
    // Reads for up to 100 × 50 ms, stopping as soon as both boxed frames have arrived.
    for (int i = 0; i < 100 && seen.size() < expected.size(); ++i) {
        if (peer.waitForReadyRead(50))
            seen += peer.readAll();
    }
    QCOMPARE(seen.toHex(' '), expected.toHex(' '));
    QCOMPARE(link.txFrameCount, 2u);
    // On a real framed port, txByteCount counts the boxed bytes written, escapes included.
    QCOMPARE(link.txByteCount, quint32(expected.size()));
}

void Com2CanTest::pulledCableIsReportedAsPortError()
{
    PtyPair pty;
    if (!pty.start())
        QSKIP(qPrintable(pty.errorText()));
    Com2Can link;
    LinkSettings settings;
    settings.portName = pty.pathA();
    QVERIFY(link.openLink(LinkPort1, settings));
    linkKind = LinkPort1;
    LinkTransport *transport = link.activeTransport();
    QVERIFY(!transport->hasError());
    // Killing the pair takes away the link's end, and the transport must notice within 5 seconds.
    pty.kill();
    QTRY_VERIFY_WITH_TIMEOUT(transport->hasError(), 5000);
    // The error's enumerator name, as the "myPortErr:" line shows it; a pseudo-terminal reports a read error.
    const QString error = transport->errorString();
    QVERIFY2(error == QStringLiteral("ReadError") || error == QStringLiteral("ResourceError"), qPrintable(error));
    link.closeLink(LinkPort1);
    // clearError makes hasError false again.
    transport->clearError();
    QVERIFY(!transport->hasError());

    // A port that does not exist does not open, and a later open starts without the old error.
    settings.portName = pty.pathA() + QStringLiteral("-missing");
    // A failed open leaves an error with text on the transport.
    QVERIFY(!link.openLink(LinkPort1, settings));
    QVERIFY(transport->hasError());
    QVERIFY(!transport->errorString().isEmpty());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(Com2CanTest)
#include "Com2CanTest.moc"
