#include "WaveDatabase.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int kMaxBuckets = 1 << 20; // far more pixel columns than any screen has
constexpr int kLanes = 8;            // independent minimum/maximum chains of the value loop

// First index in [lo, hi) whose offset is not less than target, searched outwards from hint, so a guess
// near the answer costs a probe or two (and touches a cache line or two) instead of a whole bisection.
int lowerBoundNear(const quint32 *offsets, int lo, int hi, int hint, quint32 target)
{
    hint = std::clamp(hint, lo, hi);
    int left = lo;
    int right = hi;
    if (hint < hi && offsets[hint] < target) {
        left = hint + 1;
        for (int step = 1;; step *= 2) {
            const int probe = hint + step;
            if (probe >= hi)
                break;
            if (offsets[probe] >= target) {
                right = probe;
                break;
            }
            left = probe + 1;
        }
    } else {
        right = hint;
        for (int step = 1;; step *= 2) {
            const int probe = hint - step;
            if (probe < lo)
                break;
            if (offsets[probe] < target) {
                left = probe + 1;
                break;
            }
            right = probe;
        }
    }
    return int(std::lower_bound(offsets + left, offsets + right, target) - offsets);
}

// The first value equal to zero, the bucket's own bound first: see foldValues.
double firstZero(double bound, const double *values, int count)
{
    return bound == 0.0 ? bound : *std::find(values, values + count, 0.0);
}

// Folds values into a bucket with the result of comparing one value at a time in order (v < min, v > max),
// bit for bit: a NaN never replaces a number while a NaN first value stays, and of -0 and +0 the one seen
// first stays. Eight lanes keep independent chains (the loop then runs at the speed memory delivers the
// values); merged at the end they give the same bound, since equal numbers are the same bits, except where
// the bound is zero: then the first zero in order is the bound the one-at-a-time fold keeps.
void foldValues(ValueBucket &b, const double *values, int count)
{
    if (count <= 0)
        return;
    if (!b.valid) {
        b = ValueBucket{values[0], values[0], true};
        ++values;
        --count;
    }
    double lo = b.min;
    double hi = b.max;
    int k = 0;
    if (count >= 2 * kLanes) {
        double los[kLanes];
        double his[kLanes];
        std::fill_n(los, kLanes, lo);
        std::fill_n(his, kLanes, hi);
        for (; k + kLanes <= count; k += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                const double v = values[k + j];
                los[j] = v < los[j] ? v : los[j];
                his[j] = v > his[j] ? v : his[j];
            }
        }
        for (int j = 0; j < kLanes; ++j) {
            lo = los[j] < lo ? los[j] : lo;
            hi = his[j] > hi ? his[j] : hi;
        }
        if (lo == 0.0)
            lo = firstZero(b.min, values, k);
        if (hi == 0.0)
            hi = firstZero(b.max, values, k);
    }
    for (; k < count; ++k) {
        const double v = values[k];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    b.min = lo;
    b.max = hi;
}
} // namespace

int WaveDatabase::seriesIndex(const QString &key)
{
    const auto found = m_indexOf.constFind(key);
    if (found != m_indexOf.constEnd())
        return *found;
    const int index = int(m_series.size());
    m_indexOf.insert(key, index);
    m_keys.push_back(key);
    m_series.push_back(std::make_unique<WaveSeries>());
    m_buckets.emplace_back();
    updateChunkLimit();
    return index;
}

void WaveDatabase::reserveSeries(int count)
{
    if (count <= 0 || size_t(count) <= m_series.capacity())
        return;
    // At least doubled, so that many calls for a few more series each cost no more than growing would.
    const size_t room = std::max(size_t(count), 2 * m_series.capacity());
    m_indexOf.reserve(qsizetype(room));
    m_keys.reserve(room);
    m_series.reserve(room);
    m_buckets.reserve(room);
}

