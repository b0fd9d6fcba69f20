// A firmware write through the configurator on the plain serial link (kind 4), over a socat pty pair, to a
// controller stand-in that answers the identity reads, waits for "WrflRqst" and the node character,
// answers "C" and hands the line to lrzsz's `rb --ymodem`. The ticks are driven by hand; while bytes must
// travel, each tick waits 16 ms on the serial port itself (never on the event loop).
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "PtyPeer.h"
#include "SerialPump.h"
#include "TestImage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QByteArray kRequest = QByteArrayLiteral("WrflRqst");
const QByteArray kCancel5(5, '\x18');

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The events of the peer's log, and every byte it read, in order.
struct PeerLog
{
    QStringList events;
    QByteArray received;
};

PeerLog readPeerLog(const QString &path)
{
    PeerLog log;
    const QList<QByteArray> lines = readFile(path).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("rx "))
            log.received += QByteArray::fromHex(line.mid(3));
        else if (!line.isEmpty())
            log.events.append(QString::fromLatin1(line));
    }
    return log;
}

struct Rig
{
    QTemporaryDir dir;  // the peer's log, rb's folder and the image
    PtyPeer line;
    BackEnd backEnd;

    QString log() const { return dir.filePath(QStringLiteral("peer.log")); }
    QString rbDir() const { return dir.filePath(QStringLiteral("rb")); }

    // `peerOptions`: "--silent", or "--receiver" with a scripted bootloader in place of rb.
    QString start(const QStringList &peerOptions = {})
    {
        QDir().mkpath(rbDir());
        QStringList options{QStringLiteral("--dir"), rbDir(), QStringLiteral("--log"), log(),
                            QStringLiteral("--max-seconds"), QStringLiteral("60")};
        options << peerOptions;
        const QString problem = line.start(PeerProcess::pythonPath(), {PeerProcess::bootloaderPeerPath()}, options);
        if (!problem.isEmpty())
            return problem;
        if (!openSerialLink(backEnd, LinkPort2, line.configuratorEnd()))
            return QStringLiteral("the configurator could not open ") + line.configuratorEnd();
        return {};
    }

    QSerialPort &port() { return backEnd.link().serialPort; }

