// End-to-end runs of the serial links against real peers: socat pty pairs stand in for the cables, a
// libmodbus server plays the controller, and a Python bridge plays the serial CAN box (framed CAN mode with
// 0x602/0x6D2 messages, or transparent mode). The ticks are driven by hand; between ticks the test waits
// 16 ms on the serial port itself (never on the event loop), so bytes really travel while no timer of the
// object under test fires behind the test's back.
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "ControllerFiles.h"
#include "DebugLines.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "PtyPeer.h"
#include "SerialPump.h"
#include "SerialTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kMaxTicks = 250;  // an identity read takes 10 idle ticks and at most 3 x 30 reply ticks

// The wire words of the box's mode commands and of the controller's identity texts, restated here.
const QString kSoftVer = QStringLiteral("SW:1.0.2.3");
const QString kHwVer = QStringLiteral("HW:2.A.0.1");
const QString kType = QStringLiteral("TW-MCU48");  // "U" is 0x55: it travels escaped in box frames

QStringList linesStartingWith(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out.append(line);
    return out;
}

// Ticks until the machine is back in idle with the identity read done (or the bound is hit).
void runIdentityRead(BackEnd &backEnd)
{
    backEnd.getDevInfo();
    ticksUntilIdleAgain(backEnd, kMaxTicks, [&backEnd] { serialTick(backEnd); });
}

// The cables and peers of one run. Kind 4: BackEnd - pty - controller. Kinds 1, 2, 5: BackEnd - pty - box
// bridge - pty - controller.
struct Rig
{
    QTemporaryDir dir;
    PtyPair cable;         // BackEnd to the box
    PtyPeer controller;    // on BackEnd's own cable (kind 4) or on the box's
    PeerProcess bridge;
    int kind = LinkNone;

    QString configuratorPort() const { return kind == LinkPort2 ? controller.configuratorEnd() : cable.pathA(); }

    QString controllerLog() const { return dir.filePath(QStringLiteral("controller.log")); }
    QString bridgeLog() const { return dir.filePath(QStringLiteral("bridge.log")); }
    QString bridgeControl() const { return dir.filePath(QStringLiteral("bridge.ctl")); }

    // Returns an empty text when all is up, else what went wrong.
    QString start(int rigKind, bool split, const QStringList &controllerArgs)
    {
        kind = rigKind;
        const QString problem = controller.startController(QStringList{QStringLiteral("--type"), kType,
                                                                       QStringLiteral("--log"), controllerLog(),
                                                                       QStringLiteral("--max-seconds"),
                                                                       QStringLiteral("25")}
                                                           + controllerArgs);
        if (!problem.isEmpty())
            return problem;
        if (kind == LinkPort2)
            return {};
        if (!cable.start())
            return cable.errorText();
        QStringList bridgeArgs{PeerProcess::boxBridgePath(),
                               QStringLiteral("--box"), cable.pathB(),
                               QStringLiteral("--controller"), controller.configuratorEnd(),
                               QStringLiteral("--mode"),
                               kind == LinkPort1 ? QStringLiteral("transparent") : QStringLiteral("framed"),
                               QStringLiteral("--log"), bridgeLog(),
                               QStringLiteral("--control"), bridgeControl(),
                               QStringLiteral("--max-seconds"), QStringLiteral("25")};
        if (split)
            bridgeArgs << QStringLiteral("--split");
        if (!bridge.start(PeerProcess::pythonPath(), bridgeArgs))
            return QStringLiteral("bridge: ") + bridge.output();
        return {};
    }

    void sendToBridge(const QByteArray &line)
    {
        QFile control(bridgeControl());
        if (control.open(QIODevice::Append))
            control.write(line + '\n');
    }
};

} // namespace

