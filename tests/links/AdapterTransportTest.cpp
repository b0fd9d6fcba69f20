// What both CAN adapter links share, run against each with its stand-in driver: a new driver file is loaded
// and resolved afresh (never through functions of the file before), and the link side of an adapter carries
// CAN messages only.
#include "ControlCanTransport.h"
#include "DebugLines.h"
#include "DriverStandin.h"
#include "PcanTransport.h"

#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(DriverStandin::Library)

namespace {

using Library = DriverStandin::Library;

std::unique_ptr<AdapterTransport> makeAdapter(bool pcan)
{
    if (pcan)
        return std::make_unique<PcanTransport>();
    return std::make_unique<ControlCanTransport>();
}

LinkSettings settings250k()
{
    LinkSettings settings;
    settings.canBitRate = 250000;
    settings.channel = 1;
    settings.deviceIndex = 3;
    return settings;
}

CanMsg message(uint32_t id, uint8_t length)
{
    CanMsg msg;
    msg.id = id;
    msg.length = length;
    for (int i = 0; i < 8; ++i)
        msg.data[i] = uint8_t(0xC0 + i);
    return msg;
}

} // namespace

class AdapterTransportTest : public QObject
{
    Q_OBJECT

private slots:
    void newDriverFileIsResolvedAfresh_data()
    {
        QTest::addColumn<bool>("pcan");
        QTest::addColumn<Library>("complete");
        QTest::addColumn<Library>("incomplete");
        QTest::addColumn<QString>("missingLine");
        QTest::newRow("ControlCAN") << false << Library::ControlCan << Library::ControlCanWithoutClearBuffer
                                    << "pClearBuffer fail";
        QTest::newRow("PCAN") << true << Library::Pcan << Library::PcanWithoutReset << "pCANReset fail";
    }

    void newDriverFileIsResolvedAfresh()
    {
        QFETCH(bool, pcan);
        QFETCH(Library, complete);
        QFETCH(Library, incomplete);
        QFETCH(QString, missingLine);
        DriverStandin driver;
        const std::unique_ptr<AdapterTransport> adapter = makeAdapter(pcan);
        DriverStandin::use(*adapter, complete);
        QVERIFY(adapter->open(settings250k()));
        adapter->close();
        driver.clearCalls();

        // Functions resolved from the complete file must not stand in for the one the new file lacks.
        DebugLines debug;
        DriverStandin::use(*adapter, incomplete);
        QVERIFY(!adapter->open(settings250k()));
        QVERIFY(!adapter->isOpen());
        QVERIFY2(debug.contains(missingLine), qPrintable(debug.lines().join('\n')));
        QVERIFY2(driver.calls().isEmpty(), qPrintable(driver.calls().join('\n')));

        DriverStandin::use(*adapter, complete);
        QVERIFY(adapter->open(settings250k()));
    }

    void linkSideCarriesCanMessagesOnly_data()
    {
        QTest::addColumn<bool>("pcan");
        QTest::addColumn<Library>("library");
        QTest::addColumn<QStringList>("refusal");        // the script that makes the driver refuse a frame
        QTest::addColumn<qint64>("refusedFrameResult");
        QTest::newRow("ControlCAN") << false << Library::ControlCan << QStringList{"write-fail 1"}
                                    << qint64(5);  // counts the frames it built, whatever the driver says
        QTest::newRow("PCAN") << true << Library::Pcan << QStringList{"write-fail 51"} << qint64(-1);
    }

    void linkSideCarriesCanMessagesOnly()
    {
        QFETCH(bool, pcan);
        QFETCH(Library, library);
        QFETCH(QStringList, refusal);
        QFETCH(qint64, refusedFrameResult);
        DriverStandin driver;
        const std::unique_ptr<AdapterTransport> adapter = makeAdapter(pcan);
        DriverStandin::use(*adapter, library);
        QVERIFY(adapter->open(settings250k()));
        driver.clearCalls();

        QVERIFY(adapter->carriesFrames());
        QVERIFY(!adapter->send(QByteArray("abc")));
        QVERIFY(driver.calls().isEmpty());

        // One message: its data bytes; a length past 8 is taken as 8.
        QCOMPARE(adapter->sendFrame(message(0x123, 5)), qint64(5));
        QCOMPARE(adapter->sendFrame(message(0x124, 12)), qint64(8));
        QCOMPARE(driver.calls().filter(QStringLiteral(" 0x123")).size(), 1);
        QCOMPARE(driver.calls().filter(QStringLiteral(" 0x124")).size(), 1);

        // A request: as many 8-byte messages as it needs, counted with the request's bytes.
        CanMsg request = message(0x602, 0);
        const QByteArray bytes(20, '\x5A');
        const FramesSent sent = adapter->sendRequest(request, bytesOf(bytes), bytes.size());
        QCOMPARE(sent.frames, 3u);
        QCOMPARE(sent.bytes, 20u);

        driver.setScript(refusal);
        QCOMPARE(adapter->sendFrame(message(0x125, 5)), refusedFrameResult);
        // Adapter errors are debug lines; they never close the link.
        QVERIFY(!adapter->hasError());
        QVERIFY(adapter->isOpen());
    }
};

QTEST_GUILESS_MAIN(AdapterTransportTest)
#include "AdapterTransportTest.moc"
