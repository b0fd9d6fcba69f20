// The sample store: index ranges, value ranges, nearest samples and min/max buckets compared with numpy on
// random series; gaps and the compressed time axis; the sample cap, at once and in steps, and the memory of
// a store shared by very many series.

#include "PeerProcess.h"
#include "WaveDatabase.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

QString peerScript()
{
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/capture/capture_peers.py");
}

double number(const QByteArray &text)
{
    return std::strtod(text.constData(), nullptr);
}

// The buckets by their definition: every sample from t0 to min(t1, latest) goes to bucket (t - t0) / step,
// held within the buckets, and each bucket compares its samples one at a time in order (v < min, v > max).
std::vector<ValueBucket> plainBuckets(const QList<qint64> &times, const QList<double> &values, qint64 t0, qint64 t1,
                                      int count)
{
    const qint64 step = std::max<qint64>((t1 - t0) / count, 1);
    const qint64 last = (t1 - t0 + step - 1) / step - 1;
    const qint64 limit = std::min(t1, times.back());
    std::vector<ValueBucket> buckets(size_t(last + 1));
    for (qsizetype k = 0; k < times.size(); ++k) {
        if (times[k] < t0 || times[k] > limit)
            continue;
        ValueBucket &b = buckets[size_t(std::min((times[k] - t0) / step, last))];
        const double v = values[k];
        if (!b.valid)
            b = ValueBucket{v, v, true};
        if (v < b.min)
            b.min = v;
        if (v > b.max)
            b.max = v;
    }
    return buckets;
}

