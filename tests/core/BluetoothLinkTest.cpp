// BackEnd on link kind 3 with the real device finder and handler and a recording GATT client in place of
// the radio: the link opens on the first tick at which the box is ready, closes with portDisconnected when
// readiness goes, re-links without a false disconnection, and carries an identity read whose replies come
// in pieces.
#include "BackEnd.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "FakeController.h"
#include "FakeGattClient.h"
#include "LinkKind.h"
#include "NodeAddress.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QBluetoothUuid kFfe0(QStringLiteral("0000ffe0-0000-1000-8000-00805f9b34fb"));
const QBluetoothUuid kFfe1(QStringLiteral("0000ffe1-0000-1000-8000-00805f9b34fb"));
const QString kEntry = QStringLiteral("KORVAN-BT_AA:BB:CC:DD:EE:01");

// The controller's replies reach the box as notifications; this one splits each reply in two, as a box
// with a small attribute size does, and both halves arrive before the next poll.
struct ControllerSink : LinkSink
{
    FakeGattClient *gatt = nullptr;
    void chunkReceived(const QByteArray &chunk) override
    {
        const int half = int(chunk.size()) / 2;
        emit gatt->characteristicChanged(kFfe1, chunk.left(half));
        emit gatt->characteristicChanged(kFfe1, chunk.mid(half));
    }
    void frameReceived(const CanMsg &) override {}
};

struct Rig
{
    FakeGattClient gatt;
    DeviceHandler handler{&gatt};
    DeviceFinder finder{&handler};
    BackEnd backEnd;
    QStringList events;

    Rig()
    {
        backEnd.link().deviceHandler = &handler;
        backEnd.link().deviceFinder = &finder;
        QBluetoothDeviceInfo info(QBluetoothAddress(QStringLiteral("AA:BB:CC:DD:EE:01")), QStringLiteral("KORVAN-BT"), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        emit finder.findChild<QBluetoothDeviceDiscoveryAgent *>()->deviceDiscovered(info);
        QObject::connect(&backEnd, &BackEnd::portStatusChanged, [this] { events << QStringLiteral("changed"); });
        QObject::connect(&backEnd, &BackEnd::portDisconnected, [this] { events << QStringLiteral("disconnected"); });
    }

    // Opened and ready, with the events of getting there forgotten.
    void openReady()
    {
        backEnd.openPortBlue(kEntry);
        gatt.runToReady(kFfe0);
        backEnd.timerUpdate();
        events.clear();
    }
};

} // namespace