void WaveDatabase::updateChunkLimit()
{
    // A store shared by very many series (one message can have a quarter of a million signals) keeps few
    // samples of each, and a series holds up to two partly used chunks: its newest, partly filled, and its
    // oldest, partly trimmed. Chunks of at most an eighth of a series' share of the cap keep those free
    // slots within a quarter of the cap; below kMinChunk they are a small fixed cost a series.
    const qint64 share = m_sampleCap / (8 * std::max<qint64>(1, qint64(m_series.size())));
    int limit = WaveSeries::kMaxChunk;
    while (limit > WaveSeries::kMinChunk && limit > share)
        limit /= 2;
    m_chunkLimit = limit;
}

const WaveSeries *WaveDatabase::series(const QString &key) const
{
    const int index = findSeries(key);
    return index < 0 ? nullptr : m_series[size_t(index)].get();
}

QStringList WaveDatabase::keys() const
{
    QStringList list;
    list.reserve(int(m_keys.size()));
    for (const QString &key : m_keys)
        list.append(key);
    return list;
}

void WaveDatabase::noteFrameTime(qint64 timeMs)
{
    if (!m_hasFrameTime) {
        // The first frame after a clear never makes a gap.
        m_hasFrameTime = true;
        m_lastFrameTime = timeMs;
        return;
    }
    if (timeMs <= m_lastFrameTime)
        return;
    if (timeMs - m_lastFrameTime > kGapThresholdMs) {
        m_gapSumBefore.push_back(m_gaps.empty() ? 0
                                                : m_gapSumBefore.back() + (m_gaps.back().endMs - m_gaps.back().startMs));
        m_gaps.push_back(TimeGap{m_lastFrameTime, timeMs});
    }
    m_lastFrameTime = timeMs;
}

bool WaveDatabase::valueRange(const QString &key, qint64 t0, qint64 t1, double &min, double &max) const
{
    const WaveSeries *s = series(key);
    if (!s)
        return false;
    const qint64 first = s->lowerBound(t0);
    const qint64 end = s->upperBound(t1);
    if (first >= end)
        return false;
    double lo = s->at(first).value;
    double hi = lo;
    s->forEach(first, end, [&lo, &hi](qint64, double v) {
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    });
    if (lo == hi) {
        // A flat signal still gets a visible band.
        lo -= 1.0;
        hi += 1.0;
    }
    min = lo;
    max = hi;
    return true;
}

std::pair<qint64, qint64> WaveDatabase::indexRange(const QString &key, qint64 t0, qint64 t1) const
{
    const WaveSeries *s = series(key);
    if (!s || s->isEmpty())
        return {0, 0};
    const qint64 first = s->lowerBound(t0);
    const qint64 end = s->upperBound(t1);
    if (first >= end)
        return {0, 0};
    return {first, end};
}

std::optional<WaveSample> WaveDatabase::nearestSample(const QString &key, qint64 timeMs) const
{
    const WaveSeries *s = series(key);
    if (!s || s->isEmpty())
        return std::nullopt;
    qint64 i = s->lowerBound(timeMs);
    if (i == s->size())
        i = s->size() - 1;
    const WaveSample after = s->at(i);
    if (i > 0) {
        const WaveSample before = s->at(i - 1);
        // On equal distances the later sample wins.
        if (timeMs - before.timeMs < after.timeMs - timeMs)
            return before;
    }
    return after;
}

qint64 WaveDatabase::latestTime(const QString &key) const
{
    const WaveSeries *s = series(key);
    return s ? s->latestTime() : 0;
}

namespace {

void foldExtent(const WaveSeries &s, bool &any, qint64 &earliest, qint64 &latest)
{
    if (s.isEmpty())
        return;
    if (!any || s.firstTime() < earliest)
        earliest = s.firstTime();
    if (!any || s.latestTime() > latest)
        latest = s.latestTime();
    any = true;
}

} // namespace

bool WaveDatabase::dataExtent(qint64 &earliest, qint64 &latest) const
{
    bool any = false;
    for (const auto &s : m_series)
        foldExtent(*s, any, earliest, latest);
    return any;
}

