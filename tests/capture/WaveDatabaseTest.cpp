// The sample store: index ranges, value ranges, nearest samples and min/max buckets compared with numpy on
// random series; gaps and the compressed time axis; the sample cap.

#include "PeerProcess.h"
#include "WaveDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace {

QString peerScript()
{
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/capture/capture_peers.py");
}

double number(const QByteArray &text)
{
    return std::strtod(text.constData(), nullptr);
}

std::vector<TimeGap> gapsAfter(const QList<qint64> &frameTimes)
{
    WaveDatabase db;
    for (qint64 t : frameTimes)
        db.noteFrameTime(t);
    return db.gaps();
}

} // namespace

Q_DECLARE_METATYPE(std::vector<TimeGap>)

bool operator==(const TimeGap &a, const TimeGap &b)
{
    return a.startMs == b.startMs && a.endMs == b.endMs;
}

class WaveDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void answersEqualNumpy()
    {
        QTemporaryDir dir;
        const QString reference = dir.filePath(QStringLiteral("store.txt"));
        QString output;
        QVERIFY2(PeerProcess::run(PeerProcess::pythonPath(), {peerScript(), "store", "3", reference}, 60000, &output),
                 qPrintable(output));
        QFile file(reference);
        QVERIFY(file.open(QIODevice::ReadOnly));

        WaveDatabase db;
        QString key;
        int checks = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            const QList<QByteArray> f = line.split(' ');
            if (f.at(0) == "series") {
                key = QString::fromLatin1(f.at(1));
                const QList<QByteArray> times = file.readLine().trimmed().split(' ');
                const QList<QByteArray> values = file.readLine().trimmed().split(' ');
                QCOMPARE(times.size(), f.at(2).toInt());
                for (int i = 0; i < times.size(); ++i)
                    QVERIFY(db.addSample(key, times.at(i).toLongLong(), number(values.at(i))));
            } else if (f.at(0) == "range") {
                const qint64 t0 = f.at(1).toLongLong();
                const qint64 t1 = f.at(2).toLongLong();
                const auto range = db.indexRange(key, t0, t1);
                QVERIFY2(range.first == f.at(3).toLongLong() && range.second == f.at(4).toLongLong(), line.constData());
                double lo = 0.0;
                double hi = 0.0;
                const bool found = db.valueRange(key, t0, t1, lo, hi);
                QVERIFY2(found == (f.at(5) != "none"), line.constData());
                if (found)
                    QVERIFY2(lo == number(f.at(5)) && hi == number(f.at(6)), line.constData());
            } else if (f.at(0) == "nearest") {
                const std::optional<WaveSample> s = db.nearestSample(key, f.at(1).toLongLong());
                QVERIFY2(s && s->timeMs == f.at(2).toLongLong() && s->value == number(f.at(3)), line.constData());
            } else if (f.at(0) == "buckets") {
                const BucketSet &set = db.minMaxBuckets(key, f.at(1).toLongLong(), f.at(2).toLongLong(), f.at(3).toInt());
                QVERIFY2(set.step == f.at(4).toLongLong() && set.start == f.at(5).toLongLong(), line.constData());
                QVERIFY2(int(set.buckets.size()) == f.size() - 6, line.constData());
                for (int i = 6; i < f.size(); ++i) {
                    const ValueBucket &b = set.buckets[size_t(i - 6)];
                    if (f.at(i) == "-") {
                        QVERIFY2(!b.valid, line.constData());
                    } else {
                        const QList<QByteArray> mm = f.at(i).split(',');
                        QVERIFY2(b.valid && b.min == number(mm.at(0)) && b.max == number(mm.at(1)), line.constData());
                    }
                }
            }
            ++checks;
        }
        QVERIFY(checks > 500);
    }

    void gapsBetweenFrames_data()
    {
        QTest::addColumn<QList<qint64>>("frames");
        QTest::addColumn<std::vector<TimeGap>>("gaps");
        QTest::newRow("a pause of exactly 3000 ms is no gap") << QList<qint64>{1000, 4000} << std::vector<TimeGap>{};
        QTest::newRow("3001 ms is a gap") << QList<qint64>{1000, 4001} << std::vector<TimeGap>{{1000, 4001}};
        // Logs of other tools start at 0.000000: the first frame at time 0 is a frame like any other.
        QTest::newRow("after a first frame at time 0") << QList<qint64>{0, 5000} << std::vector<TimeGap>{{0, 5000}};
        QTest::newRow("a frame going back changes nothing")
            << QList<qint64>{5000, 1000, 8001} << std::vector<TimeGap>{{5000, 8001}};
        QTest::newRow("several") << QList<qint64>{0, 4000, 4100, 10000}
                                 << std::vector<TimeGap>{{0, 4000}, {4100, 10000}};
    }

    void gapsBetweenFrames()
    {
        QFETCH(QList<qint64>, frames);
        QFETCH(std::vector<TimeGap>, gaps);
        QVERIFY(gapsAfter(frames) == gaps);
    }

    void theFirstFrameAfterClearMakesNoGap()
    {
        WaveDatabase db;
        db.noteFrameTime(0);
        db.clear();
        db.noteFrameTime(9000);
        db.noteFrameTime(9100);
        QVERIFY(db.gaps().empty());
    }

    void compressedTimesCutTheGapsOut_data()
    {
        QTest::addColumn<qint64>("real");
        QTest::addColumn<qint64>("compressed");
        QTest::addColumn<qint64>("backToReal");
        // Gaps [1000, 5000] and [6000, 10000].
        QTest::newRow("before the gaps") << qint64(500) << qint64(500) << qint64(500);
        QTest::newRow("at the start of a gap") << qint64(1000) << qint64(1000) << qint64(5000);
        QTest::newRow("inside a gap") << qint64(3000) << qint64(1000) << qint64(5000);
        QTest::newRow("between the gaps") << qint64(5500) << qint64(1500) << qint64(5500);
        QTest::newRow("inside the second gap") << qint64(8000) << qint64(2000) << qint64(10000);
        QTest::newRow("after both") << qint64(12000) << qint64(4000) << qint64(12000);
    }

    void compressedTimesCutTheGapsOut()
    {
        QFETCH(qint64, real);
        QFETCH(qint64, compressed);
        QFETCH(qint64, backToReal);
        WaveDatabase db;
        for (qint64 t : {1000, 5000, 6000, 10000})
            db.noteFrameTime(t);
        QCOMPARE(db.gaps().size(), size_t(2));
        QCOMPARE(db.toCompressed(real), compressed);
        QCOMPARE(db.toReal(compressed), backToReal);
    }

    void rangesIncludeTheirEnds()
    {
        WaveDatabase db;
        for (qint64 t : {100, 200, 300})
            db.addSample("s", t, double(t) / 100);
        double lo = 0.0;
        double hi = 0.0;
        QVERIFY(db.valueRange("s", 100, 200, lo, hi));
        QCOMPARE(lo, 1.0);
        QCOMPARE(hi, 2.0);
        QCOMPARE(db.indexRange("s", 200, 300), std::make_pair(qint64(1), qint64(3)));
        QVERIFY(db.valueRange("s", 300, 300, lo, hi));
        QCOMPARE(lo, 2.0); // one sample: widened by 1 each way
        QCOMPARE(hi, 4.0);
        QVERIFY(!db.valueRange("s", 301, 400, lo, hi));
        QCOMPARE(db.indexRange("s", 301, 400), std::make_pair(qint64(0), qint64(0)));
        QVERIFY(!db.valueRange("unknown", 0, 400, lo, hi));
        QVERIFY(!db.nearestSample("unknown", 0));
        QCOMPARE(db.latestTime("unknown"), qint64(0));
    }

    void bucketsFollowAWindowMovingForward()
    {
        WaveDatabase db;
        WaveDatabase fresh;
        auto add = [&](qint64 from, qint64 to) {
            for (qint64 t = from; t < to; t += 7) {
                db.addSample("s", t, double((t * 37) % 101));
                fresh.addSample("s", t, double((t * 37) % 101));
            }
        };
        // Equal buckets on the same grid; one set may hold more empty buckets at its end than the other.
        auto sameBuckets = [](const BucketSet &a, const BucketSet &b) {
            if (a.start != b.start || a.step != b.step)
                return false;
            for (size_t i = 0; i < std::max(a.buckets.size(), b.buckets.size()); ++i) {
                const ValueBucket x = i < a.buckets.size() ? a.buckets[i] : ValueBucket();
                const ValueBucket y = i < b.buckets.size() ? b.buckets[i] : ValueBucket();
                if (x.valid != y.valid || (x.valid && (x.min != y.min || x.max != y.max)))
                    return false;
            }
            return true;
        };
        add(0, 1500);
        const BucketSet first = db.minMaxBuckets("s", 0, 2005, 20); // step 100, 21 buckets
        QCOMPARE(first.step, qint64(100));
        QCOMPARE(first.buckets.size(), size_t(21));
        QVERIFY(sameBuckets(db.minMaxBuckets("s", 0, 2005, 20), first));

        // One step forward with new samples: the first bucket goes, the new samples are folded in.
        add(1500, 2090);
        const BucketSet &moved = db.minMaxBuckets("s", 100, 2105, 20);
        QCOMPARE(moved.start, qint64(100));
        QCOMPARE(moved.buckets.front().min, first.buckets[1].min);
        QVERIFY(sameBuckets(moved, fresh.minMaxBuckets("s", 100, 2105, 20)));
    }

    void noBucketsForAnEmptyQuestion_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<int>("count");
        QTest::newRow("empty window") << "s" << qint64(50) << qint64(50) << 10;
        QTest::newRow("no buckets asked") << "s" << qint64(0) << qint64(100) << 0;
        QTest::newRow("unknown key") << "x" << qint64(0) << qint64(100) << 10;
    }

    void noBucketsForAnEmptyQuestion()
    {
        QFETCH(QString, key);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        QFETCH(int, count);
        WaveDatabase db;
        db.addSample("s", 10, 1.0);
        QVERIFY(db.minMaxBuckets(key, t0, t1, count).buckets.empty());
    }

    void samplesOlderThanTheirSeriesAreDroppedAndCounted()
    {
        WaveDatabase db;
        QVERIFY(db.addSample("s", 100, 1.0));
        QVERIFY(!db.addSample("s", 99, 2.0));
        QVERIFY(db.addSample("t", 99, 2.0)); // each series keeps its own order
        QCOMPARE(db.droppedSamples(), qint64(1));
        QCOMPARE(db.sampleCount(), qint64(2));
        QCOMPARE(db.series("s")->size(), qint64(1));
    }

    void theCapHoldsAndTrimsTheOldestFifth()
    {
        WaveDatabase db;
        db.setSampleCap(100);
        // A series that lies wholly before the cutoff, and one that spans the whole time.
        for (qint64 t = 0; t < 10; ++t)
            db.addSample("early", t, 1.0);
        for (qint64 t = 0; t < 90; ++t)
            db.addSample("main", t * 10, 2.0);
        db.noteFrameTime(0);
        db.noteFrameTime(5000); // gaps [0, 5000] and [5000, 9000], both ending after the cutoff below
        db.noteFrameTime(9000);
        QVERIFY(!db.enforceSampleLimit()); // exactly at the cap
        QCOMPARE(db.sampleCount(), qint64(100));

        db.addSample("main", 900, 2.0);
        db.minMaxBuckets("main", 0, 900, 10);
        QVERIFY(db.enforceSampleLimit());
        // Span 0..900: everything before 180 goes, the early series as a whole.
        QCOMPARE(db.series("early")->size(), qint64(0));
        QCOMPARE(db.series("main")->firstTime(), qint64(180));
        QCOMPARE(db.sampleCount(), qint64(73));
        QCOMPARE(db.latestTime("early"), qint64(9));
        QCOMPARE(db.gaps().size(), size_t(2));
        QVERIFY(!db.enforceSampleLimit());
        QVERIFY(db.minMaxBuckets("main", 0, 900, 10).buckets.front().valid == false);
    }

    void theCapHoldsWhenEverySampleSharesOneTime()
    {
        WaveDatabase db;
        db.setSampleCap(10);
        for (int i = 0; i < 11; ++i)
            db.addSample("s", 5, double(i));
        QVERIFY(db.enforceSampleLimit());
        QVERIFY(db.sampleCount() <= 10);
    }

    void trimmingDropsGapsThatEndedBeforeTheCutoff()
    {
        WaveDatabase db;
        for (qint64 t : {0, 4000, 8001, 20000})
            db.noteFrameTime(t);
        QCOMPARE(db.gaps().size(), size_t(3));
        db.trimBefore(4000);
        QCOMPARE(db.gaps().size(), size_t(2));
        QCOMPARE(db.gaps().front().startMs, qint64(4000));
        QCOMPARE(db.toCompressed(20000), qint64(20000 - 4001 - 11999));
    }
};

QTEST_APPLESS_MAIN(WaveDatabaseTest)
#include "WaveDatabaseTest.moc"
