#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

// One captured value: a time in milliseconds and the signal's physical value.
struct WaveSample
{
    qint64 timeMs = 0;
    double value = 0.0;
};

// The samples of one signal in time order (times never decrease). Stored in chunks of up to kMaxChunk
// samples, each holding 32-bit time offsets from its first sample and the values: 12 bytes a sample, no
// copying as the series grows, and dropping old samples frees whole chunks. Index and time searches are
// bisections.
//
// A capture appends to thousands of series in turn, so an append touches only this object's first cache
// line (the free slots of the newest chunk and the running figures live there) and the two slots it fills.
class alignas(64) WaveSeries
{
public:
    static constexpr int kFirstChunk = 64;
    // Small enough that the unfilled end of the newest chunk and the removed start of the oldest stay a
    // small share of a series held at the store's cap, large enough that a chunk's bookkeeping is not.
    static constexpr int kMaxChunk = 256;
    // The smallest chunk a caller may ask for (see append): bookkeeping stays a small share of a chunk.
    static constexpr int kMinChunk = 16;

    WaveSeries() = default;
    WaveSeries(const WaveSeries &) = delete;
    WaveSeries &operator=(const WaveSeries &) = delete;

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Valid while the series is not empty.
    qint64 firstTime() const;
    qint64 lastTime() const { return m_lastTime; }

    // Whether any sample was ever appended; the latest time appended stays after old samples are removed.
    bool hasLatest() const { return m_hasLatest; }
    qint64 latestTime() const { return m_hasLatest ? m_lastTime : 0; }
    // Smallest and largest value ever appended (valid with hasLatest()).
    double runningMin() const { return m_runningMin; }
    double runningMax() const { return m_runningMax; }

    WaveSample at(qint64 index) const;
    qint64 lowerBound(qint64 timeMs) const; // first index whose time is not less than timeMs
    qint64 upperBound(qint64 timeMs) const; // first index whose time is greater than timeMs

    // Appends a sample; a time before the latest one is refused (false) so the order always holds. A new
    // chunk holds at most chunkLimit samples (kMinChunk to kMaxChunk, even): a store shared by very many
    // series keeps few samples of each, and large chunks would then hold mostly free slots.
    bool append(qint64 timeMs, double value, int chunkLimit = kMaxChunk)
    {
        if (m_hasLatest && timeMs < m_lastTime)
            return false;
        if (m_tailFree == 0 || timeMs - m_tailBase > kMaxOffsetMs)
            addChunk(timeMs, chunkLimit);
        // The slots are written a few at a time over a long while, so their next cache lines are rarely
        // cached: ask for them now, and the next append of this series finds them there.
        prefetchForWrite(quintptr(m_nextOffset) + kLineBytes);
        prefetchForWrite(quintptr(m_nextValue) + kLineBytes);
        *m_nextOffset++ = quint32(timeMs - m_tailBase);
        *m_nextValue++ = value;
        --m_tailFree;
        ++m_size;
        if (!m_hasLatest) {
            m_runningMin = value;
            m_runningMax = value;
            m_hasLatest = true;
        } else {
            if (value < m_runningMin)
                m_runningMin = value;
            if (value > m_runningMax)
                m_runningMax = value;
        }
        m_lastTime = timeMs;
        return true;
    }
    // A hint that a sample is about to be appended: asks for the cache lines the append writes.
    void prefetchAppend() const
    {
        prefetchForWrite(quintptr(m_nextOffset));
        prefetchForWrite(quintptr(m_nextValue));
    }
    // Removes the first count samples (all of them when count >= size()).
    void removeFirst(qint64 count);

    // Calls f(timeMs, value) for the samples with index in [from, to).
    template <typename F>
    void forEach(qint64 from, qint64 to, F &&f) const;
    // The same samples as runs that lie in one chunk, in order: f(baseTimeMs, offsets, values, count), where
    // sample k of a run has the time baseTimeMs + offsets[k] and the value values[k] (count > 0). Times and
    // values are contiguous arrays, so a caller can bisect the offsets and loop over the values tightly.
    template <typename F>
    void forEachRun(qint64 from, qint64 to, F &&f) const;

    qint64 bytesAllocated() const;

private:
    struct Chunk
    {
        qint64 baseTime = 0; // time of slot 0
        std::unique_ptr<char[]> storage; // the offsets, then the values
        quint32 *offsets = nullptr;
        double *values = nullptr;
        int begin = 0;    // first slot still in use (slots before it were removed)
        int count = 0;    // slots filled; for the newest chunk, as of its last look (see end())
        int capacity = 0;

        qint64 timeAt(int slot) const { return baseTime + qint64(offsets[slot]); }
    };
    static constexpr qint64 kMaxOffsetMs = 0xFFFFFFFF; // 32-bit offsets from a chunk's first sample
    static constexpr int kLineBytes = 64;

    // Asks for the cache line at the address, to be written; a hint only, harmless for any address.
    static void prefetchForWrite(quintptr address)
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(reinterpret_cast<const void *>(address), 1);
#else
        Q_UNUSED(address)
#endif
    }
    void addChunk(qint64 timeMs, int chunkLimit);
    // One past the last filled slot of chunk c: appends move only the newest chunk's free-slot pointers.
    int end(size_t c) const
    {
        return c + 1 == m_chunks.size() ? int(m_nextOffset - m_chunks[c].offsets) : m_chunks[c].count;
    }
    int chunkOfIndex(qint64 index) const;
    // First chunk whose last time is not below (Strict: is above) timeMs; the number of chunks when none.
    template <bool Strict>
    size_t chunkReaching(qint64 timeMs) const;
    void renumber();

    // The append state, in the first cache line.
    quint32 *m_nextOffset = nullptr; // the newest chunk's first free slot
    double *m_nextValue = nullptr;
    qint64 m_tailBase = 0;           // the newest chunk's base time
    int m_tailFree = 0;              // free slots left in the newest chunk
    bool m_hasLatest = false;
    qint64 m_size = 0;
    qint64 m_lastTime = 0;
    double m_runningMin = 0.0;
    double m_runningMax = 0.0;

    std::vector<Chunk> m_chunks;
    std::vector<qint64> m_chunkFirst; // index of the first live sample of each chunk
};

template <typename F>
void WaveSeries::forEach(qint64 from, qint64 to, F &&f) const
{
    forEachRun(from, to, [&f](qint64 baseTime, const quint32 *offsets, const double *values, int count) {
        for (int k = 0; k < count; ++k)
            f(baseTime + qint64(offsets[k]), values[k]);
    });
}

template <typename F>
void WaveSeries::forEachRun(qint64 from, qint64 to, F &&f) const
{
    if (from < 0)
        from = 0;
    if (to > m_size)
        to = m_size;
    if (from >= to)
        return;
    for (int c = chunkOfIndex(from); c < int(m_chunks.size()) && from < to; ++c) {
        const Chunk &chunk = m_chunks[size_t(c)];
        const int slot = chunk.begin + int(from - m_chunkFirst[size_t(c)]);
        const int endSlot = int(std::min<qint64>(end(size_t(c)), slot + (to - from)));
        if (endSlot <= slot)
            continue;
        from += endSlot - slot;
        f(chunk.baseTime, chunk.offsets + slot, chunk.values + slot, endSlot - slot);
    }
}
