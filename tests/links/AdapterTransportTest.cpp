// What both CAN adapter links share, run against each with its stand-in driver: a new driver file is loaded
// and resolved afresh (never through functions of the file before), the link side of an adapter carries
// CAN messages only, an adapter the driver calls gone becomes a link error while errors that pass do not, and
// a failure on every poll is written once a second with its count.
#include "ControlCanTransport.h"
#include "DebugLines.h"
#include "DriverStandin.h"
#include "PcanTransport.h"
#include "RecordingSink.h"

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

constexpr qint64 kPollMs = 16;

// An adapter on its stand-in, open at 250 kbit/s (PCAN channel 2, ControlCAN device type 4).
std::unique_ptr<AdapterTransport> openAdapter(DriverStandin &driver, bool pcan)
{
    std::unique_ptr<AdapterTransport> adapter = makeAdapter(pcan);
    DriverStandin::use(*adapter, pcan ? Library::Pcan : Library::ControlCan);
    if (!adapter->open(settings250k()))
        return nullptr;
    driver.clearCalls();
    return adapter;
}

void poll(AdapterTransport &adapter, int times)
{
    RecordingSink sink;
    for (int i = 0; i < times; ++i)
        adapter.poll(sink);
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

    // answer: what every driver call gives; line: the first failure line it leaves.
    void goneAdapterIsALinkErrorPassingErrorsAreNot_data()
    {
        QTest::addColumn<bool>("pcan");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("line");
        QTest::newRow("PCAN unplugged") << true << "0x1400" << true << "PCAN read err, ch: 1 status: 1400";
        QTest::newRow("PCAN net handle") << true << "0x1800" << true << "PCAN read err, ch: 1 status: 1800";
        QTest::newRow("PCAN channel no longer initialised")
            << true << "0x4000000" << true << "PCAN read err, ch: 1 status: 4000000";
        QTest::newRow("ControlCAN unplugged") << false << "-1" << true << "ControlCAN receive err: -1";
        QTest::newRow("PCAN bus-off") << true << "0x10" << false << "PCAN bus error, ch: 1 status: 10";
        QTest::newRow("PCAN bus heavy, queue empty") << true << "0x28" << false << "PCAN bus error, ch: 1 status: 28";
        QTest::newRow("PCAN queue overrun") << true << "0x40" << false << "PCAN read err, ch: 1 status: 40";
        QTest::newRow("ControlCAN bus silent") << false << "0" << false << "";
    }

    void goneAdapterIsALinkErrorPassingErrorsAreNot()
    {
        QFETCH(bool, pcan);
        QFETCH(QString, answer);
        QFETCH(bool, gone);
        QFETCH(QString, line);
        DriverStandin driver;
        const std::unique_ptr<AdapterTransport> adapter = openAdapter(driver, pcan);
        QVERIFY(adapter);
        DebugLines debug;

        // A glitch is not a loss: the adapter answers again before half a second is over, and the count
        // starts afresh.
        driver.setEveryCallAnswers(answer);
        poll(*adapter, 20);
        driver.setEveryCallAnswers(QString());
        poll(*adapter, 1);
        driver.setEveryCallAnswers(answer);
        poll(*adapter, 20);
        QVERIFY(!adapter->hasError());

        // A request meanwhile: an adapter that is gone is not asked again.
        CanMsg request = message(0x602, 0);
        const QByteArray bytes(8, '\x11');
        driver.clearCalls();
        adapter->sendRequest(request, bytesOf(bytes), bytes.size());
        const QStringList writes = driver.calls(pcan ? QStringLiteral("CAN_Write") : QStringLiteral("VCI_Transmit"));
        if (gone)
            QCOMPARE(writes.size(), 1);

        // A second of it: gone is a link error, anything else is not.
        poll(*adapter, 62);
        QCOMPARE(adapter->hasError(), gone);
        QCOMPARE(adapter->errorString().isEmpty(), !gone);
        QVERIFY(adapter->isOpen());  // closing is the link switch's business
        if (!line.isEmpty()) {
            QVERIFY2(!debug.lines().isEmpty(), "no line for the failure");
            QVERIFY2(debug.contains(line), qPrintable(debug.lines().join('\n')));
        }

        // Back again: a new open starts without the error.
        driver.setEveryCallAnswers(QString());
        adapter->close();
        QVERIFY(adapter->open(settings250k()));
        QVERIFY(!adapter->hasError());
    }

    void repeatedFailureIsWrittenOnceASecondWithItsCount_data()
    {
        QTest::addColumn<bool>("pcan");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("line");
        QTest::newRow("PCAN bus-off") << true << "0x10" << "PCAN bus error, ch: 1 status: 10";
        QTest::newRow("PCAN unplugged") << true << "0x1400" << "PCAN read err, ch: 1 status: 1400";
        QTest::newRow("ControlCAN unplugged") << false << "-1" << "ControlCAN receive err: -1";
    }

    // Ten seconds of 16 ms polls on a clock moved by hand.
    void repeatedFailureIsWrittenOnceASecondWithItsCount()
    {
        QFETCH(bool, pcan);
        QFETCH(QString, answer);
        QFETCH(QString, line);
        DriverStandin driver;
        const std::unique_ptr<AdapterTransport> adapter = openAdapter(driver, pcan);
        QVERIFY(adapter);
        qint64 nowMs = 0;
        adapter->setFailureClock([&nowMs] { return nowMs; });
        DebugLines debug;
        driver.setEveryCallAnswers(answer);
        RecordingSink sink;
        for (int i = 0; i < 625; ++i, nowMs += kPollMs)
            adapter->poll(sink);
        // It passes; what was still counted is written within a second.
        driver.setEveryCallAnswers(QString());
        for (int i = 0; i < 70; ++i, nowMs += kPollMs)
            adapter->poll(sink);

        const QStringList lines = debug.startingWith(line);
        QVERIFY2(lines.size() >= 10 && lines.size() <= 12, qPrintable(lines.join('\n')));
        QCOMPARE(debug.timesReported(line), 625);
    }
};

QTEST_GUILESS_MAIN(AdapterTransportTest)
#include "AdapterTransportTest.moc"
