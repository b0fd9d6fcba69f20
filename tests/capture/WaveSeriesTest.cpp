// One signal's samples in chunks: every answer equals that of a plain array of samples, across chunk
// boundaries, long pauses and removals from the front.

#include "WaveSeries.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace {

// Oracle for the series: a plain vector with times kept in non-decreasing order. lowerBound gives
// the index of the first sample at or after t and upperBound the first strictly after it, so for
// times {0,2,2,5} a probe of 2 gives 1 and 3.
struct Reference
{
    std::vector<WaveSample> samples;

    qint64 lowerBound(qint64 t) const
    {
        return std::lower_bound(samples.begin(), samples.end(), t,
                                [](const WaveSample &s, qint64 v) { return s.timeMs < v; }) - samples.begin();
    }
    qint64 upperBound(qint64 t) const
    {
        return std::upper_bound(samples.begin(), samples.end(), t,
                                [](qint64 v, const WaveSample &s) { return v < s.timeMs; }) - samples.begin();
    }
};

// Checks size, first time, every sample by index, both bounds and forEach ranges against the
// oracle. An empty oracle stops after the size check, because the later steps index into the
// samples.
void compare(const WaveSeries &series, const Reference &ref, QRandomGenerator &rng)
{
    QCOMPARE(series.size(), qint64(ref.samples.size()));
    if (ref.samples.empty())
        return;
    QCOMPARE(series.firstTime(), ref.samples.front().timeMs);
    for (size_t i = 0; i < ref.samples.size(); ++i) {
        const WaveSample s = series.at(qint64(i));
        QVERIFY2(s.timeMs == ref.samples[i].timeMs && s.value == ref.samples[i].value, qPrintable(QString::number(i)));
    }
    // Probes just outside both ends must give 0 and size.
    std::vector<qint64> probes{ref.samples.front().timeMs - 1, ref.samples.back().timeMs + 1};
    for (int k = 0; k < 300; ++k) {
        // Probes on either side of existing times catch off-by-one errors at runs of repeated
        // times and at chunk edges.
        const qint64 t = ref.samples[rng.bounded(quint32(ref.samples.size()))].timeMs;
        probes.insert(probes.end(), {t - 1, t, t + 1});
    }
    for (qint64 t : probes) {
        QVERIFY2(series.lowerBound(t) == ref.lowerBound(t), qPrintable(QString::number(t)));
        QVERIFY2(series.upperBound(t) == ref.upperBound(t), qPrintable(QString::number(t)));
    }
    for (int k = 0; k < 50; ++k) {
        // Both ends are drawn from 0 through size, so empty ranges and the full range can occur.
        // The swap keeps from at or below to, and forEach must then visit exactly to minus from
        // samples in order.
        qint64 from = rng.bounded(quint32(ref.samples.size() + 1));
        qint64 to = rng.bounded(quint32(ref.samples.size() + 1));
        if (from > to)
            std::swap(from, to);
        std::vector<WaveSample> visited;
        series.forEach(from, to, [&visited](qint64 t, double v) { visited.push_back(WaveSample{t, v}); });
        QCOMPARE(qint64(visited.size()), to - from);
        for (size_t i = 0; i < visited.size(); ++i)
            QVERIFY(visited[i].timeMs == ref.samples[size_t(from) + i].timeMs);
    }
}

} // namespace

class WaveSeriesTest : public QObject
{
    Q_OBJECT

private slots:
    void answersEqualAPlainArray_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("maxStepMs");
        QTest::newRow("one sample") << 1 << qint64(10);
        // This count fills the first chunk with no sample to spare.
        QTest::newRow("first chunk exactly full") << WaveSeries::kFirstChunk << qint64(3);
        QTest::newRow("many chunks, many repeated times") << 20000 << qint64(2);
        // Steps of up to 2^34 ms give gaps wider than a 32-bit value can hold.
        QTest::newRow("pauses longer than a 32-bit offset") << 3000 << (qint64(1) << 34);
    }

    void answersEqualAPlainArray()
    {
        QFETCH(int, count);
        QFETCH(qint64, maxStepMs);
        // Seeding with the count makes each row repeat the same samples on every run.
        QRandomGenerator rng{quint32(count)};
        WaveSeries series;
        Reference ref;
        qint64 t = 0;
        auto add = [&](int n) {
            for (int i = 0; i < n; ++i) {
                const WaveSample s{t, double(rng.bounded(1000)) / 8};
                QVERIFY(series.append(s.timeMs, s.value));
                ref.samples.push_back(s);
                // The step is truncated toward zero, so it is often 0 and times repeat. Times
                // never decrease, so every append must succeed.
                t += qint64(rng.generateDouble() * double(maxStepMs));
            }
        };
        add(count);
        compare(series, ref, rng);

        // Removal from the front, within the first chunk, across chunk ends, then appending again.
        for (qint64 cut : {qint64(1), qint64(WaveSeries::kFirstChunk), qint64(count / 3), qint64(2500)}) {
            // The clamp keeps the cut within what remains. In the one-sample row, the first cut
            // empties the series and every later cut is 0.
            cut = std::min<qint64>(cut, qint64(ref.samples.size()));
            series.removeFirst(cut);
            ref.samples.erase(ref.samples.begin(), ref.samples.begin() + cut);
            compare(series, ref, rng);
        }
        // t continues from its last value, so the new samples come after the latest time the
        // series has seen.
        add(count / 2 + 1);
        compare(series, ref, rng);
    }

    void timesBeforeTheLatestAreRefused()
    {
        WaveSeries series;
        QVERIFY(series.append(0, 1.0)); // 0 is a real time
        QVERIFY(series.append(10, 2.0));
        QVERIFY(!series.append(9, 3.0));
        // A time equal to the latest is accepted; only a strictly earlier one is refused.
        QVERIFY(series.append(10, 4.0));
        QCOMPARE(series.size(), qint64(3));

        // The latest time outlives the samples: a removed stretch cannot be written again out of order.
        series.removeFirst(3);
        QVERIFY(series.isEmpty());
        QCOMPARE(series.latestTime(), qint64(10));
        QVERIFY(!series.append(9, 5.0));
        QVERIFY(series.append(11, 5.0));
        QCOMPARE(series.firstTime(), qint64(11));
    }

    void runningRangeCoversEverySampleAppended()
    {
        WaveSeries series;
        QVERIFY(!series.hasLatest());
        series.append(0, -3.0);
        series.append(1, 7.5);
        series.append(2, 1.0);
        series.removeFirst(2);
        // The minimum and maximum still count samples that have been removed.
        QCOMPARE(series.runningMin(), -3.0);
        QCOMPARE(series.runningMax(), 7.5);
    }

    void aLargeSeriesTakesAboutTwelveBytesPerSample()
    {
        WaveSeries series;
        const int count = 1000000;
        for (int i = 0; i < count; ++i)
            series.append(i / 3, i * 0.5);
        // Thirteen bytes per sample allows 13,000,000 bytes for one million samples.
        QVERIFY2(series.bytesAllocated() < qint64(count) * 13, qPrintable(QString::number(series.bytesAllocated())));
    }
};

QTEST_APPLESS_MAIN(WaveSeriesTest)
#include "WaveSeriesTest.moc"
