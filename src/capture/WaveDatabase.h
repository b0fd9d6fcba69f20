#pragma once

#include "WaveSeries.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A pause between two received frames: from the last frame before it to the first frame after it.
struct TimeGap
{
    qint64 startMs = 0;
    qint64 endMs = 0;
};

struct ValueBucket
{
    double min = 0.0;
    double max = 0.0;
    bool valid = false; // false: no sample has fallen into the bucket yet
};

// Per-signal minimum and maximum over buckets of equal width, kept for painting and extended as samples
// arrive. Bucket i covers [start + i * step, start + (i + 1) * step).
struct BucketSet
{
    qint64 step = 0;
    qint64 start = 0;
    qint64 filledTo = 0; // samples up to this time are folded in
    std::vector<ValueBucket> buckets;
    qint64 foldedEnd = 0; // index in the series after the last folded sample
};

// The store of captured samples: one WaveSeries per signal key, the gaps between bursts of frames, the
// painting buckets, and a cap on the number of samples kept. All times are milliseconds on the capture
// clock. A series is addressed by its key or, on the hot path, by its position (valid until clear()).
class WaveDatabase
{
public:
    static constexpr qint64 kGapThresholdMs = 3000;
    static constexpr qint64 kDefaultSampleCap = 13107200; // 200 MiB counted at 16 bytes a sample

    int seriesIndex(const QString &key); // creates an empty series for a new key
    // Makes room for this many series in all, so that adding them rehashes nothing.
    void reserveSeries(int count);
    int findSeries(const QString &key) const { return m_indexOf.value(key, -1); }
    int seriesCount() const { return int(m_series.size()); }
    const QString &keyAt(int index) const { return m_keys[size_t(index)]; }
    const WaveSeries &seriesAt(int index) const { return *m_series[size_t(index)]; }
    const WaveSeries *series(const QString &key) const;
    QStringList keys() const;

    // False when the sample is older than the latest of its series: it is dropped and counted.
    bool addSample(int index, qint64 timeMs, double value)
    {
        if (!m_series[size_t(index)]->append(timeMs, value, m_chunkLimit)) {
            ++m_droppedSamples;
            return false;
        }
        ++m_sampleCount;
        return true;
    }
    bool addSample(const QString &key, qint64 timeMs, double value) { return addSample(seriesIndex(key), timeMs, value); }
    // A hint that a sample is about to be added to the series.
    void prefetchAppend(int index) const { m_series[size_t(index)]->prefetchAppend(); }
    void noteFrameTime(qint64 timeMs);

    bool valueRange(const QString &key, qint64 t0, qint64 t1, double &min, double &max) const;
    std::pair<qint64, qint64> indexRange(const QString &key, qint64 t0, qint64 t1) const;
    std::optional<WaveSample> nearestSample(const QString &key, qint64 timeMs) const;
    qint64 latestTime(const QString &key) const;
    const BucketSet &minMaxBuckets(const QString &key, qint64 t0, qint64 t1, int bucketCount);

    // Earliest first time and latest time over the series that hold samples; false when none does.
    bool dataExtent(qint64 &earliest, qint64 &latest) const;

    const std::vector<TimeGap> &gaps() const { return m_gaps; }
    // Time with every gap cut out, and back (the capture uses them while gap compression is on).
    qint64 toCompressed(qint64 realMs) const;
    qint64 toReal(qint64 compressedMs) const;

    void trimBefore(qint64 cutoffMs);
    void clear();

    // Drops the oldest fifth of the captured time span when more than the cap of samples is stored.
    bool enforceSampleLimit() { return trimDue() && trimOldestFifth(); }
    // The same a step at a time, for a caller that keeps its time slices short (a store of a quarter of a
    // million series takes tens of milliseconds to trim): a step looks at up to maxSeries series and gives
    // how many it looked at. Samples added while the trim is under way are newer than its cut and stay.
    int trimStep(int maxSeries);
    bool trimming() const { return m_trim.phase != TrimPhase::Idle; }
    bool trimDue() const { return m_sampleCount > m_sampleCap || trimming(); }
    void setSampleCap(qint64 samples)
    {
        m_sampleCap = samples;
        updateChunkLimit();
    }
    qint64 sampleCap() const { return m_sampleCap; }
    qint64 sampleCount() const { return m_sampleCount; }
    qint64 droppedSamples() const { return m_droppedSamples; }
    qint64 bytesAllocated() const;

private:
    enum class TrimPhase { Idle, Extent, Cut };
    // A trim under way: first the data extent is found, then each series is cut.
    struct Trim
    {
        TrimPhase phase = TrimPhase::Idle;
        size_t next = 0; // the next series to look at
        bool any = false;
        qint64 earliest = 0;
        qint64 latest = 0;
        qint64 cutoffMs = 0;
    };

    bool trimOldestFifth();
    void trimSeries(size_t index, qint64 cutoffMs);
    void dropGapsBefore(qint64 cutoffMs);
    void updateChunkLimit();
    void rebuildGapSums();
    void fold(BucketSet &set, const WaveSeries &series, qint64 toIndex) const;

    QHash<QString, int> m_indexOf;
    std::vector<QString> m_keys;
    std::vector<std::unique_ptr<WaveSeries>> m_series;
    std::vector<BucketSet> m_buckets; // per series
    BucketSet m_noBuckets;
    std::vector<TimeGap> m_gaps;
    std::vector<qint64> m_gapSumBefore; // total length of the gaps before each gap
    bool m_hasFrameTime = false;        // time 0 is a real time, so "none yet" is a flag of its own
    qint64 m_lastFrameTime = 0;
    qint64 m_sampleCap = kDefaultSampleCap;
    int m_chunkLimit = WaveSeries::kMaxChunk; // samples in a new chunk of a series
    qint64 m_sampleCount = 0;
    qint64 m_droppedSamples = 0;
    Trim m_trim;
};
