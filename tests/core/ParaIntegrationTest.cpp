// The parameter exchange end to end: the libmodbus controller on a socat pty pair plays the controller, with a
// register image the test presets and reads back; the template workbooks come from openpyxl. Ticks are driven
// by hand, with a real 16 ms wait on the serial port between them while bytes are on the way.
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "ControllerFiles.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "ParaLists.h"
#include "PtyPeer.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kMaxTicks = 1500;

// Parameter i preset in the controller before the test's exchange.
qint32 presetValue(int i)
{
    return qint32(-70000 + 313 * i);
}

int fractionBits(const QString &format)
{
    return format.startsWith(QLatin1String("IQ")) ? format.mid(2).toInt() : 0;
}

} // namespace

class ParaIntegrationTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_template;
    QString m_outOfLimits;
    std::unique_ptr<PtyPeer> m_line;
    std::unique_ptr<BackEnd> m_backEnd;

    QString log() const { return m_dir.filePath(QStringLiteral("controller.log")); }
    QString dump() const { return m_dir.filePath(QStringLiteral("registers.dump")); }
    int requestCount() const { return int(ControllerFiles::lines(log(), QStringLiteral("req ")).size()); }

    // Starts the controller with every parameter register preset, and opens the plain serial link to it.
    void startController(const QStringList &extra = {})
    {
        const QString presets = m_dir.filePath(QStringLiteral("registers.txt"));
        QVector<qint32> parameters;
        for (int i = 0; i < 446; ++i)
            parameters << presetValue(i);
        QVERIFY(ControllerFiles::writeParameters(presets, parameters));
        QFile::remove(log());
        QFile::remove(dump());
        m_line = std::make_unique<PtyPeer>();
        const QString problem = m_line->startController(QStringList{"--log", log(), "--log-frames", "--registers",
                                                                    presets, "--dump", dump(), "--dump-count", "1200",
                                                                    "--max-seconds", "90"}
                                                        + extra);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_backEnd = std::make_unique<BackEnd>();
        QVERIFY(openSerialLink(*m_backEnd, LinkPort2, m_line->configuratorEnd()));
    }

    // Ticks until the machine has left idle and come back; the controller's flash wait needs no pumping.
    bool runToIdle()
    {
        BackEnd &backEnd = *m_backEnd;
        const auto tick = [&backEnd] {
            const bool storing = backEnd.state() == BackEndState::ParaWrite && backEnd.tickCount() >= 100;
            if (storing)
                backEnd.timerUpdate();
            else
                serialTick(backEnd);
        };
        return ticksUntilIdleAgain(backEnd, kMaxTicks, tick) > 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_template = m_dir.filePath(QStringLiteral("template.xlsx"));
        m_outOfLimits = m_dir.filePath(QStringLiteral("out-of-limits.xlsx"));
        const QString problem = WorkbookFixtures::make({
            {m_template, {"--font", "A9=FFFF0000"}},
            {m_outOfLimits, {"--set", "C5=120", "--set", "D5=0", "--set", "E5=100"}},
        });
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        nodeAddr = '1';
        linkKind = LinkNone;
        ParaLists::reset();
    }

    void cleanup()
    {
        m_backEnd.reset();
        m_line.reset();
        linkKind = LinkNone;
    }

    // The workbook's values go to the controller, and a read brings back exactly those: the registers equal
    // the workbook's values, and the other sections show what the controller held.
    void writeThenReadRoundTrip()
    {
        startController();
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_template));
        QCOMPARE(paraSectionSizes.user, 256);
        const QList<UserParaRow> workbookRows = userParaAllRows;

        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        QVERIFY(runToIdle());
        QCOMPARE(writing.last().at(0).toString(), QStringLiteral("写入: OK!"));
        const QStringList writes = ControllerFiles::lines(log(), QStringLiteral("req "));
        QCOMPARE(writes.size(), 22);
        for (int k = 0; k < 22; ++k)
            QVERIFY2(writes.at(k).contains(QStringLiteral("fn=16 addr=0x%1 count=%2")
                                               .arg(QString::number(24 * k, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                               .arg(k < 21 ? 24 : 8)),
                     qPrintable(writes.at(k)));
        const QHash<int, quint16> registers = ControllerFiles::readDump(dump());
        for (int i = 0; i < 256; ++i) {
            const UserParaRow &row = workbookRows.at(i);
            const double scaled = std::round(row.value.toDouble() * double(1 << fractionBits(row.qFormat)));
            const quint32 wire = quint32(qint32(scaled));
            QCOMPARE(registers.value(2 * i), quint16(wire & 0xFFFF));
            QCOMPARE(registers.value(2 * i + 1), quint16(wire >> 16));
        }
        // Past the user section nothing was written.
        QCOMPARE(registers.value(512), quint16(quint32(presetValue(256)) & 0xFFFF));

        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        QVERIFY(runToIdle());
        QCOMPARE(reading.last().at(0).toString(), QStringLiteral("OK!"));
        const QStringList reads = ControllerFiles::lines(log(), QStringLiteral("req ")).mid(22);
        QCOMPARE(reads.size(), 38);
        QVERIFY2(reads.first().contains(QStringLiteral("fn=3 addr=0x0000 count=24")), qPrintable(reads.first()));
        QVERIFY2(reads.last().contains(QStringLiteral("fn=3 addr=0x0378 count=4")), qPrintable(reads.last()));
        QCOMPARE(ControllerFiles::lines(log(), QStringLiteral("frame ")).at(22),
                 QStringLiteral("frame 01030000001845c0"));
        for (int i = 0; i < 256; ++i)
            QCOMPARE(userParaAllRows.at(i).value.toDouble(), workbookRows.at(i).value.toDouble());
        for (int i = 0; i < 32; ++i)
            QCOMPARE(inSigAllRows.at(i).value, QString::number(presetValue(256 + i)));
        QCOMPARE(fctryParaAllRows.last().value, QString::number(presetValue(445)));
    }

    void outOfLimitsWorkbookIsRefusedBeforeAnythingIsSent()
    {
        startController();
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_template));
        m_backEnd->saveParaFilePath(QUrl::fromLocalFile(m_outOfLimits).toString());
        QSignalSpy invalid(m_backEnd.get(), &BackEnd::inputInvalidSig);
        QVERIFY(!m_backEnd->paraFile2Ctrler());
        QCOMPARE(invalid.count(), 1);
        QVERIFY(invalid.first().at(0).toString().startsWith(QStringLiteral("5行超限或不正确")));
        for (int i = 0; i < 30; ++i)
            serialTick(*m_backEnd);
        QCOMPARE(requestCount(), 0);

        // The same from the template itself goes out.
        m_backEnd->saveParaFilePath(QUrl::fromLocalFile(m_template).toString());
        QVERIFY(m_backEnd->paraFile2Ctrler());
        QVERIFY(runToIdle());
        QCOMPARE(requestCount(), 22);
    }

    void automaticReadFollowsOneParameter()
    {
        startController();
        ParaLists::fill(12);
        QSignalSpy update(m_backEnd.get(), &BackEnd::paraRowUpdate);
        m_backEnd->autoRead(true, QStringLiteral("7"));
        for (int i = 0; i < 200 && update.count() < 3; ++i)
            serialTick(*m_backEnd);
        QVERIFY(update.count() >= 3);
        const QStringList requests = ControllerFiles::lines(log(), QStringLiteral("req "));
        for (const QString &request : requests)
            QVERIFY2(request.contains(QStringLiteral("fn=3 addr=0x000A count=2")), qPrintable(request));
        // Row 7 is user parameter 5, in IQ10.
        QCOMPARE(userParaAllRows.at(5).value, QString::asprintf("%.4f", presetValue(5) / 1024.0));
        QCOMPARE(userParaShownRows.at(4).value, userParaAllRows.at(5).value);  // all-rows 3 is hidden

        m_backEnd->autoRead(false, QStringLiteral("7"));
        for (int i = 0; i < 40 && m_backEnd->state() != BackEndState::Idle; ++i)
            serialTick(*m_backEnd);
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        const int sent = requestCount();
        for (int i = 0; i < 20; ++i)
            serialTick(*m_backEnd);
        QCOMPARE(requestCount(), sent);
    }

    // The libmodbus controller answering each read 350 ms after it came, one at a time, or answering only
    // every second request; the user switches the one-row read off and on with the next row at several
    // moments of a read on the line. Every value a row shows is its own, each row chosen gets its value, and
    // after the last "off" no read goes out but the one on the line.
    void automaticReadOfAnotherRowShowsOnlyItsOwnValue_data()
    {
        QTest::addColumn<QStringList>("controller");
        QTest::newRow("answering in 350 ms") << QStringList{"--reply-delay-ms", "350"};
        QTest::newRow("answering every second request") << QStringList{"--every-second"};
    }
    void automaticReadOfAnotherRowShowsOnlyItsOwnValue()
    {
        QFETCH(QStringList, controller);
        startController(controller);
        ParaLists::fill(256);
        const auto own = [](int row) {
            const int i = row - 2;
            const int bits = fractionBits(userParaAllRows.at(i).qFormat);
            return bits ? QString::asprintf("%.4f", presetValue(i) / double(1 << bits)) : QString::number(presetValue(i));
        };
        QList<int> updated;
        connect(m_backEnd.get(), &BackEnd::paraRowUpdate, this, [&](int rowNo) {
            QCOMPARE(userParaAllRows.at(rowNo - 2).value, own(rowNo));
            updated.append(rowNo);
        });
        int row = 20;
        m_backEnd->autoRead(true, QString::number(row));
        for (const int moment : {0, 5, 10, 15, 20}) {
            // A read on the line, `moment` ticks old.
            const int sent = requestCount();
            for (int i = 0; i < 200 && requestCount() == sent; ++i)
                serialTick(*m_backEnd);
            for (int i = 0; i < moment; ++i)
                serialTick(*m_backEnd);
            m_backEnd->autoRead(false, QString::number(row));
            m_backEnd->autoRead(true, QString::number(++row));
            updated.clear();
            for (int i = 0; i < 300 && !updated.contains(row); ++i)
                serialTick(*m_backEnd);
            QVERIFY2(updated.contains(row), qPrintable(QStringLiteral("row %1").arg(row)));
        }
        m_backEnd->autoRead(false, QString::number(row));
        const int sent = requestCount();
        for (int i = 0; i < 60; ++i)
            serialTick(*m_backEnd);
        QVERIFY(requestCount() - sent <= 1);
    }

    // A controller that answers each request 1.5 s after it came, one at a time: past the write's wait
    // (50 ticks) and the read's (62 ticks), so every block goes out again before its answer, and the answer
    // to the repeat follows 1.5 s after the first. The write still sends each block at most twice and leaves
    // nothing queued at the controller; the read brings back every value right.
    // The write's ticks are 22 ms of line time: a block's second repeat would go 100 ticks (2.2 s) after
    // it, 0.7 s after the answer is due; on the program's 16 ms the answer had only 0.1 s to come through
    // the pseudo-terminals and the controller, which a loaded machine overran.
    void slowControllerGetsEveryBlockRight()
    {
        constexpr int kWriteTickMs = 22;
        startController({"--reply-delay-ms", "1500"});
        ParaLists::fill(24);                       // two write blocks
        paraSectionSizes.total = 24 + 12;          // three read blocks: the user rows and 12 input signals
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        // The flash wait in real time too, as in the program: "写入: OK!" comes 185 ticks after the last answer.
        BackEnd &backEnd = *m_backEnd;
        QVERIFY(ticksUntilIdleAgain(backEnd, kMaxTicks, [&backEnd] { serialTick(backEnd, kWriteTickMs); }) > 0);
        QCOMPARE(writing.last().at(0).toString(), QStringLiteral("写入: OK!"));
        const QStringList writes = ControllerFiles::lines(log(), QStringLiteral("req "));
        const qsizetype first = writes.filter(QStringLiteral("fn=16 addr=0x0000 count=24")).size();
        const qsizetype second = writes.filter(QStringLiteral("fn=16 addr=0x0018 count=24")).size();
        QVERIFY2(first >= 1 && first <= 2 && second >= 1 && second <= 2 && first + second == writes.size(),
                 qPrintable(writes.join(QLatin1Char('\n'))));
        // Nothing was left queued: the controller takes no request after the end.
        QThread::msleep(2500);
        QCOMPARE(requestCount(), int(writes.size()));
        const QHash<int, quint16> registers = ControllerFiles::readDump(dump());
        QVector<double> written;
        for (int i = 0; i < 24; ++i) {
            const UserParaRow &row = userParaAllRows.at(i);
            const int scale = 1 << fractionBits(row.qFormat);
            const qint32 wire = qint32(std::round(row.value.toDouble() * scale));
            QCOMPARE(registers.value(2 * i), quint16(quint32(wire) & 0xFFFF));
            QCOMPARE(registers.value(2 * i + 1), quint16(quint32(wire) >> 16));
            written << double(wire) / scale;
        }

        for (UserParaRow &row : userParaAllRows)
            row.value = QStringLiteral("stale");
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        QVERIFY(runToIdle());
        QCOMPARE(reading.last().at(0).toString(), QStringLiteral("OK!"));
        for (int i = 0; i < 24; ++i)
            QCOMPARE(userParaAllRows.at(i).value.toDouble(), written.at(i));
        for (int i = 0; i < 12; ++i)
            QCOMPARE(inSigAllRows.at(i).value, QString::number(presetValue(24 + i)));
    }

    // Another station answering in the controller's place: the identity read takes none of its answers.
    void answersOfAnotherStationAreNotTaken()
    {
        startController({"--reply-station", "2"});
        m_backEnd->getDevInfo();
        QVERIFY(runToIdle());
        QCOMPARE(ControllerFiles::lines(log(), QStringLiteral("req ")).filter(QStringLiteral("reply=yes")).size(), 3);
        QCOMPARE(m_backEnd->softVer(), QStringLiteral("SWver"));
        QCOMPARE(m_backEnd->hwVer(), QStringLiteral("HWver"));
        QCOMPARE(m_backEnd->type(), QStringLiteral("TYPE"));
    }

    void stopParaInTheMiddleOfARead()
    {
        startController({"--reply-delay-ms", "30"});
        ParaLists::fill(256);
        QSignalSpy update(m_backEnd.get(), &BackEnd::userParaUpdate);
        m_backEnd->paraRead();
        m_backEnd->paraRead();  // pressed twice: the second waits in the queue
        for (int i = 0; i < 300 && requestCount() < 5; ++i)
            serialTick(*m_backEnd);
        QCOMPARE(requestCount(), 5);
        m_backEnd->stopPara();
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        for (int i = 0; i < 60; ++i)
            serialTick(*m_backEnd);
        QCOMPARE(requestCount(), 5);
        QCOMPARE(update.count(), 0);
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        QCOMPARE(userParaAllRows.at(0).value, QStringLiteral("0.5"));  // nothing was applied
    }
};

QTEST_GUILESS_MAIN(ParaIntegrationTest)
#include "ParaIntegrationTest.moc"
