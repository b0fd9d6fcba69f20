// The Bluetooth LE device handler driven step by step through a recording GATT client: the UUID pair by
// name, the texts of each step, the ready sequence (notifications on, then the transparent-mode command),
// notifications gathered for the link layer, writes before the service exists, and the disconnect order.
#include "DeviceHandler.h"
#include "DeviceInfo.h"
#include "FakeGattClient.h"

#include <QBluetoothAddress>
#include <QSignalSpy>
#include <QtTest>

namespace {

// UUIDs and bytes restated from the box's description.
const QBluetoothUuid kFfe0(QStringLiteral("0000ffe0-0000-1000-8000-00805f9b34fb"));
// Service UUIDs are QBluetoothUuid values to hand to the fake, while characteristic UUIDs are kept
// as text because they are compared inside the fake's call records.
const QBluetoothUuid kFff0(QStringLiteral("0000fff0-0000-1000-8000-00805f9b34fb"));
const QString kFfe1 = QStringLiteral("0000ffe1-0000-1000-8000-00805f9b34fb");
const QString kFff1 = QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb");
// The mode command as hex text, in the same form the fake records writes, so it can be compared
// directly.
const QString kTransparentMode = QStringLiteral("aaaa44332211a5a55aa555a5aaa5aaa555a555ab080d0100bd555500");

QBluetoothDeviceInfo boxInfo(const QString &name, const QString &address = QStringLiteral("AA:BB:CC:DD:EE:01"))
{
    QBluetoothDeviceInfo info(QBluetoothAddress(address), name, 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
}

// Copies the handler's receive buffer up to its current length by reading the two members
// directly, so a test sees exactly what the link layer would take.
QByteArray received(const DeviceHandler &handler)
{
    return QByteArray(reinterpret_cast<const char *>(handler.m_rcvBuf), handler.m_rcvLen);
}

// Handler and box with a device chosen, before anything came back from it.
struct Rig
{
    FakeGattClient gatt;
    DeviceHandler handler{&gatt};
    DeviceInfo device;
    // The DeviceInfo belongs to the Rig, so the pointer that choose() hands to the handler stays
    // valid for the Rig's whole life.
    explicit Rig(const QString &name = QStringLiteral("KORVAN-BT")) : device(boxInfo(name)) {}
    void choose() { handler.setDevice(&device); }
    // Chooses the device, then lets the fake run through connect and discovery to a ready service
    // of the given UUID, ffe0 by default.
    void ready(const QBluetoothUuid &service = kFfe0)
    {
        choose();
        gatt.runToReady(service);
    }
};

} // namespace

class DeviceHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    // A name holding "@" anywhere, even at the end, selects the fff0/fff1 pair; any other name
    // selects ffe0/ffe1.
    void readySequenceEnablesNotificationsThenSwitchesToTransparentMode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QBluetoothUuid>("service");
        QTest::addColumn<QString>("characteristic");
        QTest::newRow("plain name: ffe0/ffe1") << "KORVAN-BT" << kFfe0 << kFfe1;
        QTest::newRow("\"@\" anywhere: fff0/fff1") << "HC@08" << kFff0 << kFff1;
        QTest::newRow("\"@\" at the end") << "Thistlerun@" << kFff0 << kFff1;
    }

    void readySequenceEnablesNotificationsThenSwitchesToTransparentMode()
    {
        QFETCH(QString, name);
        QFETCH(QBluetoothUuid, service);
        QFETCH(QString, characteristic);
        Rig rig(name);
        rig.gatt.services = {service};
        QStringList infos;
        // Gathers every info text in the order it was set, so the whole sequence of step texts can
        // be compared at once.
        connect(&rig.handler, &BluetoothBaseClass::infoChanged, this, [&] { infos << rig.handler.info(); });

        rig.choose();
        // Choosing a device first drops any earlier controller, then connects to the address with
        // a trailing " 0".
        QCOMPARE(rig.gatt.calls, (QStringList{"dropController", "connect AA:BB:CC:DD:EE:01 0"}));
        QVERIFY(!rig.handler.alive());

        emit rig.gatt.connected();
        // An unrelated service reported before the box's own adds no step text; only the box's
        // service produces the "discovered" text.
        emit rig.gatt.serviceDiscovered(QBluetoothUuid(QStringLiteral("00001800-0000-1000-8000-00805f9b34fb")));
        emit rig.gatt.serviceDiscovered(service);
        emit rig.gatt.discoveryFinished();
        // While the service is still discovering, the handler is not yet alive; it becomes alive
        // only once the state reaches RemoteServiceDiscovered.
        rig.gatt.state = QLowEnergyService::RemoteServiceDiscovering;
        emit rig.gatt.serviceStateChanged(rig.gatt.state);
        QVERIFY(!rig.handler.alive());
        rig.gatt.state = QLowEnergyService::RemoteServiceDiscovered;
        emit rig.gatt.serviceStateChanged(rig.gatt.state);
        QVERIFY(rig.handler.alive());

        const QString serviceText = service.toString(QUuid::WithoutBraces);
        // mid(2) skips the two calls already checked. The rest shows the order: notifications are
        // switched on with 0100 before the mode command is written with a response.
        QCOMPARE(rig.gatt.calls.mid(2),
                 (QStringList{"discoverServices", "dropService", "openService " + serviceText, "discoverDetails",
                              "takeDescriptor " + characteristic, "writeDescriptor 0100",
                              "write " + characteristic + " " + kTransparentMode + " response"}));
        // The expected texts are the same for every row.
        QCOMPARE(infos, (QStringList{"Controller connected. Search services...",
                                     "0xFFE0 service discovered. Waiting for service scan to be done...",
                                     "Service scan done.", "Discovering services...", "Service discovered.", "OK"}));
        QVERIFY(rig.handler.error().isEmpty());
    }

    void missingPartsGiveTheirErrorTexts()
    {
        {
            Rig rig;
            rig.choose();
            emit rig.gatt.connected();
            // Discovery ends without the box's service, so the handler reports the error and never
            // opens a service.
            emit rig.gatt.discoveryFinished();  // the box's service was never seen
            QCOMPARE(rig.handler.error(), QStringLiteral("TC Service not found."));
            QVERIFY(!rig.gatt.calls.join(' ').contains(QStringLiteral("openService")));
            QVERIFY(!rig.handler.alive());
        }
        {
            Rig rig;
            // Without the characteristic nothing is written, yet the handler counts as alive
            // because the service itself was discovered.
            rig.gatt.characteristicPresent = false;
            rig.ready();
            QCOMPARE(rig.handler.error(), QStringLiteral("0xFFE1 characteristic not found."));
            QVERIFY(rig.gatt.writes.isEmpty());
            // Ready all the same: the service is discovered.
            QVERIFY(rig.handler.alive());
        }
        {
            Rig rig;
            // A missing descriptor skips only the notification switch; the single mode write still
            // happens.
            rig.gatt.descriptorPresent = false;
            rig.ready();
            QVERIFY(!rig.gatt.calls.join(' ').contains(QStringLiteral("writeDescriptor")));
            QCOMPARE(rig.gatt.writes.size(), 1);  // the mode command goes out anyway
        }
        {
            Rig rig;
            rig.choose();
            // Each later event replaces the error text: the connect error is overwritten by the
            // disconnect text.
            emit rig.gatt.errorOccurred();
            QCOMPARE(rig.handler.error(), QStringLiteral("Cannot connect to remote device."));
            emit rig.gatt.disconnected();
            QCOMPARE(rig.handler.error(), QStringLiteral("LowEnergy controller disconnected"));
        }
    }

    void serviceWithAnErrorIsNotReady()
    {
        Rig rig;
        rig.ready();
        QVERIFY(rig.handler.alive());
        // Setting an error on the fake service after it is ready turns alive() false, so alive()
        // reads the service's error each time it is called.
        rig.gatt.error = QLowEnergyService::CharacteristicWriteError;
        QVERIFY(!rig.handler.alive());
    }

    void notificationsAreGatheredUntilTheLinkTakesThem()
    {
        Rig rig;
        rig.ready();
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFfe1), QByteArray::fromHex("010304"));
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFfe1), QByteArray::fromHex("00010002"));
        // Another characteristic's value is not the box's data.
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFff1), QByteArray::fromHex("ffff"));
        // Both notifications are appended in order, "010304" then "00010002", and the fff1 value
        // is not added.
        QCOMPARE(received(rig.handler).toHex(), QByteArray("01030400010002"));

        // Setting the length to zero is how the buffer is emptied; later bytes are written from
        // the start again.
        rig.handler.m_rcvLen = 0;  // what the link layer does after taking them
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFfe1), QByteArray::fromHex("abcd"));
        QCOMPARE(received(rig.handler).toHex(), QByteArray("abcd"));

        // The buffer holds 1024 bytes; what does not fit is dropped, what is there stays.
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFfe1), QByteArray(1000, 'x'));
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFfe1), QByteArray(100, 'y'));
        // Worked numbers: 2 bytes "abcd" plus 1000 'x' make 1002. Of the 100 'y' only 1024 - 1002
        // = 22 fit, and the other 78 are dropped.
        QCOMPARE(int(rig.handler.m_rcvLen), 1024);
        QCOMPARE(received(rig.handler).left(2).toHex(), QByteArray("abcd"));
        QCOMPARE(received(rig.handler).right(22), QByteArray(22, 'y'));
    }

    void writesBeforeTheServiceExistsDoNothing()
    {
        Rig rig;
        rig.choose();
        // Before the service exists, write() returns false and sendTest() sends nothing, both
        // before and after the controller connects.
        QVERIFY(!rig.handler.write(QByteArray::fromHex("0103")));
        rig.handler.sendTest();
        emit rig.gatt.connected();
        QVERIFY(!rig.handler.write("\x01\x03", 2));
        QVERIFY(rig.gatt.writes.isEmpty());

        rig.gatt.runToReady(kFfe0);
        rig.gatt.writes.clear();
        rig.gatt.calls.clear();
        // A ready write goes to ffe1 without response, while an empty payload returns false and
        // records no call. sendTest writes its fixed payload with a response.
        QVERIFY(rig.handler.write(QByteArray::fromHex("0103ffee0002")));
        QVERIFY(!rig.handler.write(QByteArray()));
        rig.handler.sendTest();
        QCOMPARE(rig.gatt.calls, (QStringList{"write " + kFfe1 + " 0103ffee0002 noresponse",
                                              "write " + kFfe1 + " 178143069796203331722069 response"}));
    }

    void disconnectSwitchesNotificationsOffFirst()
    {
        Rig rig;
        rig.ready();
        // The fake confirms the pending 0100 descriptor write, so the handler treats notifications
        // as switched on.
        rig.gatt.confirmDescriptorWrites();  // the box confirms 01 00
        rig.gatt.calls.clear();

        // With notifications on, disconnecting first writes 0000 and waits; the controller is
        // disconnected and the service dropped only after that write is confirmed.
        rig.handler.disconnectService();
        QCOMPARE(rig.gatt.calls, QStringList{"writeDescriptor 0000"});
        QVERIFY(rig.handler.alive());  // nothing dropped until the box confirms
        rig.gatt.confirmDescriptorWrites();
        QCOMPARE(rig.gatt.calls, (QStringList{"writeDescriptor 0000", "disconnect", "dropService"}));
        QVERIFY(!rig.handler.alive());

        // Without enabled notifications the handler lets go at once.
        Rig other;
        // Here the 0100 write is never confirmed, so disconnectService skips the 0000 write and
        // lets go at once.
        other.ready();
        other.gatt.calls.clear();
        other.handler.disconnectService();
        QCOMPARE(other.gatt.calls, (QStringList{"disconnect", "dropService"}));
    }

    void newDeviceDropsTheOldControllerAndItsBytes()
    {
        Rig rig;
        rig.ready();
        emit rig.gatt.characteristicChanged(QBluetoothUuid(kFfe1), QByteArray::fromHex("0102"));
        rig.gatt.calls.clear();
        // Clearing the device drops the controller, empties the receive buffer so old bytes cannot
        // reach the next device, and leaves no current device.
        rig.handler.setDevice(nullptr);
        QCOMPARE(rig.gatt.calls, QStringList{"dropController"});
        QCOMPARE(int(rig.handler.m_rcvLen), 0);
        QVERIFY(!rig.handler.currentDevice());
    }
};

QTEST_GUILESS_MAIN(DeviceHandlerTest)
#include "DeviceHandlerTest.moc"