class SerialIntegrationTest : public QObject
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
        nodeAddr = '1';
        linkKind = LinkNone;
    }

    void identityIsReadOverTheLink_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("controllerArgs");
        QTest::addColumn<QString>("modeLine");  // what the box must see before any request ("" = none)
        QTest::addColumn<QString>("expSw");
        QTest::addColumn<QString>("expHw");
        QTest::addColumn<QString>("expType");
        QTest::addColumn<QString>("reads");  // the fields read, in order: S, H, T

        const QStringList none;
        QTest::newRow("plain serial") << int(LinkPort2) << false << "1" << none << "" << kSoftVer << kHwVer << kType
                                      << "SHT";
        QTest::newRow("framed box with mode command")
            << int(LinkPort) << false << "1" << none << "mode framed" << kSoftVer << kHwVer << kType << "SHT";
        QTest::newRow("framed box, replies cut at awkward places")
            << int(LinkPort) << true << "1" << none << "mode framed" << kSoftVer << kHwVer << kType << "SHT";
        QTest::newRow("other make's framed box, no mode command")
            << int(LinkPort3) << true << "1" << none << "" << kSoftVer << kHwVer << kType << "SHT";
        QTest::newRow("transparent box")
            << int(LinkPort1) << false << "1" << none << "mode transparent" << kSoftVer << kHwVer << kType << "SHT";
        QTest::newRow("transparent box, replies in pieces")
            << int(LinkPort1) << true << "1" << none << "mode transparent" << kSoftVer << kHwVer << kType << "SHT";
        QTest::newRow("node A reaches station 17")
            << int(LinkPort2) << false << "A" << QStringList{"--slave", "17"} << "" << kSoftVer << kHwVer << kType
            << "SHT";
        QTest::newRow("station 17 ignores node 1")
            << int(LinkPort2) << false << "1" << QStringList{"--slave", "17"} << ""
            << "SWver" << "HWver" << "TYPE" << "";
        // The identity states do not repeat an unanswered request: it keeps its placeholder and the machine
        // moves on to the next. The hardware version's answer would read like the software version's, still
        // owed: the type is read first, and its answer settles the software version's read. The hardware
        // version, asked then, is the request not answered; the type, asked again, is answered.
        QTest::newRow("every second request answered")
            << int(LinkPort) << false << "1" << QStringList{"--every-second"} << "mode framed"
            << "SWver" << "HWver" << kType << "STHT";
    }

    void identityIsReadOverTheLink()
    {
        QFETCH(int, kind);
        QFETCH(bool, split);
        QFETCH(QString, node);
        QFETCH(QStringList, controllerArgs);
        QFETCH(QString, modeLine);
        QFETCH(QString, expSw);
        QFETCH(QString, expHw);
        QFETCH(QString, expType);
        QFETCH(QString, reads);

        Rig rig;
        const QString problem = rig.start(kind, split, controllerArgs);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        BackEnd backEnd;
        backEnd.setNodeAddr(node);
        QVERIFY(openSerialLink(backEnd, kind, rig.configuratorPort()));
        QCOMPARE(linkKind, kind);

        QSignalSpy softSpy(&backEnd, &BackEnd::softVerSig);
        QSignalSpy hwSpy(&backEnd, &BackEnd::hwVerSig);
        QSignalSpy typeSpy(&backEnd, &BackEnd::typeSig);
        runIdentityRead(backEnd);

        QCOMPARE(backEnd.softVer(), expSw);
        QCOMPARE(backEnd.hwVer(), expHw);
        QCOMPARE(backEnd.type(), expType);
        // getDevInfo signals the placeholders once; each answered read signals once more.
        QCOMPARE(softSpy.count(), expSw == QLatin1String("SWver") ? 1 : 2);
        QCOMPARE(hwSpy.count(), expHw == QLatin1String("HWver") ? 1 : 2);
        QCOMPARE(typeSpy.count(), expType == QLatin1String("TYPE") ? 1 : 1 + int(reads.count(QLatin1Char('T'))));

        // The controller saw the reads in order, for the station the node address names.
        const QStringList controllerLines = ControllerFiles::lines(rig.controllerLog());
        const QStringList requests = linesStartingWith(controllerLines, QStringLiteral("req "));
        const int station = stationOf(node.at(0).toLatin1());
        if (!controllerArgs.contains(QStringLiteral("--slave")) || node == QLatin1String("A")) {
            QCOMPARE(requests.size(), reads.size());
            for (int i = 0; i < reads.size(); ++i) {
                const QString read = reads.at(i) == QLatin1Char('S')   ? QStringLiteral("addr=0xFFEE count=2")
                                     : reads.at(i) == QLatin1Char('H') ? QStringLiteral("addr=0xFFED count=2")
                                                                       : QStringLiteral("addr=0xFFEC count=16");
                QVERIFY2(requests[i].contains(QStringLiteral("slave=%1 fn=3 %2").arg(station).arg(read)),
                         qPrintable(requests[i]));
            }
        } else {
            QVERIFY2(requests.isEmpty(), qPrintable(controllerLines.join('\n')));
            QCOMPARE(linesStartingWith(controllerLines, QStringLiteral("other slave=%1").arg(station)).isEmpty(),
                     false);
        }

        if (kind == LinkPort2)
            return;
        // The box: the mode command, if any, comes before the first request; no other mode command follows.
        const QStringList boxLines = ControllerFiles::lines(rig.bridgeLog());
        const QStringList events = boxLines.mid(1);  // after "ready"
        QVERIFY2(!events.isEmpty(), qPrintable(rig.bridge.output()));
        const QStringList modeLines = linesStartingWith(events, QStringLiteral("mode"));
        if (modeLine.isEmpty()) {
            QVERIFY2(modeLines.isEmpty(), qPrintable(boxLines.join('\n')));
        } else {
            QCOMPARE(events.first(), modeLine);
            QCOMPARE(modeLines, QStringList{modeLine});
        }
        const QStringList forwarded = linesStartingWith(events, QStringLiteral("to-controller "));
        QVERIFY(!forwarded.isEmpty());
        // The first request is the software-version read, byte for byte (CRC worked out by hand).
        const QString firstRequest = station == 1 ? QStringLiteral("0103ffee0002942a") : QString();
        if (!firstRequest.isEmpty()) {
            QString joined;
            for (const QString &line : forwarded)
                joined += line.mid(14);
            QVERIFY2(joined.startsWith(firstRequest), qPrintable(joined));
        }
    }

    void statusMessageFromTheBoxSetsTheCodes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("framed box") << int(LinkPort);
        QTest::newRow("other make's framed box") << int(LinkPort3);
    }

    void statusMessageFromTheBoxSetsTheCodes()
    {
        QFETCH(int, kind);
        Rig rig;
        const QString problem = rig.start(kind, true, {});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        BackEnd backEnd;
        QVERIFY(openSerialLink(backEnd, kind, rig.configuratorPort()));
        QSignalSpy stateSpy(&backEnd, &BackEnd::stateCodeSig);
        QSignalSpy warnSpy(&backEnd, &BackEnd::warnCodeSig);
        QSignalSpy errSpy(&backEnd, &BackEnd::errCodeSig);
        for (int i = 0; i < 3; ++i)
            serialTick(backEnd);

        // An extended 0x87 is a different message: it changes no code. The standard one carries state in
        // byte 1, error in byte 2 and warning in byte 3.
        rig.sendToBridge("can 87 00010203 ext");
        rig.sendToBridge("can 87 00050709");
        for (int i = 0; i < 120 && stateSpy.isEmpty(); ++i)
            serialTick(backEnd);
        for (int i = 0; i < 5; ++i)
            serialTick(backEnd);

        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(warnSpy.count(), 1);
        QCOMPARE(errSpy.count(), 1);
        QCOMPARE(backEnd.stateCode(), QStringLiteral("5"));
        QCOMPARE(backEnd.errCode(), QStringLiteral("7"));
        QCOMPARE(backEnd.warnCode(), QStringLiteral("9"));
    }

    void pulledCableClosesTheLinkAtTheNextTick()
    {
        Rig rig;
        const QString problem = rig.start(LinkPort2, false, {});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        BackEnd backEnd;
        QVERIFY(openSerialLink(backEnd, LinkPort2, rig.configuratorPort()));
        runIdentityRead(backEnd);
        QCOMPARE(backEnd.type(), kType);

        QStringList order;
        connect(&backEnd, &BackEnd::portStatusChanged, this, [&] { order << QStringLiteral("portStatusChanged"); });
        connect(&backEnd, &BackEnd::portDisconnected, this, [&] { order << QStringLiteral("portDisconnected"); });

        rig.controller.cable.kill();
        QSerialPort &port = backEnd.link().serialPort;
        for (int i = 0; i < 100 && port.error() == QSerialPort::NoError; ++i)
            pumpSerial(port);
        QVERIFY2(port.error() != QSerialPort::NoError, "the hang-up never reached the serial port");
        QVERIFY(order.isEmpty());  // nothing happens until the tick looks

        backEnd.timerUpdate();
        QCOMPARE(order, (QStringList{QStringLiteral("portStatusChanged"), QStringLiteral("portDisconnected")}));
        QVERIFY(!backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(!port.isOpen());
        QVERIFY(backEnd.debugDevice().isEmpty());
        // The controller behind the cable is gone with it: its texts go back to the placeholders.
        QCOMPARE(backEnd.softVer(), QStringLiteral("SWver"));
        QCOMPARE(backEnd.hwVer(), QStringLiteral("HWver"));
        QCOMPARE(backEnd.type(), QStringLiteral("TYPE"));

        // Later ticks find nothing more to close.
        backEnd.timerUpdate();
        QCOMPARE(order.size(), 2);
    }

    // A box that sends far more than any box does (frames as fast as the pseudo-terminal takes them, for three
    // seconds): each tick takes what it can, the port holds a bounded amount, no frame is lost (the sender
    // waits) and the link stays open. When the cable is then pulled with the flood's bytes still waiting, the
    // close is told and logged with its cause, as every close the user did not ask for.
    void receiveFloodOnAFramedLinkStaysBoundedAndItsEndIsTold()
    {
        QTemporaryDir dir;  // for the CAN log of some hundred thousand frames
        QVERIFY(dir.isValid());
        const QString home = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(home); });

        PtyPair cable;
        QVERIFY2(cable.start(), qPrintable(cable.errorText()));
        BackEnd backEnd;
        QVERIFY(openSerialLink(backEnd, LinkPort3, cable.pathA()));
        QSignalSpy disconnected(&backEnd, &BackEnd::portDisconnected);
        // The flood counts its frames in their first four data bytes.
        quint32 frames = 0;
        quint32 gaps = 0;
        connect(&backEnd.link(), &Com2Can::canMsgRcved, this, [&] {
            const CanMsg &msg = backEnd.link().currentMsg();
            if (msg.id != 0x123)
                return;
            quint32 counter = 0;
            std::memcpy(&counter, msg.data, sizeof counter);
            gaps += counter != frames;
            frames = counter + 1;
        });
        PeerProcess flood;
        QVERIFY2(flood.start(PeerProcess::pythonPath(),
                             {PeerProcess::serialFloodPath(), cable.pathB(), QStringLiteral("--seconds"),
                              QStringLiteral("3")}),
                 qPrintable(flood.output()));
        QSerialPort &port = backEnd.link().serialPort;
        qint64 mostWaiting = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            serialTick(backEnd);
            mostWaiting = std::max(mostWaiting, port.bytesAvailable());
        }
        QVERIFY(backEnd.portStatus());
        QCOMPARE(disconnected.count(), 0);
        QVERIFY2(mostWaiting <= SerialTransport::kReadBufferBytes, qPrintable(QString::number(mostWaiting)));
        QVERIFY2(frames >= 10000, qPrintable(QString::number(frames)));  // a busy bus sends some thousands a second
        QCOMPARE(gaps, 0u);

        const DebugLines debug;
        cable.kill();
        for (int i = 0; i < 100 && port.error() == QSerialPort::NoError; ++i)
            pumpSerial(port);
        QVERIFY2(port.error() != QSerialPort::NoError, "the hang-up never reached the serial port");
        backEnd.timerUpdate();
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!backEnd.portStatus());
        const QStringList closed = debug.startingWith(QStringLiteral("Port Err, Closed Auto, Err:"));
        QCOMPARE(closed.size(), 1);
        QVERIFY2(closed.first().contains(QStringLiteral("Error")), qPrintable(closed.first()));  // the cause
    }
};

QTEST_GUILESS_MAIN(SerialIntegrationTest)
#include "SerialIntegrationTest.moc"