QString text(double v)
{
    return v == 0.0 && std::signbit(v) ? QStringLiteral("-0") : QString::number(v, 'g', 17);
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Empty in both, or the same bounds to the bit (-0 is not +0, and a NaN is a NaN).
QString bucketDifference(const std::vector<ValueBucket> &got, const std::vector<ValueBucket> &want)
{
    if (got.size() != want.size())
        return QStringLiteral("%1 buckets instead of %2").arg(got.size()).arg(want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const ValueBucket &g = got[i];
        const ValueBucket &w = want[i];
        if (g.valid != w.valid || (w.valid && (!sameBits(g.min, w.min) || !sameBits(g.max, w.max))))
            return QStringLiteral("bucket %1: %2..%3 (valid %4) instead of %5..%6 (valid %7)")
                .arg(i)
                .arg(text(g.min), text(g.max))
                .arg(g.valid)
                .arg(text(w.min), text(w.max))
                .arg(w.valid);
    }
    return QString();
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

    void bucketsEqualAFoldOfEverySampleInOrder_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("trimBeforeMs"); // samples removed from the front first, so chunks start mid-way

        QRandomGenerator rng(20240611);
        const auto steadyTimes = [](qint64 from, qint64 n, qint64 every) {
            QList<qint64> times;
            for (qint64 k = 0; k < n; ++k)
                times.append(from + k * every);
            return times;
        };
        // A random walk with single-sample spikes, or draws from a few values: the zeros of both signs
        // (where the first one seen must stay) and NaN (which never replaces a number, but stays when first).
        const auto valuesFor = [&rng](qsizetype n, const QList<double> &palette) {
            QList<double> values;
            double v = 0.0;
            for (qsizetype k = 0; k < n; ++k) {
                v += rng.generateDouble() - 0.5;
                values.append(palette.isEmpty() ? (rng.bounded(100) == 0 ? v + 50.0 : v)
                                                : palette[qsizetype(rng.bounded(quint32(palette.size())))]);
            }
            return values;
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const qint64 none = std::numeric_limits<qint64>::min();
        const QList<double> walk;
        const QList<double> zerosAtTheBottom{0.0, -0.0, 1.0, 2.0};
        const QList<double> zerosAtTheTop{-0.0, 0.0, -1.0, -2.0};
        const QList<double> zerosAndNan{0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, nan};

        QList<qint64> t = steadyTimes(0, 20000, 1);
        QTest::newRow("buckets begin on sample times") << t << valuesFor(t.size(), walk) << qint64(0) << qint64(20000)
                                                       << 400 << none;
        t = steadyTimes(0, 10001, 1);
        QTest::newRow("a sample exactly at t1 joins the last bucket")
            << t << valuesFor(t.size(), walk) << qint64(0) << qint64(10000) << 200 << none;
        t = steadyTimes(5, 12000, 3);
        QTest::newRow("window inside the data, edges between samples")
            << t << valuesFor(t.size(), walk) << qint64(1001) << qint64(29002) << 333 << none;
        QTest::newRow("window wider than the data on both sides")
            << t << valuesFor(t.size(), walk) << qint64(-5000) << qint64(50000) << 700 << none;
        QTest::newRow("front removed, chunks begin mid-way")
            << t << valuesFor(t.size(), walk) << qint64(0) << qint64(36005) << 900 << qint64(4321);
        t = steadyTimes(0, 3000, 37);
        QTest::newRow("fewer samples than buckets") << t << valuesFor(t.size(), walk) << qint64(0) << qint64(111000)
                                                    << 100000 << none;
        t = steadyTimes(0, 3000, 1);
        t += QList<qint64>(5000, 3000);
        t += steadyTimes(3001, 3000, 1);
        QTest::newRow("thousands of samples at one time, across chunks")
            << t << valuesFor(t.size(), walk) << qint64(0) << qint64(6001) << 60 << none;
        // Past 2^32 ms a new chunk begins, and a bucket can end beyond every offset a chunk can hold.
        t = steadyTimes(0, 3000, 1) + steadyTimes(qint64(1) << 33, 3000, 1);
        QTest::newRow("a pause longer than a chunk's offsets")
            << t << valuesFor(t.size(), walk) << qint64(0) << (qint64(1) << 33) + 3000 << 100 << none;
        QTest::newRow("a pause, two buckets wider than a chunk's offsets")
            << t << valuesFor(t.size(), walk) << qint64(0) << (qint64(1) << 33) + 3000 << 2 << none;
        t = steadyTimes(0, 30000, 1);
        QTest::newRow("zeros at the bottom") << t << valuesFor(t.size(), zerosAtTheBottom) << qint64(0) << qint64(30000)
                                             << 500 << none;
        QTest::newRow("zeros at the top") << t << valuesFor(t.size(), zerosAtTheTop) << qint64(0) << qint64(30000)
                                          << 500 << none;
        QTest::newRow("zeros of both signs and NaN") << t << valuesFor(t.size(), zerosAndNan) << qint64(0)
                                                     << qint64(30000) << 500 << none;
        // Long enough to be folded in pieces side by side; uneven times (repeats, pauses) move the cuts about.
        t.clear();
        for (qint64 k = 0, time = 0; k < 600000; ++k, time += rng.bounded(100) < 95 ? 1 : rng.bounded(400))
            t.append(time);
        QTest::newRow("a long fold") << t << valuesFor(t.size(), walk) << qint64(0) << t.back() + 1 << 1900 << none;
        QTest::newRow("a long fold of zeros and NaN") << t << valuesFor(t.size(), zerosAndNan) << qint64(-7) << t.back()
                                                      << 1000 << none;
    }

    // Folded at once over a window, and folded batch by batch as samples arrive into an unchanged window.
    void bucketsEqualAFoldOfEverySampleInOrder()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<double>, values);
        QFETCH(qint64, t0);
        QFETCH(qint64, t1);
        QFETCH(int, count);
        QFETCH(qint64, trimBeforeMs);

        WaveDatabase db;
        for (qsizetype k = 0; k < times.size(); ++k)
            QVERIFY(db.addSample("s", times[k], values[k]));
        if (trimBeforeMs != std::numeric_limits<qint64>::min()) {
            db.trimBefore(trimBeforeMs);
            const qsizetype kept = std::lower_bound(times.begin(), times.end(), trimBeforeMs) - times.begin();
            times.remove(0, kept);
            values.remove(0, kept);
        }
        const BucketSet &set = db.minMaxBuckets("s", t0, t1, count);
        QCOMPARE(set.start, t0);
        QString difference = bucketDifference(set.buckets, plainBuckets(times, values, t0, t1, count));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        WaveDatabase live;
        QRandomGenerator rng(7);
        for (qsizetype k = 0; k < times.size();) {
            const qsizetype batch = std::min<qsizetype>(times.size() - k, 1 + rng.bounded(quint32(times.size() / 8)));
            for (qsizetype end = k + batch; k < end; ++k)
                live.addSample("s", times[k], values[k]);
            difference = bucketDifference(live.minMaxBuckets("s", t0, t1, count).buckets,
                                          plainBuckets(times.mid(0, k), values.mid(0, k), t0, t1, count));
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("after %1 samples: %2").arg(k).arg(difference)));
        }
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

    // The cap applied a few series a step (for a caller that keeps its time slices short) cuts where the cap
    // applied at once cuts; a sample and a series added while a trim is under way are newer than its cut and
    // stay.
    void theCapInStepsCutsWhereTheCapAtOnceCuts_data()
    {
        QTest::addColumn<int>("seriesPerStep");
        QTest::newRow("one series a step") << 1;
        QTest::newRow("seven series a step") << 7;
        QTest::newRow("all in one step a walk") << 1000;
    }

    void theCapInStepsCutsWhereTheCapAtOnceCuts()
    {
        QFETCH(int, seriesPerStep);
        WaveDatabase atOnce;
        WaveDatabase inSteps;
        for (WaveDatabase *db : {&atOnce, &inSteps}) {
            db->setSampleCap(1000);
            // 40 series of 30 samples, each starting later than the one before; a gap that the cut passes.
            for (int k = 0; k < 40; ++k) {
                for (int i = 0; i < 30; ++i)
                    db->addSample(QStringLiteral("s%1").arg(k), k * 7 + i * 10, double(k * i));
            }
            db->noteFrameTime(0);
            db->noteFrameTime(4000);
            db->noteFrameTime(9000);
        }
        QVERIFY(atOnce.enforceSampleLimit());
        // One trim: first the extent, then the cut, each a walk over the series.
        const int walk = (40 + seriesPerStep - 1) / seriesPerStep;
        for (int step = 0; step < 2 * walk; ++step) {
            QVERIFY(inSteps.trimDue());
            QCOMPARE(inSteps.trimStep(seriesPerStep), std::min(seriesPerStep, 40 - step % walk * seriesPerStep));
        }
        QVERIFY(!inSteps.trimming());
        QCOMPARE(inSteps.keys(), atOnce.keys());
        QCOMPARE(inSteps.sampleCount(), atOnce.sampleCount());
        for (const QString &key : atOnce.keys()) {
            QCOMPARE(inSteps.series(key)->size(), atOnce.series(key)->size());
            QCOMPARE(inSteps.series(key)->firstTime(), atOnce.series(key)->firstTime());
        }
        QCOMPARE(inSteps.gaps().size(), atOnce.gaps().size());

        // Still above the cap: the next trim, with additions after its first step.
        const qint64 before = inSteps.sampleCount();
        QVERIFY(before > 1000 && inSteps.trimDue());
        inSteps.trimStep(seriesPerStep);
        inSteps.addSample("s0", 10000, 1.0);
        inSteps.addSample("late", 10000, 2.0);
        while (inSteps.trimming())
            inSteps.trimStep(seriesPerStep);
        QCOMPARE(inSteps.series("late")->size(), qint64(1));
        QCOMPARE(inSteps.series("s0")->lastTime(), qint64(10000));
        QVERIFY(inSteps.sampleCount() < before);
    }

    // Very many series share the cap (one message can carry a quarter of a million signals), so each keeps
    // a few samples: its chunks shrink with its share. With chunks of the largest size, the unfilled end of
    // the newest and the trimmed start of the oldest held 3 to 6 KB a series.
    void manySeriesKeepTheStoreNearTheCapsBytes()
    {
        constexpr int kSeries = 20000;
        constexpr qint64 kCap = 200000; // 10 samples a series
        WaveDatabase db;
        db.setSampleCap(kCap);
        std::vector<int> index;
        for (int k = 0; k < kSeries; ++k)
            index.push_back(db.seriesIndex(QStringLiteral("m.s%1").arg(k)));
        for (int round = 0; round < 300; ++round) {
            for (int k = 0; k < kSeries; ++k)
                db.addSample(index[size_t(k)], round * 10, double(k));
            db.enforceSampleLimit();
        }
        QVERIFY(db.sampleCount() <= kCap);
        QVERIFY2(db.bytesAllocated() <= kCap * 16 + qint64(kSeries) * 1024,
                 qPrintable(QStringLiteral("%1 bytes a series").arg(db.bytesAllocated() / kSeries)));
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
