#include "CFrameCodec.h"
#include "WireReference.h"

#include <QRandomGenerator>
#include <QTest>
#include <QVector>

#include <algorithm>

// Wire constants restated here on purpose, so a wrong constant in the codec cannot hide.
static const uint8_t kHead = 0xAA;
static const uint8_t kTail = 0x55;
static const uint8_t kEscape = 0xA5;

// The frames the decoder reported, in order.
static QList<QByteArray> decodeAll(CFrameCodec &codec, const QByteArray &bytes)
{
    QList<QByteArray> frames;
    for (char c : bytes) {
        if (codec.decodeByte(uint8_t(c)))
            frames.append(QByteArray(reinterpret_cast<const char *>(codec.rxBuffer()),
                                     int(codec.payloadLength())));
    }
    return frames;
}

static QByteArray encodeToBytes(CFrameCodec &codec, const QByteArray &payload)
{
    const uint32_t n = codec.encode(reinterpret_cast<const uint8_t *>(payload.constData()),
                                    uint32_t(payload.size()));
    return QByteArray(reinterpret_cast<const char *>(codec.txBuffer()), int(n));
}

class CFrameCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void encodesKnownFrames_data();
    void encodesKnownFrames();
    void decodesKnownFrames_data();
    void decodesKnownFrames();
    void transparentModeCommandIsFrameThenZeroByte();
    void escapesSumByte_data();
    void escapesSumByte();
    void encodeRefusesNullDisabledAndOversizedPayloads();
    void frameSplitAtEveryPositionDecodesTheSame();
    void badSumIsDroppedAndNextFrameReported();
    void headPairCutsFrameAndNextFrameIsReported();
    void bytesOutsideFramesReportNothing();
    void tailPairWithoutSumByteIsRefused_data();
    void tailPairWithoutSumByteIsRefused();
    void emptyPayloadFrameIsAccepted();
    void escapedHeadAndTailBytesNeverPair();
    void oversizedFrameIsDroppedAndDecoderResyncs();
    void hostileBytesNeverOverrunOrCrash();
    void roundTripWithRandomPayloadsSplitsAndGarbage();
    void bytewiseDeliveryMatchesBulkDelivery();
    void releaseTwiceThenDestroyIsSafe();
};

void CFrameCodecTest::encodesKnownFrames_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // The transparent-mode command payload: id 0x11223344, data a5 5a 55 aa aa 55 55 ab, length 8, cmd 0x0D,
    // extended 1; sum 0xBD.
    QTest::newRow("transparent mode, 27 bytes")
        << hex("44332211a55a55aaaa5555ab080d0100")
        << hex("aaaa 44332211 a5a5 5a a555 a5aa a5aa a555 a555 ab 08 0d 01 00 bd 5555");
    // The framed-mode command payload: last data byte aa, cmd 0x0C; sum 0xBB.
    QTest::newRow("framed mode, 28 bytes")
        << hex("44332211a55a55aaaa5555aa080c0100")
        << hex("aaaa 44332211 a5a5 5a a555 a5aa a5aa a555 a555 a5aa 08 0c 01 00 bb 5555");
    QTest::newRow("sixteen zero bytes, 21 bytes")
        << QByteArray(16, '\0') << (hex("aaaa") + QByteArray(16, '\0') + hex("00 5555"));
    QTest::newRow("one plain byte") << hex("01") << hex("aaaa 01 01 5555");
    // All escaped, sum 0xAA+0x55+0xA5 = 0x1A4 -> 0xA4.
    QTest::newRow("every escaped value") << hex("aa55a5") << hex("aaaa a5aa a555 a5a5 a4 5555");
}

void CFrameCodecTest::encodesKnownFrames()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    CFrameCodec codec(4096, true);
    QCOMPARE(encodeToBytes(codec, payload).toHex(' '), frame.toHex(' '));
}

void CFrameCodecTest::decodesKnownFrames_data()
{
    encodesKnownFrames_data();
}

