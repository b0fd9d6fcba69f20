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
#include "UnprivilegedFiles.h"
#include "UnreadableFile.h"
#include "WireReference.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QByteArray kRequest = QByteArrayLiteral("WrflRqst");
const QByteArray kCancel5(5, '\x18');
constexpr qint64 kImageBound = 16 * 1024 * 1024;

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

    // Asks for the write of the image and confirms it, then runs real ticks until the transfer has begun (the
    // bootloader is left alone for 44 ticks after its "C"). True when it has, exactly once.
    bool writeUntilTransferBegins(const QString &imagePath)
    {
        QSignalSpy writing(&backEnd, &BackEnd::writingFileSig);
        backEnd.writeFile(imagePath);
        backEnd.writeFileConfirmed1();
        for (int i = 0; i < 400 && writing.isEmpty(); ++i)
            tick();
        return writing.count() == 1 && backEnd.state() == BackEndState::Ymodem;
    }

    // Runs `action` once, in the middle of the transfer: as soon as the progress reaches `percent`.
    void atPercent(quint32 percent, const std::function<void()> &action)
    {
        auto done = std::make_shared<bool>(false);
        QObject::connect(&backEnd, &BackEnd::wrFileProcessPcntSig, &backEnd, [this, percent, action, done] {
            if (!*done && backEnd.firmware().progressPercent() >= percent) {
                *done = true;
                action();
            }
        });
    }

    // A tick without waiting: what is queued goes out, nothing is waited for.
    void quickTick()
    {
        port().flush();
        backEnd.timerUpdate();
    }

    // A tick with a short wait: enough for a peer's answer to arrive, so that thousands of sender steps take
    // seconds. The sender counts its waiting in steps, never in time.
    void shortTick() { serialTick(backEnd, 1); }

    // Short ticks while the transfer runs, until the write has ended and the peer holds the whole image in
    // `received`: a peer acknowledges the closing block first and writes the file after.
    void shortTicksUntilWritten(const QString &received, const QByteArray &image)
    {
        for (int i = 0; i < 20000 && backEnd.state() == BackEndState::Ymodem
                        && (backEnd.firmware().senderArmed() || readFile(received) != image);
             ++i)
            shortTick();
    }

    // Short ticks while the transfer runs, at most `limit`; gives how many ran.
    int shortTicksWhileTransferring(int limit)
    {
        int ticks = 0;
        for (; ticks < limit && backEnd.state() == BackEndState::Ymodem; ++ticks)
            shortTick();
        return ticks;
    }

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
    // each of rb's acknowledgements as the port reports it, not on the next tick. rb hears nothing before it
    // asks for block 0 on its own, so block 0 goes twice; block 1 still goes once, and the whole write, its
    // end included, is acknowledged.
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
               && (!holdTicks || writer.stage() != Ymodem::StageTransmitting || writer.packetHeld()))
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
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"));
        const PeerLog log = readPeerLog(rig.log());
        QCOMPARE(log.events.mid(0, 5), (QStringList{QStringLiteral("identity ffee"), QStringLiteral("identity ffed"),
                                                    QStringLiteral("identity ffec"), QStringLiteral("request"),
                                                    QStringLiteral("C")}));
        QCOMPARE(log.received.count(kRequest), 1);
        QCOMPARE(log.received.count(ymodemPacket(1, image.left(1024))), 1);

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
        // Either way the controller answered, but never took the image: the dialog says so.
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
        QVERIFY(rig.writeUntilTransferBegins(imagePath));

        const int steps = rig.shortTicksWhileTransferring(5000);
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
        QVERIFY2(rig.backEnd.wrFileProcessPcnt().endsWith(QStringLiteral(
                     "\n写入失败: 控制器不接受数据\nwrite failed: the controller does not accept the data")),
                 qPrintable(rig.backEnd.wrFileProcessPcnt()));
        QCOMPARE(rig.backEnd.cmdQueue(), QList<unsigned>());
    }

    // A controller that stops in the middle of the transfer: one falls silent at the last block (its
    // acknowledgement never comes), one cancels at block 10 of 20. The write ends by itself, and the writing
    // dialog's text says that it failed and why, not only how far it got. The percentage counts the blocks the
    // controller acknowledged, so it never showed 100 % for the silent one, nor 50 % for the one that cancelled
    // the tenth block.
    void receiverThatStopsEndsTheWriteWithItsReason_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QString>("stopBy");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("neverShown");  // the percentage of the block that was never acknowledged
        QTest::newRow("silent at the last block")
            << 100 << "silence" << "StatusError...95%\n写入失败: 控制器无应答\nwrite failed: no answer from the controller"
            << "...100%";
        QTest::newRow("cancel at 50 %")
            << 50 << "cancel" << "StatusAbort...45%\n写入失败: 控制器取消了写入\nwrite failed: cancelled by the controller"
            << "...50%";
    }
    void receiverThatStopsEndsTheWriteWithItsReason()
    {
        QFETCH(int, stopAt);
        QFETCH(QString, stopBy);
        QFETCH(QString, text);
        QFETCH(QString, neverShown);
        Rig rig;
        const QString problem = rig.start({QStringLiteral("--receiver"), QStringLiteral("stops"),
                                           QStringLiteral("--stop-at"), QString::number(stopAt),
                                           QStringLiteral("--stop-by"), stopBy});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), testImage(20 * 1024));
        QVERIFY(!imagePath.isEmpty());
        QStringList shown;
        QObject::connect(&rig.backEnd, &BackEnd::wrFileProcessPcntSig, &rig.backEnd,
                         [&] { shown.append(rig.backEnd.wrFileProcessPcnt()); });
        QSignalSpy ended(&rig.backEnd, &BackEnd::writeFileEnded);
        QVERIFY(rig.writeUntilTransferBegins(imagePath));

        // The silent one leaves the sender to its waiting: 3000 steps, run with short waits.
        QVERIFY(rig.shortTicksWhileTransferring(5000) < 5000);
        QCOMPARE(rig.backEnd.state(), BackEndState::Abort);
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), text);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toBool(), true);
        const QString last = text.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(shown.contains(QStringLiteral("StatusTransmit...") + last.section(QStringLiteral("..."), 1)),
                 qPrintable(shown.join(QLatin1Char('|'))));
        for (const QString &line : std::as_const(shown))
            QVERIFY2(!line.contains(neverShown), qPrintable(line));
        for (int i = 0; i < 20 && rig.backEnd.state() != BackEndState::Idle; ++i)
            rig.quickTick();
        QCOMPARE(rig.backEnd.state(), BackEndState::Idle);
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), text);
        const PeerLog log = readPeerLog(rig.log());
        QVERIFY(log.events.contains(stopBy == QLatin1String("cancel") ? QStringLiteral("packet 10 cancel")
                                                                      : QStringLiteral("packet 20 silent")));
    }

    // A bootloader that answers one packet only after the configurator has repeated it (a long flash write or
    // erase), then refuses a later block once. It answers both copies, in order: each answer is taken for the
    // copy it answers, so the refused block goes again and the image arrives whole. The repeat comes after 500
    // ticks, run with short waits.
    void lateBootloaderGetsTheImageWhole_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("lateAnswer");  // as the peer logs it
        QTest::newRow("block 3 late, block 5 refused")
            << QStringList{QStringLiteral("--late-block"), QStringLiteral("3"), QStringLiteral("--refuse-block"),
                           QStringLiteral("5")}
            << "packet 3 ack late";
        QTest::newRow("the C after block 0 late, block 2 refused")
            << QStringList{QStringLiteral("--late-c"), QStringLiteral("--refuse-block"), QStringLiteral("2")}
            << "C late";
    }
    void lateBootloaderGetsTheImageWhole()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, lateAnswer);
        Rig rig;
        const QString problem = rig.start(QStringList{QStringLiteral("--receiver"), QStringLiteral("honest")} + options);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QByteArray image = testImage(12 * 1024 + 300);
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), image);
        QVERIFY(!imagePath.isEmpty());
        QVERIFY(rig.writeUntilTransferBegins(imagePath));

        const QString received = rig.rbDir() + QStringLiteral("/firmware.bin");
        rig.shortTicksUntilWritten(received, image);
        const PeerLog log = readPeerLog(rig.log());
        QVERIFY2(log.events.contains(lateAnswer), qPrintable(log.events.join(QLatin1Char('|'))));
        QVERIFY2(log.events.contains(QStringLiteral("packet %1 nak").arg(options.last())),
                 qPrintable(log.events.join(QLatin1Char('|'))));
        QVERIFY2(readFile(received) == image, qPrintable(log.events.join(QLatin1Char('|'))));
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"));
        QVERIFY(!rig.backEnd.wrFileProcessPcnt().contains(QStringLiteral("写入失败")));
    }

    // Bootloaders that never hear one copy: a block lost on the line at one that answers a repeated block
    // with NAK, and the repeat of a late last block lost at one that refuses the first end of transmission.
    // Each answers the copies it heard, in order; the image arrives whole and the write finishes.
    void bootloaderMissingACopyGetsTheImageWhole_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("events");  // as the peer logs them, in this order
        QTest::newRow("block 3 lost, NAK for a repeat")
            << QStringList{QStringLiteral("--lose"), QStringLiteral("3:0"), QStringLiteral("--nak-repeats")}
            << QStringList{QStringLiteral("packet 3 lost"), QStringLiteral("packet 3 ack"),
                           QStringLiteral("packet 4 ack"), QStringLiteral("eot nak"), QStringLiteral("eot ack C"),
                           QStringLiteral("packet 0 ack"), QStringLiteral("done")};
        QTest::newRow("the last block late, its repeat lost")
            << QStringList{QStringLiteral("--late-block"), QStringLiteral("13"), QStringLiteral("--lose"),
                           QStringLiteral("13:1")}
            << QStringList{QStringLiteral("packet 13 lost"), QStringLiteral("packet 13 ack late"),
                           QStringLiteral("eot nak"), QStringLiteral("eot ack C"), QStringLiteral("packet 0 ack"),
                           QStringLiteral("done")};
    }
    void bootloaderMissingACopyGetsTheImageWhole()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, events);
        Rig rig;
        const QString problem = rig.start(QStringList{QStringLiteral("--receiver"), QStringLiteral("honest")} + options);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QByteArray image = testImage(12 * 1024 + 300);  // blocks 1 to 13
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), image);
        QVERIFY(!imagePath.isEmpty());
        QVERIFY(rig.writeUntilTransferBegins(imagePath));

        const QString received = rig.rbDir() + QStringLiteral("/firmware.bin");
        rig.shortTicksUntilWritten(received, image);
        const PeerLog log = readPeerLog(rig.log());
        const QString all = log.events.join(QLatin1Char('|'));
        qsizetype at = 0;
        for (const QString &event : events) {
            at = log.events.indexOf(event, at);
            QVERIFY2(at >= 0, qPrintable(event + QStringLiteral(" missing in ") + all));
        }
        // A refused data block is one out of order, unless the bootloader refuses repeats.
        if (!options.contains(QStringLiteral("--nak-repeats")))
            QVERIFY2(log.events.filter(QRegularExpression(QStringLiteral("^packet \\d+ nak$"))).isEmpty(), qPrintable(all));
        QVERIFY2(readFile(received) == image, qPrintable(all));
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"));
    }

    // The cable is pulled while rb takes the image: the link closes, the window is told ("通讯中断"), and the
    // writing dialog's text says the write failed with the link.
    void linkLostDuringTheTransferEndsTheWrite()
    {
        Rig rig;
        const QString problem = rig.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), testImage(200000));
        QVERIFY(!imagePath.isEmpty());
        QSignalSpy disconnected(&rig.backEnd, &BackEnd::portDisconnected);
        QSignalSpy ended(&rig.backEnd, &BackEnd::writeFileEnded);
        QStringList order;
        QObject::connect(&rig.backEnd, &BackEnd::writeFileEnded, &rig.backEnd, [&order] { order << "ended"; });
        QObject::connect(&rig.backEnd, &BackEnd::portDisconnected, &rig.backEnd, [&order] { order << "disconnected"; });
        rig.atPercent(30, [&rig] { rig.line.cable.kill(); });
        rig.backEnd.writeFile(imagePath);
        rig.backEnd.writeFileConfirmed1();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && rig.backEnd.portStatus())
            rig.tick();
        QVERIFY(!rig.backEnd.portStatus());
        QCOMPARE(disconnected.count(), 1);
        const QString percent = QString::number(rig.backEnd.firmware().progressPercent());
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(),
                 QStringLiteral("StatusError...") + percent + QStringLiteral("%\n写入失败: 通讯中断\nwrite failed: link lost"));
        // The write's end comes first and tells the loss itself, so the window can show the one failure once.
        QCOMPARE(order, (QStringList{QStringLiteral("ended"), QStringLiteral("disconnected")}));
        QVERIFY(ended.at(0).at(0).toBool());
        QVERIFY(rig.backEnd.wrFileLinkLost());
    }

    // The image is overwritten in place, with other bytes, while rb takes it: rb gets the image as it was when
    // the write was asked for, whole, and the write ends as finished.
    void imageChangedDuringTheWriteArrivesAsOneVersion()
    {
        Rig rig;
        const QString problem = rig.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QByteArray image = testImage(100000);
        const QString imagePath = rig.writeImage(QStringLiteral("firmware.bin"), image);
        QVERIFY(!imagePath.isEmpty());
        QString rewritten;
        rig.atPercent(30, [&] { rewritten = rig.writeImage(QStringLiteral("firmware.bin"), testImage(100000, 9)); });
        rig.backEnd.writeFile(imagePath);
        rig.backEnd.writeFileConfirmed1();
        QElapsedTimer clock;
        clock.start();

        // Until the end shows (rb answers the end of the file after a pause of its own).
        const QString received = rig.dir.filePath(QStringLiteral("rb/firmware.bin"));
        while (clock.elapsed() < 60000 && !rig.backEnd.wrFileProcessPcnt().contains(QLatin1Char('\n')))
            rig.tick();
        QCOMPARE(rewritten, imagePath);
        QCOMPARE(readFile(imagePath), testImage(100000, 9));
        QVERIFY2(readFile(received) == image, qPrintable(rig.line.peer.output()));
        QCOMPARE(rig.backEnd.wrFileProcessPcnt(), QStringLiteral("StatusFinish...100%\n写入完成\nwrite finished"));
    }

    // An image that cannot be what the controller should get is refused with its reason before the controller
    // is touched: no confirmation is asked, a confirmation given all the same starts nothing, and not a byte
    // reaches the line. A genuine image of exactly the bound is taken.
    void imageIsCheckedBeforeAnyContact_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");  // empty: taken
        QTest::newRow("empty") << "empty" << "固件文件为空, 未写入\nthe firmware image is empty, nothing written";
        QTest::newRow("unreadable") << "denied"
                                    << "固件文件无法读取, 未写入\nthe firmware image cannot be read, nothing written";
        QTest::newRow("one byte past 16 MiB")
            << "large" << "固件文件超过16 MiB, 未写入\nthe firmware image is larger than 16 MiB, nothing written";
        const QString notRegular = QStringLiteral("固件文件不是普通文件, 未写入\nthe firmware image is not a regular file, nothing written");
        QTest::newRow("a FIFO") << "fifo" << notRegular;
        QTest::newRow("a device") << "device" << notRegular;
        QTest::newRow("exactly 16 MiB") << "bound" << "";
    }
    void imageIsCheckedBeforeAnyContact()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Rig rig;
        const QString problem = rig.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QString path;
        if (kind == QLatin1String("empty") || kind == QLatin1String("bound")) {
            path = rig.writeImage(QStringLiteral("firmware.bin"),
                                  kind == QLatin1String("bound") ? testImage(kImageBound) : QByteArray());
        } else {
            QVERIFY(QDir().mkpath(rig.dir.filePath(QStringLiteral("image"))));
            path = UnreadableFile::make(kind, rig.dir.filePath(QStringLiteral("image/firmware.bin")),
                                        kind == QLatin1String("large") ? kImageBound : 4096);
        }
        QVERIFY(!path.isEmpty());
        // The path stays open to an unprivileged reader, who is stopped only by the file itself.
        for (const QString &folder : {rig.dir.path(), rig.dir.filePath(QStringLiteral("image"))})
            QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeOther));
        QSignalSpy confirm(&rig.backEnd, &BackEnd::confirmWriteFileSig);
        QSignalSpy warning(&rig.backEnd, &BackEnd::warningMessage);
        {
            const UnprivilegedFiles asUser;
            rig.backEnd.writeFile(QUrl::fromLocalFile(path).toString());
        }
        if (message.isEmpty()) {
            QCOMPARE(confirm.count(), 1);
            QCOMPARE(warning.count(), 0);
            return;
        }
        QCOMPARE(confirm.count(), 0);
        QCOMPARE(warning.count(), 1);
        QCOMPARE(warning.at(0).at(0).toString(), message);

        rig.backEnd.writeFileConfirmed1();
        rig.backEnd.writeFileConfirmed2();
        for (int i = 0; i < 150; ++i)
            rig.quickTick();
        QCOMPARE(rig.backEnd.state(), BackEndState::Idle);
        QCOMPARE(rig.backEnd.debugInfoA(), QStringLiteral("0"));  // bytes the link was given
        QThread::msleep(100);
        QCOMPARE(readPeerLog(rig.log()).received, QByteArray());
    }
};

QTEST_GUILESS_MAIN(FirmwareWriteIntegrationTest)
#include "FirmwareWriteIntegrationTest.moc"
