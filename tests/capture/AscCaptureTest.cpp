// Loading .asc logs into the capture: logs written by python3-can and by can-utils' log2asc give the series
// that canmatrix decodes from what python3-can reads back; loading runs in slices, also through lines far
// too long to be frames, and a newer action cancels a running load.

#include "CanLogWriter.h"
#include "CaptureFixture.h"
#include "PeerProcess.h"
#include "ThreadCpuClock.h"

#include <QRandomGenerator>

#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <limits>
#include <memory>

#include <sys/stat.h>

using captureFixture::Rig;
using captureFixture::slotOf;
using captureFixture::writeFile;

namespace {

const QByteArray kHeader = "date Mon Jan 1 00:00:00.000 am 2024\nbase hex  timestamps absolute\nno internal events logged\n";

// The most a load may hold the GUI thread at a time: a slice of work and what little goes past its end.
constexpr qint64 kLongestStallMs = 100;

// Waits for the end of a load: its last signal is modeChanged. Only a load that never ends meets the limit:
// the longest, 4 GiB of a sparse file, takes 20 s, and 40 s beside a full test run.
bool waitForLoad(CanSignalCapture &capture)
{
    QSignalSpy done(&capture, &CanSignalCapture::modeChanged);
    return capture.ascLoadProgress() == 100 || done.wait(180000);
}

QByteArray motorLine(const char *time, int speedRaw)
{
    return QByteArray(time) + " 1 100 Rx d 8 " + QByteArray::number(speedRaw & 0xFF, 16) + " "
           + QByteArray::number(speedRaw >> 8, 16) + " 00 00 00 00 00 00\n";
}

// The header, then frames 10 ms apart from firstSecond on, their raw speeds counting up from firstRaw.
QByteArray motorLog(int frames, int firstRaw, double firstSecond = 0.0)
{
    QByteArray log = kHeader;
    for (int i = 0; i < frames; ++i)
        log += motorLine(QByteArray::number(firstSecond + i * 0.01, 'f', 6).constData(), firstRaw + i);
    return log;
}

// The longest time the GUI thread worked without getting back to its event loop, seen by a 1 ms timer as
// the thread's CPU time between two of its ticks: being preempted on a loaded machine does not count.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = cpuMs();
            m_longestMs = std::max(m_longestMs, now - m_lastMs);
            m_lastMs = now;
        });
        m_lastMs = cpuMs();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longestMs; }

private:
    static qint64 cpuMs() { return ThreadCpuClock::nowNs() / 1000000; }

    QTimer m_timer;
    qint64 m_lastMs = 0;
    qint64 m_longestMs = 0;
};

// Whether a file with a hole of 8 MiB takes (nearly) no disk in this folder.
bool makesSparseFiles(const QString &probePath)
{
    const qint64 hole = qint64(8) << 20;
    QFile file(probePath);
    struct stat st {};
    const bool sparse = file.open(QIODevice::WriteOnly) && file.resize(hole) && fstat(file.handle(), &st) == 0
                        && qint64(st.st_blocks) * 512 < hole / 16;
    file.remove();
    return sparse;
}

// Compares the store with "key ms value" lines (one per sample, in log order) of the peer script.
void compareWithReference(const WaveDatabase &db, const QString &expectedPath)
{
    QHash<QString, QVector<WaveSample>> expected;
    QFile file(expectedPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().trimmed().split(' ');
        const double value = std::strtod(f.value(2).constData(), nullptr);
        if (f.size() == 3 && std::isfinite(value)) // NaN and infinite values are not stored
            expected[QString::fromLatin1(f.at(0))].append(WaveSample{f.at(1).toLongLong(), value});
    }
    QVERIFY(expected.size() > 10);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const WaveSeries *s = db.series(it.key());
        QVERIFY2(s && s->size() == it.value().size(), qPrintable(it.key()));
        for (int i = 0; i < it.value().size(); ++i) {
            const WaveSample got = s->at(i);
            const WaveSample want = it.value().at(i);
            QVERIFY2(got.timeMs == want.timeMs && got.value == want.value,
                     qPrintable(QStringLiteral("%1 #%2: %3 ms %4, expected %5 ms %6")
                                    .arg(it.key())
                                    .arg(i)
                                    .arg(got.timeMs)
                                    .arg(got.value, 0, 'g', 17)
                                    .arg(want.timeMs)
                                    .arg(want.value, 0, 'g', 17)));
        }
    }
    int nonEmpty = 0;
    for (int i = 0; i < db.seriesCount(); ++i)
        nonEmpty += db.seriesAt(i).isEmpty() ? 0 : 1;
    QCOMPARE(nonEmpty, int(expected.size()));
}

} // namespace