void CFrameCodecTest::decodesKnownFrames()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    CFrameCodec codec(4096, true);
    const QList<QByteArray> frames = decodeAll(codec, frame);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().toHex(' '), payload.toHex(' '));
    QCOMPARE(codec.payloadLength(), uint32_t(payload.size()));
}

void CFrameCodecTest::transparentModeCommandIsFrameThenZeroByte()
{
    // The 28 bytes sent to the box: one 27-byte frame and a trailing 0x00 that the box ignores.
    const QByteArray command = hex("aaaa 44332211 a5a5 5a a555 a5aa a5aa a555 a555 ab 08 0d 01 00 bd 5555 00");
    QCOMPARE(command.size(), 28);
    CFrameCodec codec(4096, true);
    const QList<QByteArray> frames = decodeAll(codec, command);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first(), hex("44332211a55a55aaaa5555ab080d0100"));
}

void CFrameCodecTest::escapesSumByte_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("sum 0x55") << hex("50 05") << hex("aaaa 50 05 a555 5555");
    QTest::newRow("sum 0xAA") << hex("a0 0a") << hex("aaaa a0 0a a5aa 5555");
    QTest::newRow("sum 0xA5") << hex("a0 05") << hex("aaaa a0 05 a5a5 5555");
    QTest::newRow("sum wraps to 0x55") << hex("ff 56") << hex("aaaa ff 56 a555 5555");
}

void CFrameCodecTest::escapesSumByte()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    CFrameCodec codec(4096, true);
    QCOMPARE(encodeToBytes(codec, payload).toHex(' '), frame.toHex(' '));
    CFrameCodec decoder(4096, true);
    QCOMPARE(decodeAll(decoder, frame), QList<QByteArray>{payload});
}

void CFrameCodecTest::encodeRefusesNullDisabledAndOversizedPayloads()
{
    const uint8_t payload[16] = {};
    CFrameCodec disabled(4096, false);
    QCOMPARE(disabled.encode(payload, 16), 0u);

    CFrameCodec codec(16, true);
    QCOMPARE(codec.encode(nullptr, 16), 0u);
    QCOMPARE(codec.encode(payload, 17), 0u);

    // The longest frame of the largest payload: every byte and the sum escaped, 2n + 6 bytes.
    // 0xAA + 15 x 0xA5 = 0xA55, so the sum byte 0x55 is escaped as well.
    uint8_t worst[16];
    std::fill(std::begin(worst), std::end(worst), kEscape);
    worst[0] = kHead;
    QCOMPARE(codec.encode(worst, 16), 2u * 16 + 6);
    const QByteArray frame(reinterpret_cast<const char *>(codec.txBuffer()), 38);
    QCOMPARE(frame.right(4).toHex(' '), QByteArray("a5 55 55 55"));
}

void CFrameCodecTest::frameSplitAtEveryPositionDecodesTheSame()
{
    // Escapes everywhere, so some splits fall between an escape byte and the byte it escapes.
    const QByteArray payload = hex("44332211a55a55aaaa5555aa080c0100");
    const QByteArray frame = hex("aaaa 44332211 a5a5 5a a555 a5aa a5aa a555 a555 a5aa 08 0c 01 00 bb 5555");
    for (int split = 0; split <= frame.size(); ++split) {
        CFrameCodec codec(4096, true);
        QList<QByteArray> frames = decodeAll(codec, frame.left(split));
        frames += decodeAll(codec, frame.mid(split));
        QVERIFY2(frames == QList<QByteArray>{payload}, qPrintable(QString("split at %1").arg(split)));
    }
}

void CFrameCodecTest::badSumIsDroppedAndNextFrameReported()
{
    const QByteArray bad = hex("aaaa 01 02 03 07 5555");  // sum should be 06
    const QByteArray good = hex("aaaa 04 05 09 5555");
    CFrameCodec codec(4096, true);
    QCOMPARE(decodeAll(codec, bad), QList<QByteArray>{});
    QCOMPARE(decodeAll(codec, good), QList<QByteArray>{hex("0405")});
    // And in one stream, back to back.
    CFrameCodec stream(4096, true);
    QCOMPARE(decodeAll(stream, bad + good), QList<QByteArray>{hex("0405")});
}

