// BackEnd's adapter slots with the stand-in drivers in place of the vendors' libraries: what opens, what a
// second press closes, re-linking, frames through the link object, cleanup at the end; and an identity
// read and a parameter block read end to end through each adapter to the libmodbus controller.
#include "BackEnd.h"
#include "DriverStandin.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "PeerProcess.h"
#include "PtyPair.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

constexpr int kTickMs = 16;
constexpr int kMaxTicks = 250;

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

private slots:
    void init()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
    }

    void cleanup()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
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
        PtyPair cable;
        QVERIFY2(cable.start(), qPrintable(cable.errorText()));
        PeerProcess controller;
        const QString controllerLog = dir.filePath(QStringLiteral("controller.log"));
        QVERIFY2(controller.start(PeerProcess::modbusControllerPath(),
                                  {QStringLiteral("--port"), cable.pathB(), QStringLiteral("--type"),
                                   QStringLiteral("TW-MCU48"), QStringLiteral("--log"), controllerLog,
                                   QStringLiteral("--max-seconds"), QStringLiteral("25")}),
                 qPrintable(controller.output()));
        DriverStandin driver;
        // The stand-in passes 0x602 data bytes to the controller's line and its answers back as 0x6D2.
        driver.setScript({QStringLiteral("bridge ") + cable.pathA()});

        BackEnd backEnd;
        useStandins(backEnd);
        openAdapter(backEnd, kind);
        QVERIFY(backEnd.portStatus());

        backEnd.getDevInfo();
        bool left = false;
        for (int i = 0; i < kMaxTicks; ++i) {
            QThread::msleep(kTickMs);
            backEnd.timerUpdate();
            left = left || backEnd.state() != BackEndState::Idle;
            if (left && backEnd.state() == BackEndState::Idle)
                break;
        }
        QCOMPARE(backEnd.softVer(), QStringLiteral("SW:1.0.2.3"));
        QCOMPARE(backEnd.hwVer(), QStringLiteral("HW:2.A.0.1"));
        QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));  // 32 reply bytes: five 0x6D2 frames

        // A parameter block: function 3, 24 registers from address 24 (parameters 12 to 23), as the
        // parameter read asks for them; the 53-byte reply arrives in seven frames.
        Com2Can &link = backEnd.link();
        link.modbus.setAddress(24, 1);
        link.modbus.setFunction(3);
        link.modbus.setCount(24);
        link.modbus.pack();
        link.replyLen = 0;
        link.transmit(link.modbus.frame(), int(link.modbus.frameLength()));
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

        const QString log = QString::fromLatin1([&] {
            QFile file(controllerLog);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        QVERIFY2(log.contains(QStringLiteral("fn=3 addr=0x0018 count=24 reply=yes")), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(AdapterLinkTest)
#include "AdapterLinkTest.moc"