class AscCaptureTest : public QObject
{
    Q_OBJECT

private slots:
    void logsOfOtherToolsLoadAsCanmatrixDecodesThem_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("python-can ASCWriter") << QStringLiteral("asc-python");
        QTest::newRow("can-utils log2asc") << QStringLiteral("asc-log2asc");
    }

    void logsOfOtherToolsLoadAsCanmatrixDecodesThem()
    {
        QFETCH(QString, writer);
        QFile dbcFile(QFINDTESTDATA("data/crosscheck.dbc"));
        QVERIFY(dbcFile.open(QIODevice::ReadOnly));
        Rig rig(dbcFile.readAll());
        const QString asc = rig.path("log.asc");
        const QString expectedPath = rig.path("expected.txt");
        QString output;
        QVERIFY2(PeerProcess::run(PeerProcess::pythonPath(),
                                  {captureFixture::peerScript(), writer, QFINDTESTDATA("data/crosscheck.dbc"), "4000",
                                   "5", asc, expectedPath},
                                  120000, &output),
                 qPrintable(output));

        rig.capture.setRealtimeMode(false);
        rig.capture.loadAscFile(QUrl::fromLocalFile(asc));
        QVERIFY(waitForLoad(rig.capture));
        QCOMPARE(rig.capture.loadedAscFile(), asc);

        compareWithReference(rig.capture.database(), expectedPath);
        QVERIFY(!rig.capture.database().gaps().empty()); // the writers were given pauses of 3 to 6 s
    }

    // The configurator's own CAN log (CanLogWriter), read back by python-can and decoded by canmatrix.
    void theConfiguratorsOwnCanLogLoads()
    {
        QFile dbcFile(QFINDTESTDATA("data/crosscheck.dbc"));
        QVERIFY(dbcFile.open(QIODevice::ReadOnly));
        Rig rig(dbcFile.readAll());
        struct Kind
        {
            quint32 id;
            bool extended;
            quint8 length;
        };
        const Kind kinds[] = {{0x100, false, 8}, {0x200, false, 8}, {0x101, true, 8}, {0x303, false, 8},
                              {0x400, false, 6}, {0x800, true, 8},  {0x5, false, 3},  {0x8, false, 2}};
        CanLogWriter writer;
        QVERIFY(writer.open());
        QRandomGenerator rng(21);
        qint64 ms = 0; // the log's first line is at 0.000 s
        for (int i = 0; i < 3000; ++i) {
            const Kind &k = kinds[rng.bounded(int(std::size(kinds)))];
            CanMsg msg;
            msg.id = k.id;
            msg.extended = k.extended;
            msg.length = k.length;
            for (int b = 0; b < k.length; ++b) // the link layer zeroes the bytes past the length
                msg.data[b] = quint8(rng.bounded(256));
            writer.write(msg, ms);
            ms += rng.bounded(100) == 0 ? 4000 : rng.bounded(4);
        }
        const QString asc = QFileInfo(writer.fileName()).absoluteFilePath();
        writer.close();

        const QString expectedPath = rig.path("expected.txt");
        QString output;
        QVERIFY2(PeerProcess::run(PeerProcess::pythonPath(),
                                  {captureFixture::peerScript(), "asc-read", QFINDTESTDATA("data/crosscheck.dbc"), asc,
                                   expectedPath},
                                  120000, &output),
                 qPrintable(output));
        rig.capture.setRealtimeMode(false);
        rig.capture.loadAscFile(QUrl::fromLocalFile(asc));
        QVERIFY(waitForLoad(rig.capture));
        compareWithReference(rig.capture.database(), expectedPath);
        QVERIFY(!rig.capture.database().gaps().empty());
    }

    void aLogLoadsInSlicesWithProgress()
    {
        Rig rig;
        const QString asc = writeFile(rig.path("big.asc"), motorLog(2000, 0));
        rig.capture.setRealtimeMode(false);
        rig.capture.ascLoader().setSliceBudgetMs(-1); // end every slice at the first look at the clock
        QSignalSpy progress(&rig.capture, &CanSignalCapture::ascLoadProgressChanged);
        QSignalSpy mode(&rig.capture, &CanSignalCapture::modeChanged);
        // 100 % means the load has ended: the window takes it for the moment to show the log's name.
        int hundredWhileLoading = 0;
        connect(&rig.capture, &CanSignalCapture::ascLoadProgressChanged, this, [&] {
            if (rig.capture.ascLoadProgress() == 100 && rig.capture.ascLoader().isLoading())
                ++hundredWhileLoading;
        });
        rig.capture.loadAscFile(QUrl::fromLocalFile(asc));
        QCOMPARE(mode.count(), 0); // the window learns the new name only at the end
        QVERIFY(rig.capture.ascLoadProgress() < 100);
        QVERIFY(waitForLoad(rig.capture));
        QCOMPARE(mode.count(), 1);
        QCOMPARE(hundredWhileLoading, 0);
        QVERIFY(progress.count() > 10);
        QCOMPARE(rig.capture.ascLoadProgress(), 100);
        QCOMPARE(rig.series("Motor.Speed")->size(), qint64(2000));
        QCOMPARE(rig.series("Motor.Speed")->at(0).timeMs, qint64(0));
        QVERIFY(rig.capture.followLatest());
        QCOMPARE(rig.capture.viewT1(), 19990);
    }

    // A line far too long to be a frame is skipped a block at a time, each block a step of its own: with
    // every slice ending at its first look at the clock, the progress climbs through the line in steps of
    // a block or so, and the frames after it load.
    void overlongLinesAreSkippedInSteps_data()
    {
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<bool>("lineEnd");
        const QByteArray megabytes(8 << 20, 'A');
        QTest::newRow("multi-megabyte line") << megabytes << true;
        QTest::newRow("run of NUL bytes") << QByteArray(8 << 20, '\0') << true;
        QTest::newRow("no line end at all") << megabytes << false;
        QTest::newRow("NUL bytes to the end") << QByteArray(8 << 20, '\0') << false;
    }

    void overlongLinesAreSkippedInSteps()
    {
        QFETCH(QByteArray, filler);
        QFETCH(bool, lineEnd);
        Rig rig;
        const QByteArray before = motorLog(1000, 0);
        QByteArray log = before + filler;
        if (lineEnd)
            log += "\n" + motorLog(1000, 1000, 10.0).mid(kHeader.size());
        const QString path = writeFile(rig.path("long.asc"), log);
        rig.capture.setRealtimeMode(false);
        rig.capture.ascLoader().setSliceBudgetMs(-1);
        QVector<int> progress;
        connect(&rig.capture, &CanSignalCapture::ascLoadProgressChanged, this,
                [&] { progress.append(rig.capture.ascLoadProgress()); });
        rig.capture.loadAscFile(QUrl::fromLocalFile(path));
        QVERIFY(waitForLoad(rig.capture));

        // The filler is 8 blocks of the loader's reads; a step may hold a block and the lines around it.
        const int blockPercent = int((AscLoader::kReadBytes + AscLoader::kMaxLineBytes) * 100 / log.size()) + 2;
        int largestStep = 0;
        for (int i = 1; i < progress.size(); ++i)
            largestStep = std::max(largestStep, progress.at(i) - progress.at(i - 1));
        QVERIFY2(largestStep <= blockPercent, qPrintable(QStringLiteral("a slice read %1 % of the log").arg(largestStep)));
        QCOMPARE(progress.last(), 100);
        const WaveSeries *speed = rig.series("Motor.Speed");
        QCOMPARE(speed->size(), qint64(lineEnd ? 2000 : 1000));
        QCOMPARE(speed->at(speed->size() - 1).value, (lineEnd ? 1999 : 999) * 0.5);
    }

    // A long run of NUL bytes, as a crashed logger leaves in a file it had extended (a sparse file here, so
    // it costs no disk): the event loop is never held much beyond the slice budget, and the frames after the
    // run load. Read whole in one step, the run held the GUI thread for seconds.
    void aHugeRunOfNulBytesKeepsTheSliceBudget()
    {
        Rig rig;
        if (!makesSparseFiles(rig.path("probe")))
            QSKIP("the file system of the temporary folder makes no sparse files: the run would take 4 GiB of disk");
        const QString path = rig.path("hole.asc");
        const qint64 hole = qint64(4) << 30;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(motorLog(1000, 0));
            QVERIFY(file.resize(file.size() + hole));
            QVERIFY(file.seek(file.size()));
            file.write("\n" + motorLog(1000, 1000, 10.0).mid(kHeader.size()));
        }
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY2(qint64(st.st_blocks) * 512 < hole / 16, "the file system wrote the run out instead of a hole");

        rig.capture.setRealtimeMode(false);
        QVector<int> progress;
        connect(&rig.capture, &CanSignalCapture::ascLoadProgressChanged, this,
                [&] { progress.append(rig.capture.ascLoadProgress()); });
        StallProbe probe;
        rig.capture.loadAscFile(QUrl::fromLocalFile(path));
        QVERIFY(waitForLoad(rig.capture));
        // The budget, and a block read on top, with room for a slow (sanitised, loaded) machine.
        QVERIFY2(probe.longestMs() < AscLoader::kSliceMs + 200,
                 qPrintable(QStringLiteral("the event loop was held for %1 ms").arg(probe.longestMs())));
        QVERIFY(progress.size() > 10);
        QCOMPARE(rig.series("Motor.Speed")->size(), qint64(2000));
    }

    // One message of tens of thousands of signals (a DBC may describe a quarter of a million): a frame takes
    // milliseconds to store, the first one far more as it makes every series, and the cap trims as many
    // series. Stored a piece at a time with a look at the clock between pieces, the frames keep the event
    // loop within the budget; and each series, holding few samples under the cap, takes small chunks, so
    // the store stays near the cap's bytes plus a small cost a signal. The load runs up to three times, each
    // in a fresh store, and the quickest counts: beside a full parallel test run the thread's CPU time of one
    // piece (about 50 ms alone) once grew past twice that, while a load that stopped storing in pieces holds
    // the loop for seconds every time.
    void aVeryWideMessageKeepsTheSliceBudget()
    {
        constexpr int kSignals = 60000;
        constexpr int kFrames = 250;
        QByteArray dbc = "BO_ 256 Wide: 8 E\n";
        for (int s = 0; s < kSignals; ++s)
            dbc += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s % 64) + "|1@1+ (1,0) [0|1] \"\" E\n";
        QByteArray log = kHeader;
        for (int i = 0; i < kFrames; ++i) {
            log += QByteArray::number(i * 0.01, 'f', 2) + " 1 100 Rx d 8 "
                   + (i % 2 ? "FF FF FF FF FF FF FF FF\n" : "00 00 00 00 00 00 00 00\n");
        }
        const qint64 cap = qint64(kSignals) * 10; // trimmed from the tenth frame on
        std::unique_ptr<Rig> loaded;
        qint64 quickest = std::numeric_limits<qint64>::max();
        for (int attempt = 0; attempt < 3 && quickest >= kLongestStallMs; ++attempt) {
            loaded = std::make_unique<Rig>(dbc);
            const QString path = writeFile(loaded->path("wide.asc"), log);
            loaded->capture.database().setSampleCap(cap);
            loaded->capture.setRealtimeMode(false);
            StallProbe probe;
            loaded->capture.loadAscFile(QUrl::fromLocalFile(path));
            QVERIFY(waitForLoad(loaded->capture));
            quickest = std::min(quickest, probe.longestMs());
        }
        QVERIFY2(quickest < kLongestStallMs, qPrintable(QStringLiteral("the event loop was held for %1 ms").arg(quickest)));
        Rig &rig = *loaded;

        const WaveDatabase &db = rig.capture.database();
        QCOMPARE(db.seriesCount(), kSignals);
        for (const int s : {0, kSignals / 2, kSignals - 1}) {
            const WaveSeries *series = rig.series(QStringLiteral("Wide.S%1").arg(s));
            QCOMPARE(series->lastTime(), qint64(kFrames - 1) * 10);
            QCOMPARE(series->at(series->size() - 1).value, 1.0);
        }
        QVERIFY(db.sampleCount() <= cap);
        QVERIFY2(db.bytesAllocated() <= cap * 16 + qint64(kSignals) * 1024,
                 qPrintable(QStringLiteral("%1 bytes a signal").arg(db.bytesAllocated() / kSignals)));
    }

    void aNewerActionCancelsARunningLoad_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("another log") << QStringLiteral("load");
        QTest::newRow("real-time mode") << QStringLiteral("realtime");
        QTest::newRow("clearing") << QStringLiteral("clear");
    }

    void aNewerActionCancelsARunningLoad()
    {
        QFETCH(QString, action);
        Rig rig;
        const QString first = writeFile(rig.path("first.asc"), motorLog(3000, 0));
        const QString second = writeFile(rig.path("second.asc"), motorLog(5, 10000));
        rig.capture.setRealtimeMode(false);
        rig.capture.ascLoader().setSliceBudgetMs(-1);
        rig.capture.loadAscFile(QUrl::fromLocalFile(first));
        QVERIFY(rig.capture.ascLoader().isLoading());
        QCoreApplication::processEvents(); // a few slices of the first log

        if (action == "load") {
            rig.capture.ascLoader().setSliceBudgetMs(AscLoader::kSliceMs);
            rig.capture.loadAscFile(QUrl::fromLocalFile(second));
        } else if (action == "realtime") {
            rig.capture.setRealtimeMode(true);
        } else {
            rig.capture.clearAllData();
        }
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!rig.capture.ascLoader().isLoading());
        const WaveSeries *speed = rig.series("Motor.Speed");
        if (action == "load") {
            // Only the second log: raw 10000.. is 5000..
            QVERIFY(speed && speed->size() == 5);
            QCOMPARE(speed->at(0).value, 5000.0);
            QCOMPARE(rig.capture.loadedAscFile(), second);
        } else {
            QVERIFY(!speed || speed->isEmpty());
            QVERIFY(rig.capture.ascLoadProgress() == 0);
        }
    }

    // Neither a FIFO (opening it would wait for a writer on the GUI thread) nor a device is read.
    void aLogThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << QStringLiteral("missing");
        QTest::newRow("FIFO without a writer") << QStringLiteral("fifo");
        QTest::newRow("endless device") << QStringLiteral("device");
    }

    void aLogThatCannotBeOpened()
    {
        QFETCH(QString, kind);
        Rig rig;
        rig.motor(5, 1);
        QString path = rig.path("missing.asc");
        if (kind == "fifo") {
            path = rig.path("fifo.asc");
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            path = QStringLiteral("/dev/zero");
        }
        QTest::ignoreMessage(QtWarningMsg, qPrintable("loadAscFile: cannot open \"" + path + "\""));
        rig.capture.loadAscFile(QUrl::fromLocalFile(path));
        QVERIFY(!rig.capture.ascLoader().isLoading());
        QCOMPARE(rig.capture.loadedAscFile(), path);
        QCOMPARE(rig.capture.ascLoadProgress(), 0);
        QCOMPARE(rig.capture.database().seriesCount(), 0);
    }

    void logsWithoutFrames_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("only the header") << kHeader;
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("one endless line") << QByteArray(200000, '1');
    }

    void logsWithoutFrames()
    {
        QFETCH(QByteArray, content);
        Rig rig;
        rig.capture.setRealtimeMode(false);
        rig.capture.setCursor1Active(true);
        rig.capture.loadAscFile(QUrl::fromLocalFile(writeFile(rig.path("empty.asc"), content)));
        QVERIFY(waitForLoad(rig.capture));
        QCOMPARE(rig.capture.ascLoadProgress(), 100);
        QVERIFY(rig.capture.followLatest());
        QVERIFY(!rig.capture.cursor1Active());
        QCOMPARE(rig.capture.database().seriesCount(), 0);
    }

    // A log may start at time 0, a real time whose first pause is a gap like any other; times before
    // zero are times like any other too (a logger may stamp frames before its trigger so).
    void timesOfASmallLog_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QVector<qint64>>("times");
        QTest::addColumn<qint64>("gapStart");
        QTest::addColumn<qint64>("gapEnd");
        QTest::newRow("starting at 0") << kHeader + motorLine("0.000000", 1) + motorLine("4.000000", 2)
                                              + motorLine("4.001", 3)
                                       << QVector<qint64>{0, 4000, 4001} << qint64(0) << qint64(4000);
        QTest::newRow("negative times") << kHeader + motorLine("-4.5", 1) + motorLine("-0.0015", 2) + motorLine("0.25", 3)
                                        << QVector<qint64>{-4500, -1, 250} << qint64(-4500) << qint64(-1);
    }

    void timesOfASmallLog()
    {
        QFETCH(QByteArray, log);
        QFETCH(QVector<qint64>, times);
        QFETCH(qint64, gapStart);
        QFETCH(qint64, gapEnd);
        Rig rig;
        rig.capture.setRealtimeMode(false);
        rig.capture.loadAscFile(QUrl::fromLocalFile(writeFile(rig.path("small.asc"), log)));
        QVERIFY(waitForLoad(rig.capture));
        const WaveSeries *speed = rig.series("Motor.Speed");
        QCOMPARE(speed->size(), qint64(times.size()));
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(speed->at(i).timeMs, times.at(i));
        QCOMPARE(rig.capture.database().gaps().size(), size_t(1));
        QCOMPARE(rig.capture.database().gaps().front().startMs, gapStart);
        QCOMPARE(rig.capture.database().gaps().front().endMs, gapEnd);
        QCOMPARE(rig.capture.viewT0(), times.first());
        QCOMPARE(rig.capture.viewT1(), times.last());
    }

    void framesGoingBackInTimeAreDroppedWithOneLogLine()
    {
        Rig rig;
        const QByteArray log = kHeader + motorLine("2.0", 1) + motorLine("1.0", 2) + motorLine("1.5", 3)
                               + motorLine("3.0", 4);
        const QString path = writeFile(rig.path("back.asc"), log);
        rig.capture.setRealtimeMode(false);
        // Two signals, two frames each: four samples, one line.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^loadAscFile: 4 samples older than"));
        rig.capture.loadAscFile(QUrl::fromLocalFile(path));
        QVERIFY(waitForLoad(rig.capture));
        const WaveSeries *speed = rig.series("Motor.Speed");
        QCOMPARE(speed->size(), qint64(2));
        QCOMPARE(speed->at(0).timeMs, qint64(2000));
        QCOMPARE(speed->at(1).timeMs, qint64(3000));
    }

    void loadingALogForgetsTheValuesOfTheLastOne()
    {
        Rig rig;
        rig.capture.setRealtimeMode(false);
        rig.capture.setPlotSignal(0, 0, "Motor.Speed");
        rig.capture.loadAscFile(QUrl::fromLocalFile(writeFile(rig.path("a.asc"), kHeader + motorLine("0", 20000))));
        QVERIFY(waitForLoad(rig.capture));
        rig.capture.loadAscFile(QUrl::fromLocalFile(writeFile(rig.path("b.asc"), kHeader + motorLine("0", 2) + motorLine("1", 6))));
        QVERIFY(waitForLoad(rig.capture));
        rig.capture.autoScaleTick();
        // Speed 1..3 from the second log only, not 10000 from the first.
        const QVariantMap slot = rig.capture.plotConfig(0).value("slots").toList().at(0).toMap();
        QCOMPARE(slot.value("mid").toDouble(), 2.0);
        QCOMPARE(slot.value("amp").toDouble(), 1.0);
    }

    // The store emptied, whichever way: "清除", real-time mode switched on after a log, or another log. The
    // window is told while the store is empty (it repaints and re-reads on windowChanged), and with automatic
    // amplitude every band starts afresh: a speed of 10 to 20 after one of 0 to 160 is shown in 10..20, not
    // in the band of the data that are gone.
    void emptyingTheStoreIsAnnouncedAndBandsStartAfresh_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("清除") << "clear";
        QTest::newRow("real-time mode on") << "real-time";
        QTest::newRow("another log") << "log";
    }

    void emptyingTheStoreIsAnnouncedAndBandsStartAfresh()
    {
        QFETCH(QString, how);
        Rig rig;
        rig.capture.setRealtimeMode(false);
        QVERIFY(rig.capture.autoScaleY());
        rig.capture.setPlotSignal(0, 0, "Motor.Speed");
        rig.capture.setPlotSignal(0, 1, "Motor.Temp");
        // Speeds 0, 0.5 and 160.
        rig.capture.loadAscFile(QUrl::fromLocalFile(writeFile(rig.path("wide.asc"), motorLog(2, 0, 1.0) + motorLine("2.000000", 320))));
        QVERIFY(waitForLoad(rig.capture));
        rig.capture.autoScaleTick();
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 80.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 80.0);

        qint64 samplesAtFirstAnnouncement = -1;
        connect(&rig.capture, &CanSignalCapture::windowChanged, this, [&] {
            if (samplesAtFirstAnnouncement < 0)
                samplesAtFirstAnnouncement = rig.capture.database().sampleCount();
        });
        QSignalSpy plots(&rig.capture, &CanSignalCapture::plotsChanged);
        if (how == "clear") {
            rig.capture.clearAllData();
        } else if (how == "real-time") {
            rig.capture.setRealtimeMode(true);
        } else {
            // Speeds 10 to 15 in steps of 0.5, then 20: as the frames below.
            const QByteArray narrow = motorLog(11, 20, 5.0) + motorLine("5.500000", 40);
            rig.capture.loadAscFile(QUrl::fromLocalFile(writeFile(rig.path("narrow.asc"), narrow)));
        }
        QCOMPARE(samplesAtFirstAnnouncement, qint64(0));
        QVERIFY(plots.count() >= 1);
        if (how == "log") {
            QVERIFY(waitForLoad(rig.capture));
        } else {
            QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 0.0); // a fresh slot
            QCOMPARE(slotOf(rig.capture, 0, 1).value("amp").toDouble(), 0.0);
            for (int i = 0; i <= 10; ++i)
                rig.motor(5000 + i * 10, quint16(20 + i));
            rig.motor(5500, 40);
        }
        rig.capture.autoScaleTick();
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 15.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 5.0);
    }
};

QTEST_MAIN(AscCaptureTest)
#include "AscCaptureTest.moc"