    // The image to write, in a folder of its own; its path, or empty when it could not be written.
    QString writeImage(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(QStringLiteral("image/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? path : QString();
    }

    void tick() { serialTick(backEnd); }

    // A tick without waiting: what is queued goes out, nothing is waited for.
    void quickTick()
    {
        port().flush();
        backEnd.timerUpdate();
    }

    // A tick with a short wait: enough for a peer's answer to arrive, so that thousands of sender steps take
    // seconds. The sender counts its waiting in steps, never in time.
    void shortTick() { serialTick(backEnd, 1); }

    // The peer's log once it has read `tail` (bounded wait: the peer writes as it reads).
    PeerLog logEndingWith(const QByteArray &tail)
    {
        PeerLog peerLog;
        for (int i = 0; i < 100; ++i) {
            peerLog = readPeerLog(log());
            if (peerLog.received.endsWith(tail))
                break;
            QThread::msleep(20);
        }
        return peerLog;
    }
};

} // namespace

class FirmwareWriteIntegrationTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        nodeAddr = '1';
        linkKind = LinkNone;
    }

    void cleanup()
    {
        linkKind = LinkNone;
    }

    // With the ticks held from block 1 to the end of transmission, the data still flows: the sender answers
    // each of rb's acknowledgements as the port reports it, not on the next tick.
    void imageArrivesIdenticalThroughTheBootloader_data()
    {
        QTest::addColumn<bool>("holdTicks");
        QTest::newRow("ticks throughout") << false;
        QTest::newRow("no tick while the data flows") << true;
    }
    void imageArrivesIdenticalThroughTheBootloader()
    {
        QFETCH(bool, holdTicks);
        Rig rig;
        const QString problem = rig.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QByteArray image = testImage(20000);
        const QString imagePath = rig.writeImage(QStringLiteral("firmware_v2.bin"), image);
        QVERIFY(!imagePath.isEmpty());
        QSignalSpy writing(&rig.backEnd, &BackEnd::writingFileSig);
        QSignalSpy warning(&rig.backEnd, &BackEnd::warningMessage);
        rig.backEnd.writeFile(QUrl::fromLocalFile(imagePath).toString());
        rig.backEnd.writeFileConfirmed1();

        // rb pauses a second now and then; allow generous time, judged by the file that arrives.
        const QString received = rig.dir.filePath(QStringLiteral("rb/firmware_v2.bin"));
        QElapsedTimer clock;
        clock.start();
        const FirmwareWriter &writer = rig.backEnd.firmware();
        while (clock.elapsed() < 60000 && readFile(received) != image
               && (!holdTicks || writer.stage() != Ymodem::StageTransmitting))
            rig.tick();
        if (holdTicks) {
            while (clock.elapsed() < 60000 && writer.stage() == Ymodem::StageTransmitting)
                pumpSerial(rig.port(), 16);
            QCOMPARE(writer.stage(), uint32_t(Ymodem::StageFinishing));
            QCOMPARE(writer.progressPercent(), 100u);
        }
        while (clock.elapsed() < 60000 && readFile(received) != image)
            rig.tick();
        QVERIFY2(readFile(received) == image, qPrintable(rig.line.peer.output()));
        for (int i = 0; i < 300 && rig.backEnd.firmware().ymodemStatus() != Ymodem::StatusFinish; ++i)
            rig.tick();

        QCOMPARE(rig.backEnd.type(), QStringLiteral("TW-MCU48"));
        QCOMPARE(writing.count(), 1);
        QCOMPARE(warning.count(), 0);
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), QStringLiteral("StatusTransmit...100%"));
        const PeerLog log = readPeerLog(rig.log());
        QCOMPARE(log.events.mid(0, 5), (QStringList{QStringLiteral("identity ffee"), QStringLiteral("identity ffed"),
                                                    QStringLiteral("identity ffec"), QStringLiteral("request"),
                                                    QStringLiteral("C")}));
        QCOMPARE(log.received.count(kRequest), 1);

        // Closing the writing dialog ends the write with a cancel and returns to idle.
        rig.backEnd.stopWriteFile();
        for (int i = 0; i < 20 && rig.backEnd.state() != BackEndState::Idle; ++i)
            rig.tick();
        QCOMPARE(rig.backEnd.state(), BackEndState::Idle);
    }

    // Three requests, the warning, then five 0x18 bytes; the 30 s wait runs on hand-driven ticks.
    void silentBootloaderEndsWithWarningAndCancel()
    {
        Rig rig;
        const QString problem = rig.start({QStringLiteral("--silent")});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), testImage(100));
        QVERIFY(!imagePath.isEmpty());
        QSignalSpy warning(&rig.backEnd, &BackEnd::warningMessage);
        rig.backEnd.writeFile(imagePath);
        rig.backEnd.writeFileConfirmed1();
        for (int i = 0; i < 300 && rig.backEnd.state() != BackEndState::BootWait; ++i)
            rig.tick();
        QCOMPARE(rig.backEnd.type(), QStringLiteral("TW-MCU48"));

        int waitTicks = 0;
        while (rig.backEnd.state() == BackEndState::BootWait && waitTicks < 3000) {
            rig.quickTick();
            ++waitTicks;
        }
        QCOMPARE(waitTicks, 1878);
        QCOMPARE(warning.count(), 1);
        QCOMPARE(warning.at(0).at(0).toString(), QStringLiteral("无法进入bootloader，请断电重启控制器后重试"));
        for (int i = 0; i < 20 && rig.backEnd.state() != BackEndState::Idle; ++i)
            rig.quickTick();
        QCOMPARE(rig.backEnd.state(), BackEndState::Idle);
        QVERIFY(rig.port().waitForBytesWritten(2000) || rig.port().bytesToWrite() == 0);

        // The peer saw everything: wait (bounded) until the cancel has reached its log.
        const PeerLog log = rig.logEndingWith(kCancel5);
        QCOMPARE(log.received.count(kRequest), 3);
        QVERIFY(log.received.endsWith(QByteArray(10, '1') + kCancel5));
        QVERIFY(!log.events.contains(QStringLiteral("C")));
    }

    // Bootloaders that never let the transfer end: one that asks for block 0 again and again, one that refuses
    // every end of transmission. The sender gives up within its bound of steps (1000 refusals, or 3000 steps
    // without progress) and the write ends as every failed one does: StatusError, the sender's five 0x18
    // bytes, state 10 with five more, then idle.
    void endlessBootloaderIsCutOff_data()
    {
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("answers");  // what it kept answering, as its log names it
        QTest::newRow("C for every packet") << "c-forever" << "packet 0 C";
        QTest::newRow("NAK for every end of transmission") << "nak-eot" << "eot nak";
    }
    void endlessBootloaderIsCutOff()
    {
        QFETCH(QString, receiver);
        QFETCH(QString, answers);
        Rig rig;
        const QString problem = rig.start({QStringLiteral("--receiver"), receiver});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), testImage(3000));
        QVERIFY(!imagePath.isEmpty());
        QSignalSpy writing(&rig.backEnd, &BackEnd::writingFileSig);
        rig.backEnd.writeFile(imagePath);
        rig.backEnd.writeFileConfirmed1();
        // The bootloader is left alone for 44 ticks after its "C": real ticks until the transfer starts.
        for (int i = 0; i < 400 && writing.isEmpty(); ++i)
            rig.tick();
        QCOMPARE(writing.count(), 1);
        QCOMPARE(rig.backEnd.state(), BackEndState::Ymodem);

        int steps = 0;
        while (rig.backEnd.state() == BackEndState::Ymodem && steps < 5000) {
            rig.shortTick();
            ++steps;
        }
        QCOMPARE(rig.backEnd.state(), BackEndState::Abort);
        QVERIFY2(steps <= 4000, qPrintable(QString::number(steps)));
        QCOMPARE(rig.backEnd.firmware().ymodemStatus(), quint32(Ymodem::StatusError));
        QVERIFY(!rig.backEnd.firmware().senderArmed());
        for (int i = 0; i < 20 && rig.backEnd.state() != BackEndState::Idle; ++i)
            rig.quickTick();
        QCOMPARE(rig.backEnd.state(), BackEndState::Idle);
        QVERIFY(rig.port().waitForBytesWritten(2000) || rig.port().bytesToWrite() == 0);

        // The sender's cancel, then state 10's, after the last thing the bootloader was given.
        const QByteArray cancels = kCancel5 + kCancel5;
        const PeerLog log = rig.logEndingWith(cancels);
        QVERIFY(log.received.endsWith(cancels));
        QVERIFY(!log.received.chopped(cancels.size()).endsWith('\x18'));
        QVERIFY(log.events.contains(QStringLiteral("script")));
        QVERIFY2(log.events.count(answers) >= 10, qPrintable(QString::number(log.events.count(answers))));
        if (receiver == QLatin1String("nak-eot"))
            QCOMPARE(rig.backEnd.firmware().progressPercent(), 100u);
        QCOMPARE(rig.backEnd.cmdQueue(), QList<unsigned>());
    }
};

QTEST_GUILESS_MAIN(FirmwareWriteIntegrationTest)
#include "FirmwareWriteIntegrationTest.moc"
