// The Bluetooth LE search with constructed device records handed in through the discovery agent's own
// signals: which devices are listed, the list texts, the search texts, and choosing a device by its text.
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "FakeGattClient.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Core = QBluetoothDeviceInfo::CoreConfiguration;

// Builds a discovery record with the given address and name and class 0. The default of LE-only
// core configuration lets most rows vary only the name, while the table rows pass other
// configurations to show that mixed and classic devices are kept out.
QBluetoothDeviceInfo device(const QString &name, const QString &address,
                            QBluetoothDeviceInfo::CoreConfigurations core = Core::LowEnergyCoreConfiguration)
{
    QBluetoothDeviceInfo info(QBluetoothAddress(address), name, 0);
    info.setCoreConfigurations(core);
    return info;
}

// Members are built in declaration order, so the fake client exists before the handler takes its
// address, and the handler exists before the finder takes its address. They are destroyed in
// reverse, so the finder goes first.
struct Rig
{
    FakeGattClient gatt;
    DeviceHandler handler{&gatt};
    DeviceFinder finder{&handler};
    // findChild returns the first matching child, so every test relies on the finder having
    // created its discovery agent as a QObject child.
    QBluetoothDeviceDiscoveryAgent *agent() { return finder.findChild<QBluetoothDeviceDiscoveryAgent *>(); }
    // Emitting the agent's own signal runs the finder's slot as if a scan had reported the device,
    // with no radio involved. The checks that follow rely on the slot having already run, which
    // holds for a connection within one thread.
    void found(const QBluetoothDeviceInfo &info) { emit agent()->deviceDiscovered(info); }
};

} // namespace

// QTest::addColumn and QFETCH need the flags type registered as a metatype before they can carry
// the core column.
Q_DECLARE_METATYPE(QBluetoothDeviceInfo::CoreConfigurations)

class DeviceFinderTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows show that matching ignores case ("korvan box", "hc-08") and finds the text inside a
    // name ("MyHCbox"), but "H-C" does not match. The configuration must be LE alone: LE together
    // with BaseRate is refused like classic-only or unknown.
    void onlyPureLeBoxesByNameAreListed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QBluetoothDeviceInfo::CoreConfigurations>("core");
        QTest::addColumn<bool>("listed");
        // Held as the flags type because QTest checks that each streamed value has exactly the
        // column's type; streaming the plain enum would not match it.
        const QBluetoothDeviceInfo::CoreConfigurations le = Core::LowEnergyCoreConfiguration;
        QTest::newRow("KORVAN") << "KORVAN-CAN-01" << le << true;
        QTest::newRow("korvan in lower case") << "korvan box" << le << true;
        QTest::newRow("hc-08") << "hc-08" << le << true;
        QTest::newRow("HC inside a word") << "MyHCbox" << le << true;
        QTest::newRow("Thistlerun") << "Thistlerun 2" << le << true;
        QTest::newRow("THISTLERUN") << "THISTLERUN" << le << true;
        QTest::newRow("Printer") << "Printer" << le << false;
        QTest::newRow("no name") << "" << le << false;
        QTest::newRow("H and C apart") << "H-C" << le << false;
        QTest::newRow("classic and LE") << "KORVAN-CAN-01"
                                        << QBluetoothDeviceInfo::CoreConfigurations(
                                               Core::LowEnergyCoreConfiguration | Core::BaseRateCoreConfiguration)
                                        << false;
        QTest::newRow("classic only") << "HC-05"
                                      << QBluetoothDeviceInfo::CoreConfigurations(Core::BaseRateCoreConfiguration)
                                      << false;
        QTest::newRow("unknown configuration") << "KORVAN"
                                               << QBluetoothDeviceInfo::CoreConfigurations(
                                                      Core::UnknownCoreConfiguration)
                                               << false;
    }

    void onlyPureLeBoxesByNameAreListed()
    {
        QFETCH(QString, name);
        QFETCH(QBluetoothDeviceInfo::CoreConfigurations, core);
        QFETCH(bool, listed);
        Rig rig;
        // The spy is attached before found() so that the single devicesChanged emission for a
        // listed device is counted.
        QSignalSpy changed(&rig.finder, &DeviceFinder::devicesChanged);
        rig.found(device(name, QStringLiteral("AA:BB:CC:DD:EE:01"), core));
        // The static filter is checked on a second, identical record, so the filter's verdict and
        // the list's content must agree.
        QCOMPARE(DeviceFinder::isCanBox(device(name, QStringLiteral("AA:BB:CC:DD:EE:01"), core)), listed);
        // A list entry is the name, "_" and the address, for example
        // "KORVAN-CAN-01_AA:BB:CC:DD:EE:01".
        QCOMPARE(rig.finder.devices(),
                 listed ? QStringList{name + QStringLiteral("_AA:BB:CC:DD:EE:01")} : QStringList());
        QCOMPARE(changed.count(), listed ? 1 : 0);
        // The info text stays empty when the device was skipped, so a skipped device leaves no
        // trace.
        QCOMPARE(rig.finder.info(), listed ? QStringLiteral("Device found. Scanning more...") : QString());
    }

    void listKeepsTheOrderFoundAndEndsWithItsText()
    {
        Rig rig;
        rig.found(device(QStringLiteral("KORVAN_A"), QStringLiteral("AA:BB:CC:DD:EE:01")));
        rig.found(device(QStringLiteral("Printer"), QStringLiteral("AA:BB:CC:DD:EE:02")));
        rig.found(device(QStringLiteral("hc-08"), QStringLiteral("AA:BB:CC:DD:EE:03")));
        // Printer, found second, is skipped; the other two keep the order in which they were
        // found.
        QCOMPARE(rig.finder.devices(),
                 (QStringList{"KORVAN_A_AA:BB:CC:DD:EE:01", "hc-08_AA:BB:CC:DD:EE:03"}));
        // Both spies are made after the finds, so each count of 1 comes from finished() alone.
        QSignalSpy scanning(&rig.finder, &DeviceFinder::scanningChanged);
        QSignalSpy changed(&rig.finder, &DeviceFinder::devicesChanged);
        emit rig.agent()->finished();
        QCOMPARE(rig.finder.info(), QStringLiteral("Scanning done."));
        QVERIFY(rig.finder.error().isEmpty());
        QCOMPARE(scanning.count(), 1);
        QCOMPARE(changed.count(), 1);

        // A fresh Rig with nothing found shows that cancelling an empty search gives the "No
        // devices found." error.
        Rig empty;
        emit empty.agent()->canceled();
        QCOMPARE(empty.finder.error(), QStringLiteral("No devices found."));
    }

    void searchErrorsHaveTheirTexts_data()
    {
        // The error code travels as an int column and is cast back to the enum in the test, so no
        // metatype is needed for the enum.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("powered off") << int(QBluetoothDeviceDiscoveryAgent::PoweredOffError)
                                     << "The Bluetooth adaptor is powered off.";
        QTest::newRow("I/O") << int(QBluetoothDeviceDiscoveryAgent::InputOutputError)
                             << "Writing or reading from the device resulted in an error.";
        // An invalid adapter and an unknown error share the generic text.
        QTest::newRow("no adapter") << int(QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError)
                                    << "An unknown error has occurred.";
        QTest::newRow("unknown") << int(QBluetoothDeviceDiscoveryAgent::UnknownError)
                                 << "An unknown error has occurred.";
    }

    void searchErrorsHaveTheirTexts()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        Rig rig;
        // One device is listed first, so the size check afterwards shows that an error leaves the
        // list as it was.
        rig.found(device(QStringLiteral("KORVAN"), QStringLiteral("AA:BB:CC:DD:EE:01")));
        emit rig.agent()->errorOccurred(QBluetoothDeviceDiscoveryAgent::Error(error));
        QCOMPARE(rig.finder.error(), text);
        QCOMPARE(rig.finder.devices().size(), 1);  // the list stays
    }

    void newSearchEmptiesTheListAndDropsTheConnection()
    {
        Rig rig;
        rig.found(device(QStringLiteral("KORVAN"), QStringLiteral("AA:BB:CC:DD:EE:01")));
        rig.finder.connectToService(QStringLiteral("KORVAN_AA:BB:CC:DD:EE:01"));
        QVERIFY(rig.handler.currentDevice());
        // The calls made while connecting are cleared, so the comparison below holds only what
        // startSearch caused.
        rig.gatt.calls.clear();

        QSignalSpy changed(&rig.finder, &DeviceFinder::devicesChanged);
        rig.finder.startSearch();
        QVERIFY(rig.finder.devices().isEmpty());
        // The check allows more than one emission; what matters is that the list ends empty.
        QVERIFY(changed.count() >= 1);
        QVERIFY(!rig.handler.currentDevice());
        // Starting a search drops the current device and makes exactly one client call,
        // dropController.
        QCOMPARE(rig.gatt.calls, QStringList{"dropController"});
        QCOMPARE(rig.finder.info(), QStringLiteral("Scanning for devices..."));
        // A search gives boxes 5 s to show up.
        QCOMPARE(rig.agent()->lowEnergyDiscoveryTimeout(), 5000);
    }

    // The rows show that the text after the last "_" is taken as the address:
    // "HC_1_AA:BB:CC:DD:EE:01" picks :01 although the name holds "_". A bare address is used
    // whole, and matching the address is case-sensitive.
    void chosenTextNamesTheDeviceByItsLastPart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("connected");  // address the handler connects to; empty = none
        QTest::newRow("list entry") << "KORVAN_AA:BB:CC:DD:EE:02" << "AA:BB:CC:DD:EE:02";
        QTest::newRow("name holding _") << "HC_1_AA:BB:CC:DD:EE:01" << "AA:BB:CC:DD:EE:01";
        QTest::newRow("bare address") << "AA:BB:CC:DD:EE:02" << "AA:BB:CC:DD:EE:02";
        QTest::newRow("unknown address") << "KORVAN_AA:BB:CC:DD:EE:09" << "";
        QTest::newRow("empty combo") << "" << "";
        QTest::newRow("lower case is another text") << "KORVAN_aa:bb:cc:dd:ee:02" << "";
    }

    void chosenTextNamesTheDeviceByItsLastPart()
    {
        QFETCH(QString, text);
        QFETCH(QString, connected);
        Rig rig;
        // A name holding "_" gives the "name holding _" row a device it must pick correctly.
        rig.found(device(QStringLiteral("HC_1"), QStringLiteral("AA:BB:CC:DD:EE:01")));
        rig.found(device(QStringLiteral("KORVAN"), QStringLiteral("AA:BB:CC:DD:EE:02")));
        // Info is set to a non-empty text first, so the final check shows that connectToService
        // empties it whether or not a device matched.
        rig.finder.setInfo(QStringLiteral("Scanning done."));
        rig.gatt.calls.clear();
        rig.finder.connectToService(text);
        // filter keeps entries holding "connect " with its trailing space, so dropController and
        // "disconnect" records are left out of the comparison.
        const QStringList connects = rig.gatt.calls.filter(QStringLiteral("connect "));
        // For the "list entry" row the expected record is "connect AA:BB:CC:DD:EE:02 0"; rows with
        // no match expect no connect at all.
        QCOMPARE(connects, connected.isEmpty() ? QStringList() : QStringList{"connect " + connected + " 0"});
        QVERIFY(rig.finder.info().isEmpty());
        QVERIFY(rig.finder.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DeviceFinderTest)
#include "DeviceFinderTest.moc"