void CFrameCodecTest::headPairCutsFrameAndNextFrameIsReported()
{
    // A partial frame 10 20 30 is cut by a new head pair; the next frame's sum covers only its own payload.
    const QByteArray bytes = hex("aaaa 10 20 30 aaaa 01 02 03 5555");
    CFrameCodec codec(4096, true);
    QCOMPARE(decodeAll(codec, bytes), QList<QByteArray>{hex("0102")});
}

void CFrameCodecTest::bytesOutsideFramesReportNothing()
{
    CFrameCodec codec(4096, true);
    QCOMPARE(decodeAll(codec, hex("00 11 55 55 22 aa 33 5555 a5 55 55")), QList<QByteArray>{});
    // Garbage, then a frame, then garbage with a stray tail pair: exactly the one frame.
    QCOMPARE(decodeAll(codec, hex("01 02 aaaa 07 07 5555 03 5555 04")), QList<QByteArray>{hex("07")});
}

void CFrameCodecTest::tailPairWithoutSumByteIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("head then tail") << hex("aaaa 5555");
    QTest::newRow("escape only then tail") << hex("aaaa a5 5555");
}

void CFrameCodecTest::tailPairWithoutSumByteIsRefused()
{
    QFETCH(QByteArray, bytes);
    CFrameCodec codec(4096, true);
    QCOMPARE(decodeAll(codec, bytes), QList<QByteArray>{});
    QCOMPARE(codec.payloadLength(), 0u);
    // The decoder is not left inside a frame: a good frame after it is reported.
    QCOMPARE(decodeAll(codec, hex("aaaa 0102 03 5555")), QList<QByteArray>{hex("0102")});
}

void CFrameCodecTest::emptyPayloadFrameIsAccepted()
{
    // aa aa 00 55 55: a zero sum for an empty payload is a well-formed frame.
    CFrameCodec codec(4096, true);
    QCOMPARE(decodeAll(codec, hex("aaaa 00 5555")), QList<QByteArray>{QByteArray()});
}

void CFrameCodecTest::escapedHeadAndTailBytesNeverPair()
{
    // a5 aa followed by aa: the escaped aa is data, so the next aa does not start a new frame.
    CFrameCodec codec(4096, true);
    QCOMPARE(decodeAll(codec, hex("aaaa a5aa aa 01 a555 5555")), QList<QByteArray>{hex("aaaa01")});
    // a5 55 followed by 55: data, not a tail pair.
    CFrameCodec tail(4096, true);
    QCOMPARE(decodeAll(tail, hex("aaaa a555 55 aa 5555")), QList<QByteArray>{hex("5555")});
}

void CFrameCodecTest::oversizedFrameIsDroppedAndDecoderResyncs()
{
    CFrameCodec codec(8, true);  // capacity 18 stored bytes
    QCOMPARE(codec.capacity(), 18u);
    // 30 data bytes without a tail: the frame cannot fit and is dropped.
    QByteArray bytes = hex("aaaa") + QByteArray(30, '\x01');
    // Bytes after the overflow that look like a frame body are not taken as a frame without a head pair.
    bytes += hex("02 02 5555");
    QCOMPARE(decodeAll(codec, bytes), QList<QByteArray>{});
    // The next real frame is reported.
    QCOMPARE(decodeAll(codec, hex("aaaa 0102 03 5555")), QList<QByteArray>{hex("0102")});
    // A frame with the largest payload fits: 8 payload bytes + sum + first tail byte = 10 stored bytes.
    CFrameCodec encoder(8, true);
    const QByteArray payload = hex("0102030405060708");
    QCOMPARE(decodeAll(codec, encodeToBytes(encoder, payload)), QList<QByteArray>{payload});
}

void CFrameCodecTest::hostileBytesNeverOverrunOrCrash()
{
    // Random streams heavy in marker bytes; the payload length must stay inside the buffer.
    QRandomGenerator rng(0xC0DEC);
    const uint8_t alphabet[] = {kHead, kTail, kEscape, 0x00, 0xFF, 0x01};
    CFrameCodec codec(16, true);
    for (int i = 0; i < 200000; ++i) {
        const uint8_t b = (i % 3) ? alphabet[rng.bounded(6)] : uint8_t(rng.bounded(256));
        if (codec.decodeByte(b))
            QVERIFY(codec.payloadLength() + 2 <= codec.capacity());
    }
}

