// The repeated-failure lines on a clock moved by hand: a failure that comes on every 16 ms poll gets at most
// one line a second, each with how often it came, and nothing it counted is lost; failures that take turns
// are counted apart; one that was quiet for a while is written at once when it comes back.
#include "DebugLines.h"
#include "FailureLog.h"

#include <QtTest>

namespace {
constexpr qint64 kPollMs = 16;
} // namespace

class FailureLogTest : public QObject
{
    Q_OBJECT

private slots:
    // pattern: per poll, the failure that comes ("A", "B" or "-" for none), repeated over the run.
    void atMostOneLineASecondAndEveryTimeCounted_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("polls");
        QTest::newRow("one failure on every poll for 10 s") << "A" << 625;
        QTest::newRow("two failures taking turns") << "AB" << 625;
        QTest::newRow("a failure on every third poll") << "A--" << 625;
        QTest::newRow("bursts of a second with quiet seconds between") << QString(62, 'A') + QString(63, '-')
                                                                       << 625;
    }

    void atMostOneLineASecondAndEveryTimeCounted()
    {
        QFETCH(QString, pattern);
        QFETCH(int, polls);
        qint64 nowMs = 0;
        FailureLog log([&nowMs] { return nowMs; });
        DebugLines debug;
        const QString texts[] = {QStringLiteral("PCAN bus error, ch: 0 status: 10"),
                                 QStringLiteral("PCAN bus error, ch: 0 status: 8")};
        int came[2] = {0, 0};
        for (int i = 0; i < polls; ++i, nowMs += kPollMs) {
            const QChar c = pattern.at(i % pattern.size());
            if (c != QLatin1Char('-')) {
                const int k = c == QLatin1Char('A') ? 0 : 1;
                log.report(texts[k]);
                ++came[k];
            }
            log.flushDue();
        }
        // The failures stop; a second later what was still counted is written.
        for (int i = 0; i < 70; ++i, nowMs += kPollMs)
            log.flushDue();

        const qint64 runMs = qint64(polls + 70) * kPollMs;
        for (int k = 0; k < 2; ++k) {
            const QStringList lines = debug.startingWith(texts[k]);
            QVERIFY2(lines.size() <= runMs / 1000 + 1, qPrintable(lines.join('\n')));
            QCOMPARE(debug.timesReported(texts[k]), came[k]);
        }
    }

    void failureBackAfterAQuietSecondIsWrittenAtOnce()
    {
        qint64 nowMs = 0;
        FailureLog log([&nowMs] { return nowMs; });
        DebugLines debug;
        const QString text = QStringLiteral("ControlCAN receive err: -1");
        log.report(text);
        nowMs += 500;
        log.report(text);  // counted
        QCOMPARE(debug.lines(), QStringList{text});
        nowMs += 600;
        log.flushDue();
        QCOMPARE(debug.lines(), (QStringList{text, text}));  // once more: a plain line
        nowMs += 1100;
        log.flushDue();  // quiet for a second: forgotten
        debug.clear();
        log.report(text);
        QCOMPARE(debug.lines(), QStringList{text});
    }
};

QTEST_GUILESS_MAIN(FailureLogTest)
#include "FailureLogTest.moc"
