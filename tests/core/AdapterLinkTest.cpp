// BackEnd's adapter slots with the stand-in drivers in place of the vendors' libraries: what opens, what a
// second press closes, re-linking, frames through the link object, cleanup at the end; an identity read, a
// parameter block read and a full parameter read end to end through each adapter to the libmodbus
// controller; an adapter pulled while the link is open (closed as a pulled serial port is, opened again once
// the driver answers), errors that pass by themselves, and refused frames retried tick by tick.
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "ControllerFiles.h"
#include "DebugLines.h"
#include "DriverStandin.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "ParaLists.h"
#include "PtyPeer.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

namespace {

constexpr int kTickMs = 16;
constexpr int kMaxTicks = 250;
constexpr int kParaReadMaxTicks = 1200;

void useStandins(BackEnd &backEnd)
{
    backEnd.link().pcan().setLibraryName(DriverStandin::path(DriverStandin::Library::Pcan));
    backEnd.link().controlCan().setLibraryName(DriverStandin::path(DriverStandin::Library::ControlCan));
}

// Opens kind 6 (device type 4) or kind 7 (channel 1) at 250 kbit/s.
void openAdapter(BackEnd &backEnd, int kind)
{
    if (kind == LinkZlgCan)
        backEnd.openZLGcan(3, 250000);
    else
        backEnd.openPcan(250000, 0);
}

// The driver call that closes what kind opened above.
QStringList closeCalls(int kind)
{
    if (kind == LinkZlgCan)
        return {QStringLiteral("VCI_ResetCAN 4 0 0 -> 1"), QStringLiteral("VCI_CloseDevice 4 0 -> 1")};
    return {QStringLiteral("CAN_Uninitialize 0x51 -> 0x0")};
}

// The controller on the far end of a pty pair, and the stand-in driver bridging 0x602 data bytes to its line
// and its answers back as 0x6D2 frames. Empty on success, else what went wrong.
QString startBridgedController(PtyPeer &line, DriverStandin &driver, const QStringList &options)
{
    const QString problem = line.startController(options);
    if (problem.isEmpty())
        driver.setScript({QStringLiteral("bridge ") + line.configuratorEnd()});
    return problem;
}

// The libmodbus controller (type "TW-MCU48") behind the stand-in's bridge, and the back end's adapter of the
// kind open in front of it. Empty on success, else what went wrong.
QString openOnController(BackEnd &backEnd, PtyPeer &controller, DriverStandin &driver, int kind)
{
    const QString problem =
        startBridgedController(controller, driver, {"--type", "TW-MCU48", "--max-seconds", "40"});
    if (!problem.isEmpty())
        return problem;
    useStandins(backEnd);
    openAdapter(backEnd, kind);
    return backEnd.portStatus() ? QString() : QStringLiteral("the adapter link did not open");
}

// Real 16 ms ticks until the machine has left idle and come back.
bool runToIdle(BackEnd &backEnd, int maxTicks)
{
    const auto tick = [&backEnd] {
        QThread::msleep(kTickMs);
        backEnd.timerUpdate();
    };
    return ticksUntilIdleAgain(backEnd, maxTicks, tick) > 0;
}

// Every frame the driver was handed to send, as "ID/flags/HEX" (flags "s" for a standard data frame), from
// the stand-ins' call lines "CAN_Write CH ID TYPE LEN HEX -> STATUS" and
// "VCI_Transmit TYPE INDEX CAN COUNT ->RESULT ID/RES/REMOTE/EXT/LEN/HEX...". Refused writes are left out.
QStringList sentFrames(const DriverStandin &driver, int kind)
{
    QStringList out;
    if (kind == LinkPcan) {
        for (const QString &call : driver.calls(QStringLiteral("CAN_Write"))) {
            const QStringList f = call.split(QLatin1Char(' '));
            if (f.size() == 8 && f.at(7) == QLatin1String("0x0"))
                out << f.at(2) + (f.at(3) == QLatin1String("0") ? "/s/" : "/t" + f.at(3) + "/") + f.at(5);
        }
        return out;
    }
    for (const QString &call : driver.calls(QStringLiteral("VCI_Transmit"))) {
        const QStringList f = call.split(QLatin1Char(' '));
        if (f.size() < 6 || f.at(5) == QLatin1String("->0"))
            continue;
        for (const QString &frame : f.mid(6)) {
            const QStringList p = frame.split(QLatin1Char('/'));
            if (p.size() == 6)
                out << p.at(0) + (p.at(2) == "0" && p.at(3) == "0" ? "/s/" : "/r" + p.at(2) + "e" + p.at(3) + "/")
                        + p.at(5);
        }
    }
    return out;
}

// The shown text of a wire value in format IQn: the value ÷ 2^n with four decimals, or the integer for n = 0.
QString shownText(qint32 wire, const QString &format)
{
    const int n = format.mid(2).toInt();
    return n == 0 ? QString::number(wire) : QString::asprintf("%.4f", std::ldexp(double(wire), -n));
}

// Parameter i in the controller's preset image: distinct, both signs, high halves other than 0 and 0xFFFF.
qint32 presetValue(int i)
{
    return qint32(quint32(i + 1) * 0x9E3779B1u);
}

QStringList withoutReads(const QStringList &calls)
{
    QStringList out;
    for (const QString &call : calls)
        if (!call.startsWith(QLatin1String("CAN_Read")) && !call.startsWith(QLatin1String("VCI_Receive")))
            out.append(call);
    return out;
}

} // namespace

class AdapterLinkTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_template;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The template workbook with the name of user parameter 7 (row 9) in red: that row is not shown.
        m_template = m_dir.filePath(QStringLiteral("template.xlsx"));
        const QString problem = WorkbookFixtures::make({{m_template, {"--font", "A9=FFFF0000"}}});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
        ParaLists::reset();
    }

    void cleanup()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
        ParaLists::reset();
    }

    void adapterSlotOpensItsLink_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("device");
        QTest::newRow("ControlCAN") << int(LinkZlgCan) << "泓岳CAN盒";
        QTest::newRow("PCAN") << int(LinkPcan) << "PCAN-USB";
    }

    void adapterSlotOpensItsLink()
    {
        QFETCH(int, kind);
        QFETCH(QString, device);
        DriverStandin driver;
        BackEnd backEnd;
        useStandins(backEnd);
        QSignalSpy changed(&backEnd, &BackEnd::portStatusChanged);
        QSignalSpy typeSpy(&backEnd, &BackEnd::typeSig);
        openAdapter(backEnd, kind);
        QVERIFY(backEnd.portStatus());
        QCOMPARE(linkKind, kind);
        QCOMPARE(backEnd.debugDevice(), device);
        QCOMPARE(backEnd.ymodemBlockSize(), 1024);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(typeSpy.count(), 1);  // identity placeholders reset
        QCOMPARE(backEnd.state(), BackEndState::Idle);
    }

    void secondPressClosesWhatIsOpenNotWhatThePageShows()
    {
        DriverStandin driver;
        BackEnd backEnd;
        useStandins(backEnd);
        backEnd.openPcan(500000, 1);
        QVERIFY(backEnd.portStatus());
        driver.clearCalls();
        // The channel field now shows channel 3: the close still goes to the channel that is open.
        backEnd.openPcan(125000, 2);
        QVERIFY(!backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(backEnd.debugDevice().isEmpty());
        QCOMPARE(withoutReads(driver.calls()), QStringList{"CAN_Uninitialize 0x52 -> 0x0"});

        backEnd.openZLGcan(20, 250000);
        QVERIFY(backEnd.portStatus());
        driver.clearCalls();
        backEnd.openZLGcan(3, 500000);  // another device type selected meanwhile
        QVERIFY(!backEnd.portStatus());
        QCOMPARE(withoutReads(driver.calls()),
                 (QStringList{"VCI_ResetCAN 21 0 0 -> 1", "VCI_CloseDevice 21 0 -> 1"}));
    }

    void refusedOpenLeavesTheLinkClosed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QStringList>("script");
        QTest::newRow("PCAN channel 4 (typed)") << int(LinkPcan) << 3 << QStringList();
        QTest::newRow("PCAN channel -1") << int(LinkPcan) << -1 << QStringList();
        QTest::newRow("PCAN init error") << int(LinkPcan) << 0 << QStringList{"result CAN_Initialize 0x4"};
        QTest::newRow("ControlCAN start refused") << int(LinkZlgCan) << 0 << QStringList{"result VCI_StartCAN 0"};
        QTest::newRow("ControlCAN device missing") << int(LinkZlgCan) << 0 << QStringList{"result VCI_OpenDevice 0"};
    }

    void refusedOpenLeavesTheLinkClosed()
    {
        QFETCH(int, kind);
        QFETCH(int, channel);
        QFETCH(QStringList, script);
        DriverStandin driver;
        driver.setScript(script);
        BackEnd backEnd;
        useStandins(backEnd);
        QSignalSpy changed(&backEnd, &BackEnd::portStatusChanged);
        if (kind == LinkPcan)
            backEnd.openPcan(250000, channel);
        else
            backEnd.openZLGcan(3, 250000);
        QVERIFY(!backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(backEnd.debugDevice().isEmpty());
        QCOMPARE(changed.count(), 1);
        if (channel < 0 || channel > 2)
            QVERIFY(driver.calls().isEmpty());
    }

    void reLinkClosesAndReopensTheSameAdapter_data()
    {
        adapterSlotOpensItsLink_data();
    }

    void reLinkClosesAndReopensTheSameAdapter()
    {
        QFETCH(int, kind);
        DriverStandin driver;
        BackEnd backEnd;
        useStandins(backEnd);
        openAdapter(backEnd, kind);
        const QStringList opening = withoutReads(driver.calls());
        driver.clearCalls();

        backEnd.reLink();
        QVERIFY(!backEnd.portStatus());
        QCOMPARE(linkKind, kind);  // re-linking keeps the kind
        QCOMPARE(withoutReads(driver.calls()), closeCalls(kind));
        driver.clearCalls();

        backEnd.reLink();
        QVERIFY(backEnd.portStatus());
        QCOMPARE(withoutReads(driver.calls()), opening);  // same device or channel, same rate
    }

    void framesThroughTheLinkObject_data()
    {
        adapterSlotOpensItsLink_data();
    }

    void framesThroughTheLinkObject()
    {
        QFETCH(int, kind);
        DriverStandin driver;
        BackEnd backEnd;
        useStandins(backEnd);
        openAdapter(backEnd, kind);
        driver.setScript({QStringLiteral("frame 87 0005070900000000"), QStringLiteral("frame 6D2 - remote"),
                          QStringLiteral("frame 6D2 43")});
        QSignalSpy received(&backEnd.link(), &Com2Can::canMsgRcved);
        QSignalSpy stateSpy(&backEnd, &BackEnd::stateCodeSig);
        backEnd.timerUpdate();
        // The remote frame is neither staged nor signalled; the lone "C" is the bootloader's answer.
        QCOMPARE(received.count(), 2);
        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(backEnd.stateCode(), QStringLiteral("5"));
        QVERIFY(backEnd.link().cSeen);

        const QByteArray request = QByteArray::fromHex("a0a1a2a3a4a5a6a7b0b1b2b3b4b5b6b7c0c1c2c3");
        backEnd.link().txFrameCount = 0;
        backEnd.link().txByteCount = 0;
        backEnd.link().transmit(reinterpret_cast<const unsigned char *>(request.constData()), request.size());
        QCOMPARE(backEnd.link().txFrameCount, 3u);
        QCOMPARE(backEnd.link().txByteCount, 20u);
    }

    void destructionReleasesTheOpenAdapter_data()
    {
        adapterSlotOpensItsLink_data();
    }

    void destructionReleasesTheOpenAdapter()
    {
        QFETCH(int, kind);
        DriverStandin driver;
        {
            BackEnd backEnd;
            useStandins(backEnd);
            openAdapter(backEnd, kind);
            driver.clearCalls();
        }
        QCOMPARE(withoutReads(driver.calls()), closeCalls(kind));
        linkKind = LinkNone;
    }

    void controllerAnswersOverTheAdapter_data()
    {
        adapterSlotOpensItsLink_data();
    }

    void controllerAnswersOverTheAdapter()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        PtyPeer controller;
        DriverStandin driver;
        const QString controllerLog = dir.filePath(QStringLiteral("controller.log"));
        const QString problem = startBridgedController(
            controller, driver, {"--type", "TW-MCU48", "--log", controllerLog, "--max-seconds", "25"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        BackEnd backEnd;
        useStandins(backEnd);
        openAdapter(backEnd, kind);
        QVERIFY(backEnd.portStatus());

        backEnd.getDevInfo();
        QVERIFY(runToIdle(backEnd, kMaxTicks));
        QCOMPARE(backEnd.softVer(), QStringLiteral("SW:1.0.2.3"));
        QCOMPARE(backEnd.hwVer(), QStringLiteral("HW:2.A.0.1"));
        QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));  // 32 reply bytes: five 0x6D2 frames

        // A parameter block: function 3, 24 registers from address 24 (parameters 12 to 23), as the
        // parameter read asks for them; the 53-byte reply arrives in seven frames.
        Com2Can &link = backEnd.link();
        link.replyLen = 0;
        QVERIFY(link.transmitModbus(1, 3, 24, 24));
        bool complete = false;
        for (int i = 0; i < kMaxTicks && !complete; ++i) {
            QThread::msleep(kTickMs);
            link.receive();
            complete = link.replyComplete;
        }
        QVERIFY(complete);
        QCOMPARE(int(link.replyLen), 3 + 48 + 2);
        unsigned short regs[24] = {};
        link.modbus.values(regs, 24);
        // The controller holds 1000 + i in register 2i and 0 in register 2i + 1.
        for (int k = 0; k < 24; ++k)
            QCOMPARE(int(regs[k]), (24 + k) % 2 == 0 ? 1000 + (24 + k) / 2 : 0);

        const QStringList log = ControllerFiles::lines(controllerLog);
        QVERIFY2(log.filter(QStringLiteral("fn=3 addr=0x0018 count=24 reply=yes")).size() == 1,
                 qPrintable(log.join(QLatin1Char('\n'))));
    }

    void fullParameterReadOverTheAdapter_data()
    {
        adapterSlotOpensItsLink_data();
    }

    // The parameter read of the page's button over each adapter: the 892 registers of the template's 446
    // parameters go out as 38 block requests, each one 0x602 frame through the driver, and the rows show
    // what the controller held.
    void fullParameterReadOverTheAdapter()
    {
        QFETCH(int, kind);
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_template));
        QCOMPARE(paraSectionSizes.total, 446);

        QTemporaryDir dir;
        const QString presets = dir.filePath(QStringLiteral("registers.txt"));
        const QString controllerLog = dir.filePath(QStringLiteral("controller.log"));
        QVector<qint32> parameters;
        for (int i = 0; i < 446; ++i)
            parameters << presetValue(i);
        QVERIFY(ControllerFiles::writeParameters(presets, parameters));
        PtyPeer controller;
        DriverStandin driver;
        const QString problem = startBridgedController(
            controller, driver,
            {"--registers", presets, "--log", controllerLog, "--log-frames", "--max-seconds", "60"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        BackEnd backEnd;
        useStandins(backEnd);
        openAdapter(backEnd, kind);
        QVERIFY(backEnd.portStatus());
        driver.clearCalls();
        QSignalSpy reading(&backEnd, &BackEnd::paraReading);
        QSignalSpy updated(&backEnd, &BackEnd::userParaUpdate);
        backEnd.paraRead();
        QVERIFY(runToIdle(backEnd, kParaReadMaxTicks));
        QVERIFY(!reading.isEmpty());
        QCOMPARE(reading.last().at(0).toString(), QStringLiteral("OK!"));
        QCOMPARE(updated.count(), 1);

        // Blocks of 24 registers from address 0, the last one holding the 4 that remain; none asked twice.
        const QStringList requests = ControllerFiles::lines(controllerLog, QStringLiteral("req "));
        QCOMPARE(requests.size(), 38);
        for (int k = 0; k < 38; ++k)
            QVERIFY2(requests.at(k).endsWith(
                         QStringLiteral("slave=1 fn=3 addr=0x%1 count=%2 reply=yes")
                             .arg(QString::number(24 * k, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                             .arg(k < 37 ? 24 : 4)),
                     qPrintable(requests.at(k)));
        // What the driver sent is exactly what reached the controller: one standard 0x602 data frame per
        // request, nothing else on the bus.
        QStringList expected;
        for (const QString &frame : ControllerFiles::lines(controllerLog, QStringLiteral("frame ")))
            expected << QStringLiteral("0x602/s/") + frame.mid(6);
        QCOMPARE(expected.size(), 38);
        QCOMPARE(expected.first(), QStringLiteral("0x602/s/01030000001845c0"));
        QCOMPARE(sentFrames(driver, kind), expected);

        // Every user row, hidden or not, and the table's shown rows hold the preset values in their formats.
        QCOMPARE(userParaAllRows.size(), 256);
        for (int k = 0; k < 256; ++k)
            QCOMPARE(userParaAllRows.at(k).value, shownText(presetValue(k), userParaAllRows.at(k).qFormat));
        QCOMPARE(table.rowCount(), 255);  // workbook row 9 is red
        for (int r = 0; r < table.rowCount(); ++r) {
            const int k = table.data(table.index(r, 0)).toString().toInt() - 2;
            QVERIFY(k >= 0 && k < 256 && k != 7);
            QCOMPARE(table.data(table.index(r, 2)).toString(),
                     shownText(presetValue(k), userParaAllRows.at(k).qFormat));
        }
        // The last block reached the last section.
        QCOMPARE(fctryParaAllRows.last().value, shownText(presetValue(445), fctryParaAllRows.last().qFormat));
    }

    // answer: what every driver call gives from some moment on; lost: whether that is a pulled adapter;
    // line: the failure line it leaves.
    void pulledAdapterClosesTheLinkAndOpenStartsItAgain_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("line");
        QTest::newRow("PCAN unplugged") << int(LinkPcan) << "0x1400" << true << "PCAN read err, ch: 0 status: 1400";
        QTest::newRow("PCAN channel gone from the driver")
            << int(LinkPcan) << "0x4000000" << true << "PCAN read err, ch: 0 status: 4000000";
        QTest::newRow("ControlCAN unplugged") << int(LinkZlgCan) << "-1" << true << "ControlCAN receive err: -1";
        QTest::newRow("PCAN bus-off") << int(LinkPcan) << "0x10" << false << "PCAN bus error, ch: 0 status: 10";
        QTest::newRow("PCAN bus heavy") << int(LinkPcan) << "0x28" << false << "PCAN bus error, ch: 0 status: 28";
        QTest::newRow("ControlCAN bus silent") << int(LinkZlgCan) << "0" << false << "";
    }

    void pulledAdapterClosesTheLinkAndOpenStartsItAgain()
    {
        QFETCH(int, kind);
        QFETCH(QString, answer);
        QFETCH(bool, lost);
        QFETCH(QString, line);
        PtyPeer controller;
        DriverStandin driver;
        BackEnd backEnd;
        const QString problem = openOnController(backEnd, controller, driver, kind);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        backEnd.getDevInfo();
        QVERIFY(runToIdle(backEnd, kMaxTicks));
        QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));

        QSignalSpy disconnected(&backEnd, &BackEnd::portDisconnected);
        DebugLines debug;
        driver.setEveryCallAnswers(answer);
        // Three seconds of ticks, as long as a user waits before pulling the plug again.
        int closedAfter = -1;
        for (int i = 0; i < 190 && closedAfter < 0; ++i) {
            backEnd.timerUpdate();
            if (!backEnd.portStatus())
                closedAfter = i + 1;
        }
        if (!line.isEmpty())
            QVERIFY2(debug.contains(line), qPrintable(debug.lines().join('\n')));

        if (!lost) {
            QCOMPARE(closedAfter, -1);
            QVERIFY(disconnected.isEmpty());
            QCOMPARE(linkKind, kind);
            QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));
            // The error passes, and the link it kept works.
            driver.setEveryCallAnswers(QString());
            backEnd.getDevInfo();
            QVERIFY(runToIdle(backEnd, kMaxTicks));
            QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));
            return;
        }

        // As a pulled serial adapter: closed, the dialog's signal, the old controller's texts gone.
        QVERIFY2(closedAfter > 0, "the link stayed open");
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(backEnd.debugDevice().isEmpty());
        QCOMPARE(backEnd.softVer(), QStringLiteral("SWver"));
        QCOMPARE(backEnd.hwVer(), QStringLiteral("HWver"));
        QCOMPARE(backEnd.type(), QStringLiteral("TYPE"));
        QCOMPARE(debug.startingWith(QStringLiteral("Port Err, Closed Auto, Err:")).size(), 1);
        // Every failed read of the ticks before the close is in the log, counted.
        QCOMPARE(debug.timesReported(line), closedAfter - 1);

        // "打开" while the adapter is still away fails and leaves the link closed.
        openAdapter(backEnd, kind);
        QVERIFY(!backEnd.portStatus());

        // Plugged in again: "打开" initialises the driver afresh and the controller answers.
        driver.setEveryCallAnswers(QString());
        driver.clearCalls();
        openAdapter(backEnd, kind);
        QVERIFY(backEnd.portStatus());
        QCOMPARE(driver.calls(kind == LinkPcan ? QStringLiteral("CAN_Initialize") : QStringLiteral("VCI_InitCAN")).size(),
                 1);
        backEnd.getDevInfo();
        QVERIFY(runToIdle(backEnd, kMaxTicks));
        QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));
    }

    // An adapter that keeps refusing frames: each request's frame is retried 50 times, 1 ms apart only as
    // long as a tick has room, and the identity read goes on. The driver refuses 120 writes: the first two
    // requests are dropped after their 51 tries, the third gets through on its 19th.
    void refusedPcanFramesNeverHoldATick()
    {
        PtyPeer controller;
        DriverStandin driver;
        BackEnd backEnd;
        const QString problem = openOnController(backEnd, controller, driver, LinkPcan);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        driver.setScript({QStringLiteral("bridge ") + controller.configuratorEnd(), QStringLiteral("write-fail 120")});
        driver.clearCalls();
        const auto writes = [&driver] { return int(driver.calls(QStringLiteral("CAN_Write")).size()); };
        const auto refusals = [&driver] {
            return int(driver.calls(QStringLiteral("CAN_Write")).filter(QStringLiteral(" -> 0x1")).size());
        };

        int most = 0;
        backEnd.getDevInfo();
        const auto tick = [&] {
            QThread::msleep(kTickMs);
            const int before = refusals();
            backEnd.timerUpdate();
            most = qMax(most, refusals() - before);
        };
        QVERIFY(ticksUntilIdleAgain(backEnd, kMaxTicks, tick) > 0);
        // A refused write is followed by at most a 1 ms sleep: a tick's refusals bound what it slept.
        QVERIFY2(most <= 16, qPrintable(QStringLiteral("%1 refusals within one tick").arg(most)));
        QCOMPARE(writes(), 51 + 51 + 19);
        QCOMPARE(backEnd.softVer(), QStringLiteral("SWver"));
        QCOMPARE(backEnd.hwVer(), QStringLiteral("HWver"));
        QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));
    }
};

QTEST_GUILESS_MAIN(AdapterLinkTest)
#include "AdapterLinkTest.moc"
