// The firmware writer on its own: a link object, a received-byte queue and a fake controller whose
// bootloader takes the image by Ymodem. Every tick is driven by hand.
#include "Com2Can.h"
#include "FakeController.h"
#include "FirmwareWriter.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "TestImage.h"
#include "WireReference.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kMaxTicks = 20000;
const QByteArray kCancel5(5, '\x18');

// The writer with what BackEnd gives it: the link, the queue of received bytes, and the stop request.
struct Rig
{
    Com2Can link;
    QByteArray received;
    FakeController controller;
    FirmwareWriter writer{link, received};
    int stopRequests = 0;

    explicit Rig(bool can)
    {
        const int kind = can ? LinkPort3 : LinkPort2;
        controller.setCarriesFrames(can);
        controller.setBootloaderMode(true);
        controller.setBootloaderReceives(true);
        link.setTransport(kind, &controller);
        link.openLink(kind, {});
        linkKind = kind;
        // What BackEnd's receive handling does: controller bytes (0x6D2 data on CAN) go to the queue.
        QObject::connect(&link, &Com2Can::canMsgRcved, &link, [this, can] {
            if (!can)
                received.append(reinterpret_cast<const char *>(link.lastChunk), link.lastChunkLen);
            else if (link.currentMsg().id == 0x6D2)
                received.append(reinterpret_cast<const char *>(link.currentMsg().data), link.currentMsg().length);
        });
        QObject::connect(&writer, &FirmwareWriter::stopWanted, &link, [this] { ++stopRequests; });
    }

    ~Rig() { linkKind = LinkNone; }

    // Request, node characters, the bootloader's "C".
    bool enterBootloader()
    {
        for (int count = 1; count < 50; ++count) {
            link.receive();
            if (writer.bootWaitTick(count, true) == FirmwareWriter::BootWait::Ready)
                return true;
        }
        return false;
    }

    void tick()
    {
        link.receive();
        writer.transferTick();
    }

    // Ticks until the bootloader or the writer has seen the end (bounded).
    void runTransfer(int blockSize)
    {
        writer.startYmodem(blockSize);
        for (int i = 0; i < kMaxTicks && controller.bootloaderEnds().isEmpty() && stopRequests == 0; ++i)
            tick();
        for (int i = 0; i < 3; ++i)  // the last acknowledgement reaches the writer
            tick();
    }
};

} // namespace

class FirmwareWriterTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString imageFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        nodeAddr = '1';
        // Every block is logged.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg)
                fprintf(stderr, "%s\n", qPrintable(text));
        });
    }

    void imageArrivesWhole_data()
    {
        QTest::addColumn<bool>("can");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("size");
        for (bool can : {false, true}) {
            for (int blockSize : {1024, 128}) {
                for (int size : {0, 1, 128, 1025, 5000})
                    QTest::addRow("%s, %d-byte blocks, %d bytes", can ? "CAN" : "bytes", blockSize, size)
                        << can << blockSize << size;
            }
        }
    }
    void imageArrivesWhole()
    {
        QFETCH(bool, can);
        QFETCH(int, blockSize);
        QFETCH(int, size);
        Rig rig(can);
        const QByteArray data = testImage(size);
        rig.writer.setImage(imageFile(QStringLiteral("image.bin"), data));
        QVERIFY(rig.enterBootloader());
        rig.runTransfer(blockSize);

        QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        QCOMPARE(rig.controller.flashedImage(), data);
        QCOMPARE(rig.controller.flashedHeader(),
                 (QByteArray("image.bin") + '\0' + QByteArray::number(size) + '\0').leftJustified(128, '\0'));
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusFinish));
        QVERIFY(!rig.writer.senderArmed());
        QCOMPARE(rig.stopRequests, 0);
        // A short last block keeps the sender's 0xFF fill: 1025 bytes are one full block and one 128-byte
        // block of one data byte.
        if (size == 1025 && blockSize == 1024) {
            QVERIFY(rig.controller.bootloaderInput().contains(ymodemPacket(1, data.left(1024))));
            QVERIFY(rig.controller.bootloaderInput().contains(ymodemPacket(2, data.mid(1024) + QByteArray(127, '\xff'))));
        }
    }

    void progressTextFollowsTheTransfer()
    {
        Rig rig(false);
        rig.writer.setImage(imageFile(QStringLiteral("half.bin"), testImage(2048)));
        QStringList texts;
        connect(&rig.writer, &FirmwareWriter::wrFileProcessPcntSig, this,
                [&] { texts.append(rig.writer.progressText()); });
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        QCOMPARE(rig.writer.progressText(), QStringLiteral("StatusEstablish...0%"));
        rig.runTransfer(1024);
        QVERIFY(texts.contains(QStringLiteral("StatusEstablish...0%")));
        QVERIFY(texts.contains(QStringLiteral("StatusTransmit...50%")));
        QCOMPARE(texts.last(), QStringLiteral("StatusTransmit...100%"));
        QCOMPARE(rig.writer.progressPercent(), 100u);
    }

    // Block 0 holds 128 bytes: a long name is shortened, at a character boundary, so that the size the
    // bootloader needs stays whole.
    void longNameGivesWayToTheSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("130 ASCII characters") << QString(126, QLatin1Char('n')) + QStringLiteral(".bin");
        QTest::newRow("60 Chinese characters") << QString(60, QChar(0x56FA)) + QStringLiteral(".bin");
    }
    void longNameGivesWayToTheSize()
    {
        QFETCH(QString, name);
        Rig rig(false);
        const QByteArray data = testImage(12345);
        const QString path = imageFile(name, data);
        QVERIFY(!path.isEmpty());
        rig.writer.setImage(path);
        QVERIFY(rig.enterBootloader());
        rig.runTransfer(1024);

        const QByteArray header = rig.controller.flashedHeader();
        QCOMPARE(header.size(), 128);
        const QByteArray sentName = header.left(header.indexOf('\0'));
        const QByteArray sizeText = header.mid(sentName.size() + 1).split('\0').first();
        QCOMPARE(sizeText, QByteArray("12345"));
        QVERIFY(sentName.size() >= 128 - 2 - 5 - 2);  // shortened by at most one character's bytes
        QVERIFY(name.toUtf8().startsWith(sentName));
        QVERIFY(!QString::fromUtf8(sentName).contains(QChar::ReplacementCharacter));
        QCOMPARE(rig.controller.flashedImage(), data);
    }

    // An image that shrinks after block 0 announced its size must not be made up with filler.
    void imageThatCannotBeReadWholeStopsTheTransfer()
    {
        Rig rig(false);
        const QString path = imageFile(QStringLiteral("shrinks.bin"), testImage(5000));
        rig.writer.setImage(path);
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        for (int i = 0; i < 100 && rig.writer.stage() != Ymodem::StageEstablished; ++i)
            rig.tick();
        QCOMPARE(rig.writer.stage(), uint32_t(Ymodem::StageEstablished));  // block 0 out, the image open
        QVERIFY(QFile::resize(path, 1500));
        for (int i = 0; i < 200 && rig.stopRequests == 0; ++i)
            rig.tick();

        QCOMPARE(rig.stopRequests, 1);
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusError));
        QVERIFY(rig.writer.progressText().startsWith(QLatin1String("StatusError...")));
        QVERIFY(!rig.writer.senderArmed());
        // Block 1 went out whole; then the cancel, and no block made of filler.
        const QByteArray input = rig.controller.bootloaderInput();
        QVERIFY(input.endsWith(kCancel5));
        QCOMPARE(input.count(QByteArray::fromHex("0202fd")), 0);
        for (int i = 0; i < 10; ++i)
            rig.tick();
        QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusAbort});
    }

    void imageThatCannotBeOpenedStopsTheTransfer()
    {
        Rig rig(false);
        const QString path = imageFile(QStringLiteral("gone.bin"), testImage(100));
        rig.writer.setImage(path);
        QVERIFY(QFile::remove(path));
        QVERIFY(rig.enterBootloader());
        rig.writer.startYmodem(1024);
        for (int i = 0; i < 20 && rig.stopRequests == 0; ++i)
            rig.tick();
        QCOMPARE(rig.stopRequests, 1);
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusError));
        // Only the cancel follows the "C" (and the node character of the tick that found it): no block 0.
        QVERIFY(rig.controller.bootloaderInput().endsWith(kCancel5));
        QVERIFY(!rig.controller.bootloaderInput().contains('\x01'));
    }

    // Once a write has ended, a "C" (the bootloader asking again, or the letter in the controller's boot
    // text) must not begin a second transfer.
    void strayCAfterTheEndStartsNothing_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("finished") << "finished";
        QTest::newRow("cancelled by the bootloader") << "cancelled";
        QTest::newRow("stopped by the user") << "stopped";
    }
    void strayCAfterTheEndStartsNothing()
    {
        QFETCH(QString, end);
        Rig rig(false);
        rig.writer.setImage(imageFile(QStringLiteral("once.bin"), testImage(3000)));
        QVERIFY(rig.enterBootloader());
        if (end == QLatin1String("finished")) {
            rig.runTransfer(1024);
            QCOMPARE(rig.controller.bootloaderEnds(), QList<int>{Ymodem::StatusFinish});
        } else {
            rig.writer.startYmodem(1024);
            for (int i = 0; i < 4; ++i)
                rig.tick();
            if (end == QLatin1String("cancelled")) {
                rig.controller.queueChunk(QByteArray(2, '\x18'));
                for (int i = 0; i < 3; ++i)
                    rig.tick();
                QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusAbort));
            } else {
                rig.writer.stopTransfer();
            }
        }
        QVERIFY(!rig.writer.senderArmed());
        const quint32 status = rig.writer.ymodemStatus();
        const qsizetype sentBefore = rig.controller.receivedBytes().size();

        rig.controller.queueChunk("Boot v2.1 C\r\n");
        rig.controller.queueChunk("C");
        for (int i = 0; i < 200; ++i)
            rig.tick();
        QCOMPARE(rig.controller.receivedBytes().size(), sentBefore);
        QCOMPARE(rig.writer.ymodemStatus(), status);
    }

    // After a finished write the machine waits as long as the sender would have waited for a new "C", then
    // asks once to stop.
    void finishedWriteAsksToStopAfterTheSendersWait()
    {
        Rig rig(false);
        rig.writer.setImage(imageFile(QStringLiteral("done.bin"), testImage(10)));
        QVERIFY(rig.enterBootloader());
        rig.runTransfer(1024);
        QCOMPARE(rig.writer.ymodemStatus(), quint32(Ymodem::StatusFinish));
        QCOMPARE(rig.stopRequests, 0);
        int ticks = 0;
        while (rig.stopRequests == 0 && ticks < 4000) {
            rig.writer.transferTick();
            ++ticks;
        }
        QVERIFY(ticks > 2990 && ticks <= 3000);
        for (int i = 0; i < 5000; ++i)
            rig.writer.transferTick();
        QCOMPARE(rig.stopRequests, 1);
    }
};

QTEST_GUILESS_MAIN(FirmwareWriterTest)
#include "FirmwareWriterTest.moc"