// Encodes random payloads, puts safe garbage between the frames, cuts the stream at random points and checks
// that exactly the payloads come out, in order. Garbage holds no 0xAA: a garbage 0xAA right before a head
// pair would form a head pair with the frame's first head byte and shift it by one, which is how the format
// behaves, not a decoder fault. Garbage may hold tail pairs and escapes: outside a frame they mean nothing.
void CFrameCodecTest::roundTripWithRandomPayloadsSplitsAndGarbage()
{
    QRandomGenerator rng(20240601);
    const uint8_t markerHeavy[] = {kTail, kEscape, 0x00, 0xFF};
    for (int round = 0; round < 200; ++round) {
        CFrameCodec encoder(64, true);
        QByteArray stream;
        QList<QByteArray> expected;
        const int frameCount = 1 + int(rng.bounded(8));
        for (int f = 0; f < frameCount; ++f) {
            const int garbageLength = int(rng.bounded(6));
            for (int g = 0; g < garbageLength; ++g) {
                uint8_t b = rng.bounded(2) ? markerHeavy[rng.bounded(4)] : uint8_t(rng.bounded(256));
                if (b == kHead)
                    b = 0x00;
                stream.append(char(b));
            }
            QByteArray payload;
            const int length = int(rng.bounded(65));
            for (int i = 0; i < length; ++i) {
                const uint8_t pick = rng.bounded(3) == 0 ? uint8_t(rng.bounded(256))
                                                         : (rng.bounded(2) ? kHead : kEscape);
                payload.append(char(rng.bounded(2) ? pick : markerHeavy[rng.bounded(4)]));
            }
            expected.append(payload);
            stream += encodeToBytes(encoder, payload);
        }

        CFrameCodec decoder(64, true);
        QList<QByteArray> got;
        int pos = 0;
        while (pos < stream.size()) {
            const int chunk = 1 + int(rng.bounded(40));
            got += decodeAll(decoder, stream.mid(pos, chunk));
            pos += chunk;
        }
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got, expected);
    }
}

void CFrameCodecTest::bytewiseDeliveryMatchesBulkDelivery()
{
    QRandomGenerator rng(7);
    QByteArray stream;
    CFrameCodec encoder(32, true);
    for (int i = 0; i < 50; ++i) {
        QByteArray payload(int(rng.bounded(33)), Qt::Uninitialized);
        for (char &c : payload)
            c = char(rng.bounded(256));
        stream += encodeToBytes(encoder, payload);
        // Unrestricted garbage, 0xAA included: whatever it does, both deliveries must agree.
        for (int g = int(rng.bounded(4)); g > 0; --g)
            stream.append(char(rng.bounded(256)));
    }
    CFrameCodec bulk(32, true);
    const QList<QByteArray> bulkFrames = decodeAll(bulk, stream);
    CFrameCodec bytewise(32, true);
    QList<QByteArray> bytewiseFrames;
    for (int i = 0; i < stream.size(); ++i)
        bytewiseFrames += decodeAll(bytewise, stream.mid(i, 1));
    QVERIFY(!bulkFrames.isEmpty());
    QCOMPARE(bytewiseFrames, bulkFrames);
}

void CFrameCodecTest::releaseTwiceThenDestroyIsSafe()
{
    auto *codec = new CFrameCodec(4096, true);
    codec->release();
    codec->release();
    const uint8_t payload[2] = {1, 2};
    QCOMPARE(codec->encode(payload, 2), 0u);
    QCOMPARE(codec->decodeByte(kHead), false);
    QCOMPARE(codec->decodeByte(kHead), false);
    delete codec;  // under the sanitizer build a double free would abort here
}

QTEST_GUILESS_MAIN(CFrameCodecTest)
#include "CFrameCodecTest.moc"