const BucketSet &WaveDatabase::minMaxBuckets(const QString &key, qint64 t0, qint64 t1, int bucketCount)
{
    const int index = findSeries(key);
    if (index < 0) {
        m_noBuckets = BucketSet();
        return m_noBuckets;
    }
    BucketSet &set = m_buckets[size_t(index)];
    const WaveSeries &s = seriesAt(index);
    if (bucketCount < 1 || t0 >= t1 || s.isEmpty()) {
        set.buckets.clear();
        set.filledTo = 0;
        set.foldedEnd = 0;
        return set;
    }
    bucketCount = std::min(bucketCount, kMaxBuckets);
    const qint64 step = std::max<qint64>((t1 - t0) / bucketCount, 1);
    const qint64 limit = std::min(s.latestTime(), t1);

    if (set.step == step && set.start <= t0 && !set.buckets.empty()) {
        // Same grid: drop the buckets that left the window and fold in what arrived since the last call.
        bool onGrid = true;
        if (t0 - set.start >= step) {
            const qint64 k = (t0 - set.start) / step;
            if (k >= qint64(set.buckets.size())) {
                onGrid = false;
            } else {
                set.buckets.erase(set.buckets.begin(), set.buckets.begin() + qsizetype(k));
                set.start += k * step;
            }
        }
        if (onGrid) {
            const qint64 toIndex = s.upperBound(limit);
            if (toIndex > set.foldedEnd) {
                const qint64 end = set.start + step * qint64(set.buckets.size());
                if (end < limit)
                    set.buckets.resize(set.buckets.size() + size_t((limit - end + step - 1) / step));
                fold(set, s, toIndex);
            }
            set.filledTo = std::max(set.filledTo, limit);
            return set;
        }
    }
    set.step = step;
    set.start = t0;
    set.buckets.assign(size_t((t1 - t0 + step - 1) / step), ValueBucket());
    set.foldedEnd = s.lowerBound(t0);
    fold(set, s, s.upperBound(limit));
    set.filledTo = limit;
    return set;
}

void WaveDatabase::fold(BucketSet &set, const WaveSeries &series, qint64 toIndex) const
{
    const qint64 from = std::max(set.foldedEnd, series.lowerBound(set.start));
    const qint64 last = qint64(set.buckets.size()) - 1;
    ValueBucket *buckets = set.buckets.data();
    const qint64 start = set.start;
    const qint64 step = set.step;
    // Sample at time t belongs to bucket (t - start) / step, held within the buckets (the last one takes
    // every later sample). The times ascend, so each bucket's samples are one stretch of a run: its end is
    // found among the offsets, near where the previous bucket's length puts it, and its values are folded
    // in one loop.
    int stride = 1; // samples in the last whole bucket seen
    series.forEachRun(from, toIndex, [&](qint64 baseTime, const quint32 *offsets, const double *values, int count) {
        int k = 0;
        while (k < count) {
            const qint64 i = std::clamp<qint64>((baseTime + qint64(offsets[k]) - start) / step, 0, last);
            int end = count;
            if (i < last) {
                // Where bucket i + 1 begins, as an offset in this run; past the largest offset, beyond the run.
                const qint64 next = start + (i + 1) * step - baseTime;
                if (next <= qint64(std::numeric_limits<quint32>::max()))
                    end = lowerBoundNear(offsets, k + 1, count, k + stride, quint32(next));
            }
            foldValues(buckets[i], values + k, end - k);
            if (k > 0 && end < count)
                stride = end - k; // a whole bucket: it began at k and ends in this run
            k = end;
        }
    });
    set.foldedEnd = std::max(set.foldedEnd, toIndex);
}

qint64 WaveDatabase::toCompressed(qint64 realMs) const
{
    // Gaps that start before the time: the ones wholly before it count in full, one that holds it in part.
    const auto it = std::partition_point(m_gaps.begin(), m_gaps.end(),
                                         [realMs](const TimeGap &g) { return g.startMs < realMs; });
    if (it == m_gaps.begin())
        return realMs;
    const size_t k = size_t(it - m_gaps.begin()) - 1;
    const TimeGap &gap = m_gaps[k];
    return realMs - (m_gapSumBefore[k] + std::min(gap.endMs, realMs) - gap.startMs);
}

qint64 WaveDatabase::toReal(qint64 compressedMs) const
{
    // A gap's cut lies at its start minus the gaps before it; every cut at or before the time is put back.
    size_t lo = 0;
    size_t hi = m_gaps.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_gaps[mid].startMs - m_gapSumBefore[mid] <= compressedMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return compressedMs;
    const TimeGap &gap = m_gaps[lo - 1];
    return compressedMs + m_gapSumBefore[lo - 1] + (gap.endMs - gap.startMs);
}