class BluetoothLinkTest : public QObject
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

    void linkOpensOnTheFirstReadyTick()
    {
        Rig rig;
        rig.backEnd.openPcan(250000, 7);  // a refused PCAN open leaves block size 1024 behind
        QCOMPARE(rig.backEnd.ymodemBlockSize(), 1024);
        rig.events.clear();

        rig.backEnd.openPortBlue(kEntry);
        QCOMPARE(linkKind, int(LinkBlue));
        QVERIFY(!rig.backEnd.portStatus());
        QCOMPARE(rig.backEnd.debugDevice(), QStringLiteral("柯万蓝牙CAN盒(蓝牙模式)"));
        QCOMPARE(rig.backEnd.ymodemBlockSize(), 128);
        QVERIFY(rig.events.isEmpty());  // not open yet, so nothing to announce
        QCOMPARE(rig.gatt.calls.filter(QStringLiteral("connect ")), QStringList{"connect AA:BB:CC:DD:EE:01 0"});

        for (int i = 0; i < 5; ++i)
            rig.backEnd.timerUpdate();  // connecting: neither open nor lost
        QVERIFY(!rig.backEnd.portStatus());
        QVERIFY(rig.events.isEmpty());

        rig.gatt.runToReady(kFfe0);
        // Notifications on, then the transparent-mode command, before anything else is written.
        QCOMPARE(rig.gatt.calls.filter(QStringLiteral("write")).first(), QStringLiteral("writeDescriptor 0100"));
        QCOMPARE(rig.gatt.writes.first().toHex(),
                 QByteArray("aaaa44332211a5a55aa555a5aaa5aaa555a555ab080d0100bd555500"));
        QSignalSpy softSpy(&rig.backEnd, &BackEnd::softVerSig);
        rig.backEnd.timerUpdate();
        QVERIFY(rig.backEnd.portStatus());
        QCOMPARE(rig.events, QStringList{"changed"});
        QCOMPARE(softSpy.count(), 1);
        rig.backEnd.timerUpdate();
        QCOMPARE(rig.events, QStringList{"changed"});
    }

    void lossOfReadinessClosesWithPortDisconnected()
    {
        Rig rig;
        rig.openReady();
        rig.gatt.confirmDescriptorWrites();
        QVERIFY(rig.backEnd.portStatus());

        rig.gatt.dropConnection();
        QVERIFY(rig.events.isEmpty());  // nothing until the tick looks
        rig.backEnd.timerUpdate();
        QCOMPARE(rig.events, (QStringList{"changed", "disconnected"}));
        QVERIFY(!rig.backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(rig.backEnd.debugDevice().isEmpty());
        QVERIFY(rig.gatt.calls.contains(QStringLiteral("writeDescriptor 0000")));
        rig.backEnd.timerUpdate();
        QCOMPARE(rig.events.size(), 2);
    }

    void closePortBlueAbandonsAConnectionUnderWay()
    {
        Rig rig;
        rig.backEnd.openPortBlue(kEntry);
        emit rig.gatt.connected();
        rig.gatt.calls.clear();
        rig.backEnd.closePortBlue(kEntry);
        QCOMPARE(rig.events, QStringList{"changed"});
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(!rig.backEnd.portStatus());
        QVERIFY(rig.gatt.calls.contains(QStringLiteral("dropService")));
        // The box getting ready afterwards opens nothing.
        rig.gatt.runToReady(kFfe0);
        rig.backEnd.timerUpdate();
        QVERIFY(!rig.backEnd.portStatus());
        QCOMPARE(rig.events.size(), 1);
    }

    void openPortBlueOnAnOpenLinkOnlyCloses()
    {
        Rig rig;
        rig.openReady();
        rig.backEnd.openPortBlue(kEntry);
        QCOMPARE(rig.events, QStringList{"changed"});
        QVERIFY(!rig.backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkNone));
    }

    void reLinkLeavesTheOpenStateToReadiness()
    {
        Rig rig;
        rig.openReady();
        rig.gatt.confirmDescriptorWrites();

        rig.backEnd.reLink();  // closes, keeps the kind
        rig.gatt.confirmDescriptorWrites();
        QVERIFY(!rig.backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkBlue));
        QCOMPARE(rig.events, QStringList{"changed"});
        rig.gatt.calls.clear();
        rig.events.clear();

        rig.backEnd.reLink();  // connects again to the same device
        QCOMPARE(rig.gatt.calls.filter(QStringLiteral("connect ")), QStringList{"connect AA:BB:CC:DD:EE:01 0"});
        QVERIFY(!rig.backEnd.portStatus());
        for (int i = 0; i < 3; ++i)
            rig.backEnd.timerUpdate();
        // Still connecting: no open link was claimed, so none is reported lost.
        QVERIFY(!rig.events.contains(QStringLiteral("disconnected")));
        QVERIFY(!rig.backEnd.portStatus());
        rig.gatt.runToReady(kFfe0);
        rig.backEnd.timerUpdate();
        QVERIFY(rig.backEnd.portStatus());
        QVERIFY(!rig.events.contains(QStringLiteral("disconnected")));
    }

    // A notification of the data characteristic tells the link layer at once that bytes wait (the firmware
    // sender answers on it between ticks), once per notification however often the link was opened.
    void notificationsReportWaitingBytes()
    {
        Rig rig;
        rig.openReady();
        rig.backEnd.openPortBlue(kEntry);  // closes
        rig.backEnd.openPortBlue(kEntry);
        rig.gatt.runToReady(kFfe0);
        rig.backEnd.timerUpdate();
        QVERIFY(rig.backEnd.portStatus());
        QSignalSpy waiting(&rig.backEnd.link(), &Com2Can::bytesWaiting);
        emit rig.gatt.characteristicChanged(kFfe1, QByteArray(1, '\x06'));
        QCOMPARE(waiting.count(), 1);
        emit rig.gatt.characteristicChanged(kFfe0, QByteArray(1, '\x06'));
        QCOMPARE(waiting.count(), 1);
    }

    void identityIsReadWhenRepliesComeInPieces()
    {
        Rig rig;
        rig.openReady();
        FakeController controller;
        controller.open(LinkSettings());
        ControllerSink toBox;
        toBox.gatt = &rig.gatt;
        rig.gatt.writes.clear();
        rig.gatt.writesWithResponse.clear();
        int forwarded = 0;

        rig.backEnd.getDevInfo();
        bool left = false;
        for (int i = 0; i < 300; ++i) {
            // Requests written to the box reach the controller; its replies come back as notifications.
            for (; forwarded < rig.gatt.writes.size(); ++forwarded) {
                QVERIFY(!rig.gatt.writesWithResponse.at(forwarded));  // requests go without response
                controller.send(rig.gatt.writes.at(forwarded));
            }
            controller.poll(toBox);
            rig.backEnd.timerUpdate();
            left = left || rig.backEnd.state() != BackEndState::Idle;
            if (left && rig.backEnd.state() == BackEndState::Idle)
                break;
        }
        QCOMPARE(controller.requestCount(), 3);
        QCOMPARE(rig.backEnd.softVer(), QStringLiteral("SW:1.0.2.3"));
        QCOMPARE(rig.backEnd.hwVer(), QStringLiteral("HW:2.A.0.1"));
        QCOMPARE(rig.backEnd.type(), QStringLiteral("TW-MCU48"));
    }
};

QTEST_GUILESS_MAIN(BluetoothLinkTest)
#include "BluetoothLinkTest.moc"