void WaveDatabase::trimBefore(qint64 cutoffMs)
{
    for (size_t i = 0; i < m_series.size(); ++i)
        trimSeries(i, cutoffMs);
    dropGapsBefore(cutoffMs);
}

void WaveDatabase::trimSeries(size_t index, qint64 cutoffMs)
{
    // Every sample before the cutoff goes, including a whole series that lies before it.
    WaveSeries &s = *m_series[index];
    const qint64 n = s.lowerBound(cutoffMs);
    s.removeFirst(n);
    m_sampleCount -= n;
    m_buckets[index] = BucketSet();
}

void WaveDatabase::dropGapsBefore(qint64 cutoffMs)
{
    m_gaps.erase(std::remove_if(m_gaps.begin(), m_gaps.end(), [cutoffMs](const TimeGap &g) { return g.endMs <= cutoffMs; }),
                 m_gaps.end());
    rebuildGapSums();
}

void WaveDatabase::rebuildGapSums()
{
    m_gapSumBefore.resize(m_gaps.size());
    qint64 sum = 0;
    for (size_t i = 0; i < m_gaps.size(); ++i) {
        m_gapSumBefore[i] = sum;
        sum += m_gaps[i].endMs - m_gaps[i].startMs;
    }
}

void WaveDatabase::clear()
{
    m_indexOf.clear();
    m_keys.clear();
    m_series.clear();
    m_buckets.clear();
    m_gaps.clear();
    m_gapSumBefore.clear();
    m_hasFrameTime = false;
    m_lastFrameTime = 0;
    m_sampleCount = 0;
    m_droppedSamples = 0;
    m_trim = Trim();
    updateChunkLimit();
}

bool WaveDatabase::trimOldestFifth()
{
    // The whole trim, or the rest of one under way; false when the store found nothing to cut.
    bool cut = false;
    do {
        cut = cut || m_trim.phase == TrimPhase::Cut;
        trimStep(std::numeric_limits<int>::max());
    } while (trimming());
    return cut;
}

int WaveDatabase::trimStep(int maxSeries)
{
    if (m_trim.phase == TrimPhase::Idle) {
        if (m_sampleCount <= m_sampleCap)
            return 0;
        m_trim = Trim();
        m_trim.phase = TrimPhase::Extent;
    }
    // Series added meanwhile come last, so the walk reaches them too.
    const size_t begin = m_trim.next;
    const size_t end = begin + std::min(size_t(std::max(maxSeries, 0)), m_series.size() - begin);
    m_trim.next = end;
    if (m_trim.phase == TrimPhase::Extent) {
        for (size_t i = begin; i < end; ++i)
            foldExtent(*m_series[i], m_trim.any, m_trim.earliest, m_trim.latest);
        if (end < m_series.size())
            return int(end - begin);
        if (!m_trim.any) {
            m_trim = Trim();
            return int(end - begin);
        }
        // The oldest fifth of the time span, and at least one millisecond, so every trim makes progress even
        // when all samples share one time.
        const quint64 span = quint64(m_trim.latest) - quint64(m_trim.earliest);
        const qint64 step = qint64(std::max<quint64>(span / 5, 1));
        m_trim.cutoffMs = m_trim.earliest > std::numeric_limits<qint64>::max() - step
                              ? std::numeric_limits<qint64>::max()
                              : m_trim.earliest + step;
        m_trim.phase = TrimPhase::Cut;
        m_trim.next = 0;
        return int(end - begin);
    }
    for (size_t i = begin; i < end; ++i)
        trimSeries(i, m_trim.cutoffMs);
    if (end == m_series.size()) {
        dropGapsBefore(m_trim.cutoffMs);
        m_trim = Trim();
    }
    return int(end - begin);
}

qint64 WaveDatabase::bytesAllocated() const
{
    qint64 bytes = 0;
    for (const auto &s : m_series)
        bytes += s->bytesAllocated();
    return bytes;
}
